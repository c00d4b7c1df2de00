#include "shell/x11_placement.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vitrel {

DevicePoint WindowOriginForOutline(const OutlinePosition& position,
                                   const cairo_rectangle_int_t& outline, int screenWidth,
                                   int screenHeight, int scale) {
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

}  // namespace vitrel
