#pragma once
// The clipboard and the message box of the pixel buffer, over GTK.
#include <gdkmm/pixbuf.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/messagedialog.h>

#include <functional>
#include <string>

#include "pixelbuffer/clipboard.h"
#include "pixelbuffer/surface.h"

namespace vitrel {

// A copy of a screen-format bitmap of the surface layer (blue, green, red, unused; rows
// top-down) as an RGB pixbuf. Empty for any other handle.
Glib::RefPtr<Gdk::Pixbuf> pixbufFromScreenBitmap(surface::Handle bitmap);

class GtkClipboardService : public ClipboardService {
 public:
  explicit GtkClipboardService(std::string title = "Vitrel Browser");

  bool open() override;
  void empty() override;
  // The clipboard keeps a pixbuf copy, so the bitmap itself is deleted at once.
  bool setBitmap(surface::Handle bitmap) override;
  void close() override;
  void showMessage(const std::string& text) override;

  // Called with the message box once it is on the screen (for tests that read what it shows).
  void onMessageShown(std::function<void(Gtk::MessageDialog&)> handler) {
    m_onMessageShown = std::move(handler);
  }

 private:
  std::string m_title;
  Glib::RefPtr<Gtk::Clipboard> m_clipboard;
  std::function<void(Gtk::MessageDialog&)> m_onMessageShown;
};

}  // namespace vitrel
