/*
 * Turns a command-line position into a window origin in device pixels and exchanges such origins
 * with the X server directly, past GDK's logical coordinates. The calculation needs no display;
 * the other functions first check for an X11 window and otherwise do nothing or return false,
 * leaving their outputs untouched.
 */
#include "shell/x11_placement.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vitrel {

DevicePoint WindowOriginForOutline(const OutlinePosition& position,
                                   const cairo_rectangle_int_t& outline, int screenWidth,
                                   int screenHeight, int scale) {
  // At scale 2, an outline with x 10 and width 380 has left 20 and right 780. On a 1920-pixel
  // screen, -0 gives 1920 - 0 - 780 = 1140, and +0 gives -20: the margin hangs off the screen.
  const int left = outline.x * scale, right = (outline.x + outline.width) * scale;
  const int top = outline.y * scale, bottom = (outline.y + outline.height) * scale;
  return {position.fromRight ? screenWidth - position.x - right : position.x - left,
          position.fromBottom ? screenHeight - position.y - bottom : position.y - top};
}

bool X11ScreenSize(GdkWindow* window, int& width, int& height) {
  if (!GDK_IS_X11_WINDOW(window)) return false;
  Screen* screen = GDK_SCREEN_XSCREEN(gdk_window_get_screen(window));
  width = WidthOfScreen(screen);
  height = HeightOfScreen(screen);
  return true;
}

void MoveX11Window(GdkWindow* window, DevicePoint origin) {
  if (!GDK_IS_X11_WINDOW(window)) return;
  XMoveWindow(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), origin.x, origin.y);
}

bool X11WindowOrigin(GdkWindow* window, DevicePoint& origin) {
  if (!GDK_IS_X11_WINDOW(window)) return false;
  Display* dpy = GDK_WINDOW_XDISPLAY(window);
  Window child = 0;
  return XTranslateCoordinates(dpy, GDK_WINDOW_XID(window), DefaultRootWindow(dpy), 0, 0,
                               &origin.x, &origin.y, &child) != 0;
}

void RequestX11Move(GdkWindow* window, DevicePoint origin) {
  if (!GDK_IS_X11_WINDOW(window)) return;
  Display* dpy = GDK_WINDOW_XDISPLAY(window);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = GDK_WINDOW_XID(window);
  e.xclient.message_type = XInternAtom(dpy, "_NET_MOVERESIZE_WINDOW", False);
  e.xclient.format = 32;
  // Static gravity (the window's own corner, not its frame's), x and y given, from a pager.
  constexpr long kStaticGravity = 10, kX = 1 << 8, kY = 1 << 9, kFromPager = 2 << 12;
  // Width and height stay zero and unflagged, so only the position changes.
  e.xclient.data.l[0] = kStaticGravity | kX | kY | kFromPager;
  e.xclient.data.l[1] = origin.x;
  e.xclient.data.l[2] = origin.y;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  // With no window manager to act on the message, this plain move does the work.
  XMoveWindow(dpy, GDK_WINDOW_XID(window), origin.x, origin.y);
  XFlush(dpy);
}

}  // namespace vitrel
