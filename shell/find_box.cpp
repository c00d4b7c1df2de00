#include "shell/find_box.h"

#include "shell/address_box.h"
#include "shell/window_pictures.h"

#include <gdk/gdkkeysyms.h>
#include <gdkmm/general.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

namespace vitrel {

namespace {

// The entry as compact as the address box's, on the panel's grey; the count in the caption's
// grey, and "not found" in the red of the skin's stop and exit buttons.
constexpr char kStyle[] =
    "entry { min-height: 0; padding-top: 0; padding-bottom: 0; border-radius: 0; }"
    "label { color: #404040; font-weight: bold; }"
    "label.vitrel-not-found { color: #b21410; }";

// The panel's 340 pixels: the rim and margins 16, four gaps of 4, the arrows 2 x 19, the cross
// 14 with 4 on either side.
constexpr int kEntryWidth = 150;
constexpr int kCountWidth = 92;

}  // namespace

std::string FindCountText(unsigned current, unsigned count, bool more, bool searched) {
  if (!searched) return "";
  if (count == 0) return "not found";
  return std::to_string(current) + " of " + std::to_string(count) + (more ? "+" : "");
}

FindBox::FindBox(const Glib::RefPtr<Gdk::Cursor>& pointer, Handlers handlers)
    : m_handlers(std::move(handlers)),
      m_panel(WindowPicture("find-box.png")),
      m_row(Gtk::ORIENTATION_HORIZONTAL, 4),
      m_previous(WindowPicture("find-previous.bmp"), "Previous match", pointer),
      m_next(WindowPicture("find-next.bmp"), "Next match", pointer),
      m_close(WindowPicture("find-close.png"), "Close find", pointer) {
  set_name("vitrel-find-box");
  set_visible_window(false);  // the panel is drawn with its see-through corners
  set_app_paintable(true);
  set_no_show_all(true);      // hidden until asked for
  set_halign(Gtk::ALIGN_END);
  set_valign(Gtk::ALIGN_START);
  set_margin_end(16);
  set_size_request(m_panel->get_width(), m_panel->get_height());
  add_events(Gdk::BUTTON_PRESS_MASK);

  const auto style = Gtk::CssProvider::create();
  style->load_from_data(kStyle);
  m_entry.get_style_context()->add_provider(style, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  m_count.get_style_context()->add_provider(style, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // Sized to the panel's picture, which is as wide as the box: the entry and the count share
  // what the buttons and the rim leave.
  m_entry.set_width_chars(1);
  m_entry.set_size_request(kEntryWidth, 21);
  m_entry.set_valign(Gtk::ALIGN_CENTER);
  m_entry.signal_changed().connect([this] {
    if (m_handlers.find) m_handlers.find(m_entry.get_text());
  });
  m_entry.signal_key_press_event().connect(sigc::mem_fun(*this, &FindBox::onEntryKeyPress), false);
  NameEntryForReaders(m_entry, "Find in page");

  m_count.set_width_chars(1);
  m_count.set_size_request(kCountWidth, -1);
  m_count.set_ellipsize(Pango::ELLIPSIZE_END);
  m_count.set_xalign(0.0f);
  m_count.set_can_focus(false);
  m_count.set_valign(Gtk::ALIGN_CENTER);

  for (PictureButton* b : {&m_previous, &m_next, &m_close}) b->set_valign(Gtk::ALIGN_CENTER);
  m_previous.signal_clicked().connect([this] {
    if (m_handlers.previous) m_handlers.previous();
  });
  m_next.signal_clicked().connect([this] {
    if (m_handlers.next) m_handlers.next();
  });
  m_close.signal_clicked().connect([this] { close(); });

  // Inside the rim, which is five pixels wide at the sides and the bottom.
  m_row.set_margin_start(8);
  m_row.set_margin_end(8);
  m_row.set_margin_bottom(5);
  m_row.pack_start(m_entry, Gtk::PACK_SHRINK);
  m_row.pack_start(m_count, Gtk::PACK_EXPAND_WIDGET);
  m_row.pack_start(m_previous, Gtk::PACK_SHRINK);
  m_row.pack_start(m_next, Gtk::PACK_SHRINK);
  m_row.pack_start(m_close, Gtk::PACK_SHRINK, 4);
  m_row.show_all();
  add(m_row);
}

FindBox::~FindBox() { forgetReturnFocus(); }

void FindBox::forgetReturnFocus() {
  if (m_returnFocus == nullptr) return;
  g_object_remove_weak_pointer(G_OBJECT(m_returnFocus), reinterpret_cast<gpointer*>(&m_returnFocus));
  m_returnFocus = nullptr;
}

void FindBox::open(GtkWidget* returnFocus) {
  if (!isOpen()) {
    forgetReturnFocus();
    // The focus may be on the box already (Ctrl+F twice): then it stays where it was to go.
    if (returnFocus != nullptr && !gtk_widget_is_ancestor(returnFocus, GTK_WIDGET(gobj()))) {
      m_returnFocus = returnFocus;
      g_object_add_weak_pointer(G_OBJECT(m_returnFocus), reinterpret_cast<gpointer*>(&m_returnFocus));
    }
    show();
    // The text left from the last time is found again on the new page.
    if (!m_entry.get_text().empty() && m_handlers.find) m_handlers.find(m_entry.get_text());
  }
  m_entry.grab_focus();
  m_entry.select_region(0, -1);
}

void FindBox::close() {
  if (!isOpen()) return;
  const bool hadFocus = hasFocus();
  hide();
  m_count.set_text("");
  if (m_handlers.closed) m_handlers.closed();
  GtkWidget* back = m_returnFocus;
  forgetReturnFocus();
  if (hadFocus && back != nullptr && gtk_widget_get_realized(back)) gtk_widget_grab_focus(back);
}

bool FindBox::hasFocus() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  const Gtk::Widget* focus = window != nullptr ? window->get_focus() : nullptr;
  return focus != nullptr && (focus == this || focus->is_ancestor(*this));
}

void FindBox::showMatches(unsigned current, unsigned count, bool more) {
  m_count.set_text(FindCountText(current, count, more, !m_entry.get_text().empty()));
  const auto style = m_count.get_style_context();
  if (count == 0 && !m_entry.get_text().empty()) {
    style->add_class("vitrel-not-found");
  } else {
    style->remove_class("vitrel-not-found");
  }
}

void FindBox::setPointer(const Glib::RefPtr<Gdk::Cursor>& pointer) {
  for (PictureButton* b : {&m_previous, &m_next, &m_close}) b->setPointer(pointer);
}

bool FindBox::onEntryKeyPress(GdkEventKey* event) {
  const auto mods = event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK);
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if (mods == GDK_SHIFT_MASK) {
        if (m_handlers.previous) m_handlers.previous();
      } else if (mods == 0) {
        if (m_handlers.next) m_handlers.next();
      } else {
        return false;
      }
      return true;
    case GDK_KEY_Escape:
      if (mods != 0) return false;
      close();
      return true;
    default:
      return false;
  }
}

bool FindBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Pixel for pixel, as the skin: on a scaled screen each pixel a square of device pixels.
  Gdk::Cairo::set_source_pixbuf(cr, m_panel, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_NEAREST);
  cr->paint();
  return Gtk::EventBox::on_draw(cr);
}

}  // namespace vitrel
