#include "shell/x11_server_picture.h"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <bit>

namespace vitrel {

std::unique_ptr<ServerPicture> ServerPicture::Upload(GdkWindow* window, cairo_surface_t* image) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window) ||
      cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(image) != CAIRO_FORMAT_RGB24)
    return nullptr;
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  const int screen = gdk_x11_screen_get_screen_number(gdk_window_get_screen(window));
  // RGB24 is a 32-bit word 0x00RRGGBB per pixel: a 24-bit true-colour visual with those masks
  // takes it as it is.
  XVisualInfo info;
  if (!XMatchVisualInfo(dpy, screen, 24, TrueColor, &info) || info.red_mask != 0xff0000 ||
      info.green_mask != 0x00ff00 || info.blue_mask != 0x0000ff)
    return nullptr;

  cairo_surface_flush(image);
  gdk_x11_display_error_trap_push(display);
  const Pixmap pixmap =
      XCreatePixmap(dpy, gdk_x11_window_get_xid(window), static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 24);
  XImage* picture = XCreateImage(
      dpy, info.visual, 24, ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(image)),
      static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
      cairo_image_surface_get_stride(image));
  // Each pixel one 32-bit word, as in the image surface; a server that packs 24-bit pixels
  // otherwise is not sent them.
  if (picture != nullptr && picture->bits_per_pixel != 32) {
    picture->data = nullptr;
    XDestroyImage(picture);
    picture = nullptr;
  }
  if (picture != nullptr) {
    // The words as this machine holds them; Xlib turns them round for a server of the other
    // order.
    picture->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
    // Plain requests, split as the connection needs: no shared memory segment stays behind.
    XPutImage(dpy, pixmap, gc, picture, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    XFreeGC(dpy, gc);
    picture->data = nullptr;  // the image surface's, not Xlib's to free
    XDestroyImage(picture);
  }
  XSync(dpy, False);
  if (gdk_x11_display_error_trap_pop(display) != 0 || picture == nullptr) {
    gdk_x11_display_error_trap_push(display);
    XFreePixmap(dpy, pixmap);
    gdk_x11_display_error_trap_pop_ignored(display);
    return nullptr;
  }
  cairo_surface_t* surface = cairo_xlib_surface_create(dpy, pixmap, info.visual, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    XFreePixmap(dpy, pixmap);
    return nullptr;
  }
  return std::unique_ptr<ServerPicture>(
      new ServerPicture(GDK_DISPLAY(g_object_ref(display)), pixmap, surface));
}

ServerPicture::ServerPicture(GdkDisplay* display, unsigned long pixmap, cairo_surface_t* surface)
    : m_display(display), m_pixmap(pixmap), m_surface(surface) {}

ServerPicture::~ServerPicture() {
  // The surface goes first: it may still have drawing of its own to send to the pixmap.
  cairo_surface_finish(m_surface);
  cairo_surface_destroy(m_surface);
  if (!gdk_display_is_closed(m_display)) {
    gdk_x11_display_error_trap_push(m_display);
    XFreePixmap(gdk_x11_display_get_xdisplay(m_display), m_pixmap);
    gdk_x11_display_error_trap_pop_ignored(m_display);
  }
  g_object_unref(m_display);
}

}  // namespace vitrel
