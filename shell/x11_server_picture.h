#pragma once
// A picture kept on the X server, for a window that paints it on every expose: the server then
// has it at hand, instead of being sent it again each time, and this process keeps no copy.
#include <cairo.h>
#include <gdk/gdk.h>

#include <memory>

namespace vitrel {

class ServerPicture {
 public:
  // A copy of `image` (CAIRO_FORMAT_RGB24) in a pixmap of `window`'s screen, sent over the X
  // connection itself; nullptr when the server can't hold it or takes no such pixels.
  static std::unique_ptr<ServerPicture> Upload(GdkWindow* window, cairo_surface_t* image);
  ~ServerPicture();
  ServerPicture(const ServerPicture&) = delete;
  ServerPicture& operator=(const ServerPicture&) = delete;

  // Drawn from like any cairo surface, at device scale 1.
  cairo_surface_t* surface() const { return m_surface; }

 private:
  ServerPicture(GdkDisplay* display, unsigned long pixmap, cairo_surface_t* surface);

  GdkDisplay* m_display;  // one reference
  unsigned long m_pixmap;
  cairo_surface_t* m_surface;
};

}  // namespace vitrel
