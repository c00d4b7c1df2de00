/*
 * Turns a screen bitmap into a pixbuf, offers it on the desktop clipboard, and shows modal
 * messages. A successful open() must come first: it fetches the reference that empty() and
 * setBitmap() work through until close() drops it. Without it empty() does nothing and setBitmap()
 * returns false. showMessage() needs no open clipboard.
 */
#include "shell/clipboard_gtk.h"

#include <gdkmm/display.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <utility>

namespace vitrel {

Glib::RefPtr<Gdk::Pixbuf> pixbufFromScreenBitmap(surface::Handle bitmap) {
  surface::BitmapInfo info{};
  const std::uint8_t* bits = surface::screenBitmapBits(bitmap);
  if (bits == nullptr || !surface::describeBitmap(bitmap, info) || info.bmWidth < 1 ||
      info.bmHeight < 1)
    return {};
  auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, info.bmWidth, info.bmHeight);
  if (!pixbuf) return {};
  std::uint8_t* out = pixbuf->get_pixels();
  const int outStride = pixbuf->get_rowstride();
  for (std::int32_t y = 0; y < info.bmHeight; ++y) {
    // Each row starts from its own stride, as pixbuf rows may be padded: 3 pixels fill 9 bytes of
    // a 12-byte row.
    const std::uint8_t* s = bits + static_cast<std::ptrdiff_t>(y) * info.bmWidthBytes;
    std::uint8_t* d = out + static_cast<std::ptrdiff_t>(y) * outStride;
    for (std::int32_t x = 0; x < info.bmWidth; ++x, s += 4, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return pixbuf;
}

GtkClipboardService::GtkClipboardService(std::string title) : m_title(std::move(title)) {}

bool GtkClipboardService::open() {
  if (!Gdk::Display::get_default()) return false;
  m_clipboard = Gtk::Clipboard::get();
  return static_cast<bool>(m_clipboard);
}

void GtkClipboardService::empty() {
  if (m_clipboard) m_clipboard->clear();
}

bool GtkClipboardService::setBitmap(surface::Handle bitmap) {
  if (!m_clipboard) return false;
  const auto pixbuf = pixbufFromScreenBitmap(bitmap);
  if (!pixbuf) return false;
  // From here the clipboard serves the picture (as PNG and the other image types) for as long
  // as this process owns the selection.
  m_clipboard->set_image(pixbuf);
  // Deleted only on success; after a false return the bitmap still exists and is the caller's to
  // delete.
  surface::deleteObject(bitmap);
  return true;
}

// Drops only this reference; a picture already set stays on offer.
void GtkClipboardService::close() { m_clipboard.reset(); }

void GtkClipboardService::showMessage(const std::string& text) {
  Gtk::MessageDialog dialog(text, false, Gtk::MESSAGE_OTHER, Gtk::BUTTONS_OK, true);
  dialog.set_title(m_title);
  dialog.set_default_response(Gtk::RESPONSE_OK);  // Enter closes it, as it would any OK box
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window != &dialog && window->is_active()) {
      dialog.set_transient_for(*window);
      break;
    }
  }
  // Connected before run(), which maps the dialog and blocks until it is answered, so the captured
  // reference stays valid.
  if (m_onMessageShown) dialog.signal_map().connect([this, &dialog] { m_onMessageShown(dialog); });
  dialog.run();
}

}  // namespace vitrel
