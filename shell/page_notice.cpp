/*
 * Keeps one label up for a set time: showNotice replaces the text, its accessible name and the
 * pending hide together. m_timeout holds the one hide that may be waiting, and showNotice, dismiss
 * and the destructor each drop it first. The two functions at the end only build wording.
 */
#include "shell/page_notice.h"

#include <atkmm/object.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/layout.h>

namespace vitrel {

PageNotice::PageNotice() {
  set_can_focus(false);
  set_no_show_all(true);  // hidden until there is something to say
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_END);
  set_margin_bottom(24);
  add_events(Gdk::BUTTON_PRESS_MASK);
  set_name("vitrel-page-notice");

  m_text.set_can_focus(false);
  m_text.set_selectable(false);
  m_text.set_line_wrap(false);
  // A file's name comes from the site and may be very long; the notice stays one line.
  m_text.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  m_text.set_max_width_chars(80);
  m_text.set_margin_start(14);
  m_text.set_margin_end(14);
  m_text.set_margin_top(8);
  m_text.set_margin_bottom(8);
  m_text.show();
  add(m_text);

  auto css = Gtk::CssProvider::create();
  css->load_from_data(
      "#vitrel-page-notice { background-color: rgba(32, 32, 32, 0.92); border-radius: 4px; }"
      "#vitrel-page-notice label { color: #ffffff; }");
  // A provider added to one widget's style context does not reach its children, so the label needs
  // it as well for its colour rule to apply.
  get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  m_text.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  if (auto accessible = get_accessible()) accessible->set_role(Atk::ROLE_NOTIFICATION);
}

// The timeout's lambda holds a bare this, so it must not outlive the notice.
PageNotice::~PageNotice() { m_timeout.disconnect(); }

void PageNotice::showNotice(const std::string& text, std::chrono::milliseconds shown) {
  // Otherwise the earlier timeout would hide the newer text: at five seconds each, a notice shown
  // at 3 s after one at 0 s would go at 5 s, not 8 s.
  m_timeout.disconnect();
  m_text.set_text(text);
  if (auto accessible = get_accessible()) accessible->set_name(text);
  show();
  m_timeout = Glib::signal_timeout().connect(
      [this] {
        hide();
        return false;
      },
      static_cast<unsigned>(shown.count()));
}

void PageNotice::dismiss() {
  m_timeout.disconnect();
  hide();
}

bool PageNotice::on_button_press_event(GdkEventButton*) {
  dismiss();
  return true;  // the click was for the notice, not for the page under it
}

std::string DownloadRefusedNotice(const std::string& fileName) {
  return "\xE2\x80\x9C" + fileName + "\xE2\x80\x9D was not saved, because this browser keeps nothing.";
}

std::string KeyTakenNotice() {
  return "Ctrl+Shift+D is taken by another program: click the logo to bring the window back.";
}

}  // namespace vitrel
