#pragma once
// A short notice over the page: one line of text that goes after a few seconds or on a click.
// It takes no focus and covers as little of the page as it can; screen readers are told of it
// as a notification.
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <sigc++/connection.h>

#include <chrono>
#include <string>

namespace vitrel {

class PageNotice : public Gtk::EventBox {
 public:
  PageNotice();
  ~PageNotice() override;

  // Shows `text` (plain text, never markup) for `shown`, replacing any notice still up.
  void showNotice(const std::string& text,
                  std::chrono::milliseconds shown = std::chrono::seconds(5));
  void dismiss();

 protected:
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  Gtk::Label m_text;
  sigc::connection m_timeout;
};

// What the notice says when a download was refused.
std::string DownloadRefusedNotice(const std::string& fileName);
// What it says when clicks pass through but the desktop-wide key is another program's.
std::string KeyTakenNotice();

}  // namespace vitrel
