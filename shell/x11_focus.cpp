#include "shell/x11_focus.h"

#include <gdk/gdkx.h>

namespace vitrel {

bool TakeFocusWithoutWindowManager(GdkWindow* window) {
  if (!GDK_IS_X11_WINDOW(window)) return false;
  // Every window manager that manages focus the way desktops do today says so on the root
  // window; one that doesn't would not mind a window taking a focus nobody else gives it.
  GdkScreen* screen = gdk_window_get_screen(window);
  if (gdk_x11_screen_supports_net_wm_hint(screen,
                                          gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    return false;
  }
  // With no window manager GDK sets the X input focus directly, trapping the error of a window
  // that went away in the meantime.
  gdk_window_focus(window, GDK_CURRENT_TIME);
  return true;
}

}  // namespace vitrel
