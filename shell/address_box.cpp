#include "shell/address_box.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/stringutils.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/context.h>

#include <algorithm>

namespace vitrel {

namespace {

// The box is 21 pixels high, a classic combo box's height; the theme's entries and buttons are
// taller, so their padding and minimum height go for these two widgets only.
constexpr char kCompactStyle[] =
    "entry { min-height: 0; padding-top: 0; padding-bottom: 0; border-radius: 0; }"
    "button { min-height: 0; min-width: 0; padding: 0; border-radius: 0; }";

void makeCompact(Gtk::Widget& widget, const Glib::RefPtr<Gtk::CssProvider>& style) {
  widget.get_style_context()->add_provider(style, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The box's height was chosen for the desktop's default font at 96 dots per inch. With larger
// desktop text (Xft.dpi 120 or 144) that font would be taller than the box: the entry would
// either outgrow its place or cut its text. So the entry takes the default font at its 96-dpi
// size in pixels, which the text setting doesn't change, and, should even that not fit in
// `lineHeight` pixels, the largest size that does.
double entryFontPixels(Gtk::Widget& entry, int lineHeight) {
  Pango::FontDescription font(Gtk::Settings::get_default()->property_gtk_font_name().get_value());
  double pixels = font.get_size() / static_cast<double>(PANGO_SCALE);
  if (!font.get_size_is_absolute()) pixels = pixels * 96 / 72;
  if (pixels <= 0) pixels = 10.0 * 96 / 72;
  const Glib::RefPtr<Pango::Context> context = entry.get_pango_context();
  for (; pixels > 6; pixels -= 0.5) {
    font.set_absolute_size(pixels * PANGO_SCALE);
    const Pango::FontMetrics metrics = context->get_metrics(font);
    const int height = PANGO_PIXELS_CEIL(metrics.get_ascent() + metrics.get_descent());
    if (height <= lineHeight) break;
  }
  return pixels;
}

// The entry's own frame and padding, top and bottom, around its line of text.
int entryFrameHeight(Gtk::Widget& entry) {
  const Glib::RefPtr<Gtk::StyleContext> style = entry.get_style_context();
  const Gtk::Border border = style->get_border(style->get_state());
  const Gtk::Border padding = style->get_padding(style->get_state());
  return border.get_top() + border.get_bottom() + padding.get_top() + padding.get_bottom();
}

}  // namespace

void NameEntryForReaders(Gtk::Entry& entry, const char* name) {
  // GTK calls every entry "text" and puts that role back when the entry changes; it is an
  // entry here, always.
  AtkObject* const accessible = gtk_widget_get_accessible(GTK_WIDGET(entry.gobj()));
  atk_object_set_name(accessible, name);
  atk_object_set_role(accessible, ATK_ROLE_ENTRY);
  g_signal_connect(accessible, "notify::accessible-role",
                   G_CALLBACK(+[](AtkObject* a, GParamSpec*, gpointer) {
                     if (atk_object_get_role(a) == ATK_ROLE_TEXT) atk_object_set_role(a, ATK_ROLE_ENTRY);
                   }),
                   nullptr);
}

AddressBox::AddressBox() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {
  const auto style = Gtk::CssProvider::create();
  style->load_from_data(kCompactStyle);
  makeCompact(m_entry, style);
  makeCompact(m_arrow, style);

  const auto fontSize = Gtk::CssProvider::create();
  const double pixels = entryFontPixels(m_entry, kHeight - entryFrameHeight(m_entry));
  fontSize->load_from_data("entry { font-size: " + Glib::Ascii::dtostr(pixels) + "px; }");
  m_entry.get_style_context()->add_provider(fontSize, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  m_entry.set_hexpand(true);
  m_entry.set_width_chars(1);  // the box's width comes from its place, not from the entry
  m_entry.signal_key_press_event().connect(sigc::mem_fun(*this, &AddressBox::onEntryKeyPress),
                                           false);
  m_entryFocusOut =
      m_entry.signal_focus_out_event().connect(sigc::mem_fun(*this, &AddressBox::onEntryFocusOut));

  m_arrowImage.set_from_icon_name("pan-down-symbolic", Gtk::ICON_SIZE_MENU);
  m_arrow.add(m_arrowImage);
  m_arrow.set_can_focus(false);
  m_arrow.set_focus_on_click(false);
  m_arrow.set_size_request(17, -1);
  m_arrow.signal_clicked().connect(sigc::mem_fun(*this, &AddressBox::onArrowClicked));

  // Neither part has a visible label, so a screen reader is told what they are.
  NameEntryForReaders(m_entry, "Address");
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(m_arrow.gobj())), "Recorded addresses");

  pack_start(m_entry, true, true);
  pack_start(m_arrow, false, false);

  m_dropdown.signal_chosen().connect(sigc::mem_fun(*this, &AddressBox::onDropdownChosen));
  m_dropdown.signal_scrolled().connect([this] { m_listScrolled.emit(); });
  m_dropdown.signal_key_press_event().connect(sigc::mem_fun(*this, &AddressBox::onDropdownKeyEvent),
                                              false);
  m_dropdown.signal_key_release_event().connect(
      sigc::mem_fun(*this, &AddressBox::onDropdownKeyEvent), false);
}

AddressBox::~AddressBox() {
  // The entry loses the focus while it is taken apart, after this object's members are gone.
  m_entryFocusOut.disconnect();
}

void AddressBox::popup() {
  if (m_dropdown.isUp()) return;
  m_dropdown.popup(*this, m_current);
}

bool AddressBox::onEntryKeyPress(GdkEventKey* event) {
  const bool alt = (event->state & GDK_MOD1_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      popdown();
      m_enter.emit();
      return false;  // the entry still gets its Enter
    case GDK_KEY_Escape:
      if (!m_dropdown.isUp()) return false;
      popdown();
      return true;
    case GDK_KEY_F4:
      m_dropdown.isUp() ? popdown() : popup();
      return true;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      if (alt) {
        m_dropdown.isUp() ? popdown() : popup();
      } else {
        step(event->keyval == GDK_KEY_Up || event->keyval == GDK_KEY_KP_Up ? -1 : 1);
      }
      return true;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      step(-(AddressDropdown::kVisibleRows - 1));
      return true;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      step(AddressDropdown::kVisibleRows - 1);
      return true;
    default:
      return false;
  }
}

bool AddressBox::onEntryFocusOut(GdkEventFocus*) {
  popdown();
  return false;
}

void AddressBox::onArrowClicked() {
  // A press on the arrow while the list is up goes to the list (it holds the pointer) and
  // closes it; a click that gets here always opens it.
  popup();
  m_entry.grab_focus();
}

void AddressBox::onDropdownChosen(int index) {
  popdown();
  pick(index);
}

bool AddressBox::onDropdownKeyEvent(GdkEventKey* event) {
  // The list holds the pointer, so GTK hands the keys to it; they belong to the entry.
  m_entry.event(reinterpret_cast<GdkEvent*>(event));
  return true;
}

void AddressBox::step(int delta) {
  const int count = m_dropdown.size();
  if (count == 0) return;
  const int target = m_current < 0 ? 0 : std::clamp(m_current + delta, 0, count - 1);
  if (target == m_current) return;
  pick(target);
}

void AddressBox::pick(int index) {
  m_current = index;
  m_entry.set_text(m_dropdown.textAt(index));
  m_entry.set_position(-1);
  if (m_dropdown.isUp()) m_dropdown.select(index);
  m_picked.emit();
}

}  // namespace vitrel
