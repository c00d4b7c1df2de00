#include "engine/page_dialog.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace vitrel {

namespace {

// A page's message can be as long as it likes; what is past this many bytes is no message a
// user reads, and laying it all out would keep the window waiting.
constexpr std::size_t kMessageShown = 20000;
// Room the heading, a prompt's entry, the buttons and the box's borders need below and above
// the message, and the smallest the message's part may be.
constexpr int kAroundMessage = 170;
constexpr int kEntryRoom = 50;
constexpr int kLeastMessageHeight = 40;

std::string Shortened(const char* text) {
  std::string_view all = text != nullptr ? text : "";
  if (all.size() <= kMessageShown) return std::string(all);
  std::size_t cut = kMessageShown;
  // Not inside a UTF-8 sequence (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(all[cut]) & 0xC0) == 0x80) --cut;
  return std::string(all.substr(0, cut)) + "\u2026";
}

GtkWidget* Label(const std::string& text, bool heading) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(label), text.c_str());  // plain text: no markup from the page
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  if (heading) gtk_style_context_add_class(gtk_widget_get_style_context(label), "heading");
  return label;
}

// One style for every dialog, scoped by its class so that nothing else of the window changes.
void Style(GtkWidget* box) {
  static const bool installed = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider,
                                    ".vitrel-page-dialog{background:#fbfbfb;color:#202020;"
                                    "border:1px solid #7a7a7a;border-radius:4px}"
                                    ".vitrel-page-dialog .heading{font-weight:bold}",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    return true;
  }();
  (void)installed;
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "vitrel-page-dialog");
}

}  // namespace

void PageDialog::StyleBox(GtkWidget* box) { Style(box); }

GtkWidget* PageDialog::TextLabel(const std::string& text, bool heading) {
  return Label(text, heading);
}

PageDialog::PageDialog(GtkOverlay* overlay) : m_overlay(overlay) {
  g_signal_connect(overlay, "size-allocate", G_CALLBACK(onOverlaySized), this);
}

void PageDialog::fitMessage() {
  if (m_scroller == nullptr) return;
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(m_overlay));
  const int around = kAroundMessage + (m_entry != nullptr ? kEntryRoom : 0);
  const int most = std::max(kLeastMessageHeight, height - around);
  GtkScrolledWindow* scroller = GTK_SCROLLED_WINDOW(m_scroller);
  if (gtk_scrolled_window_get_max_content_height(scroller) == most) return;
  // The least first: GTK refuses a maximum below the minimum in force.
  gtk_scrolled_window_set_min_content_height(scroller, -1);
  gtk_scrolled_window_set_max_content_height(scroller, most);
}

void PageDialog::onOverlaySized(GtkWidget*, GdkRectangle*, gpointer self) {
  static_cast<PageDialog*>(self)->fitMessage();
}

PageDialog::~PageDialog() {
  g_signal_handlers_disconnect_by_data(m_overlay, this);
  // The page must not wait for ever on a dialog that is gone.
  cancel();
}

void PageDialog::AnswerUnshown(WebKitScriptDialog* dialog, bool leave) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, leave ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:  // no text set: the page gets null
      break;
  }
}

void PageDialog::open(WebKitScriptDialog* dialog, const std::string& heading, bool takeFocus) {
  cancel();
  m_dialog = webkit_script_dialog_ref(dialog);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool leavePage = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;

  m_box = gtk_event_box_new();
  gtk_widget_set_halign(m_box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(m_box, GTK_ALIGN_CENTER);
  Style(m_box);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(column), 14);
  gtk_container_add(GTK_CONTAINER(m_box), column);

  // The leave-page question is the program's own: the page's text there is a lure, which no
  // current browser shows.
  if (leavePage) {
    gtk_box_pack_start(GTK_BOX(column), Label(heading, false), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), Label("Leave this page?", true), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), Label("What you entered on it may not be saved.", false),
                       FALSE, FALSE, 0);
  } else {
    gtk_box_pack_start(GTK_BOX(column), Label(heading, true), FALSE, FALSE, 0);
    GtkWidget* message = Label(Shortened(webkit_script_dialog_get_message(dialog)), false);
    gtk_label_set_selectable(GTK_LABEL(message), FALSE);
    // However many lines the page sends, the box stays within the view: the message scrolls
    // inside it, under the program's heading and above the buttons, which stay in view.
    m_scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(m_scroller), TRUE);
    gtk_container_add(GTK_CONTAINER(m_scroller), message);
    gtk_box_pack_start(GTK_BOX(column), m_scroller, TRUE, TRUE, 0);
  }
  m_entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    m_entry = gtk_entry_new();
    // Whole, however long: what the user accepts is what the entry holds, which scrolls.
    const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(m_entry), initial != nullptr ? initial : "");
    g_signal_connect(m_entry, "activate", G_CALLBACK(onEntryActivate), this);
    gtk_box_pack_start(GTK_BOX(column), m_entry, FALSE, FALSE, 0);
  }

  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 8);
  GtkWidget* ok = gtk_button_new_with_label(leavePage ? "Leave" : "OK");
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    GtkWidget* no = gtk_button_new_with_label(leavePage ? "Stay" : "Cancel");
    g_signal_connect(no, "clicked", G_CALLBACK(onCancelClicked), this);
    gtk_container_add(GTK_CONTAINER(buttons), no);
  }
  g_signal_connect(ok, "clicked", G_CALLBACK(onOkClicked), this);
  gtk_container_add(GTK_CONTAINER(buttons), ok);
  gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
  g_signal_connect(m_box, "key-press-event", G_CALLBACK(onKeyPress), this);

  if (AtkObject* a11y = gtk_widget_get_accessible(m_box)) {
    atk_object_set_role(a11y,
                        type == WEBKIT_SCRIPT_DIALOG_ALERT ? ATK_ROLE_ALERT : ATK_ROLE_DIALOG);
    atk_object_set_name(a11y, leavePage ? "Leave this page?" : heading.c_str());
  }

  fitMessage();
  gtk_overlay_add_overlay(m_overlay, m_box);
  gtk_widget_show_all(m_box);
  if (takeFocus) gtk_widget_grab_focus(m_entry != nullptr ? m_entry : ok);
}

void PageDialog::answer(bool accepted) {
  if (m_dialog == nullptr) return;
  WebKitScriptDialog* dialog = std::exchange(m_dialog, nullptr);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (accepted && m_entry != nullptr)
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(m_entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  // The widgets go before the page hears back: its next dialog may open from within close.
  if (m_box != nullptr) {
    // The keyboard was in the dialog, so the user is working in the page: it goes back there,
    // and the page's next dialog takes it again.
    GtkWidget* top = gtk_widget_get_toplevel(m_box);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    if (focus != nullptr && (focus == m_box || gtk_widget_is_ancestor(focus, m_box))) {
      if (GtkWidget* page = gtk_bin_get_child(GTK_BIN(m_overlay))) gtk_widget_grab_focus(page);
    }
    gtk_widget_destroy(std::exchange(m_box, nullptr));
  }
  m_entry = nullptr;
  m_scroller = nullptr;
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  if (m_onClosed) m_onClosed(accepted);
}

void PageDialog::onOkClicked(GtkButton*, gpointer self) {
  static_cast<PageDialog*>(self)->answer(true);
}

void PageDialog::onCancelClicked(GtkButton*, gpointer self) {
  static_cast<PageDialog*>(self)->answer(false);
}

void PageDialog::onEntryActivate(GtkEntry*, gpointer self) {
  static_cast<PageDialog*>(self)->answer(true);
}

gboolean PageDialog::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  static_cast<PageDialog*>(self)->answer(false);
  return TRUE;
}

}  // namespace vitrel
