#pragma once
// Input events made up in the test and handed to GTK's own dispatch (gtk_main_do_event), so
// they take the path a real event takes: grabs, focus and propagation included.
#include <gdk/gdk.h>

namespace vitrel::testing {

// A press and release of `keyval` on the toplevel `window`; GTK gives it to the focus widget.
void SendKey(GdkWindow* window, guint keyval, GdkModifierType state = GdkModifierType(0));
// A button press (or its double-click companion) or release at (x, y) of `window`.
void SendButton(GdkWindow* window, GdkEventType type, double x, double y, guint button = 1);
// The pointer moving to (x, y) of `window`, no button down.
void SendMotion(GdkWindow* window, double x, double y);
// One step of the mouse wheel at (x, y) of `window`.
void SendScroll(GdkWindow* window, double x, double y, GdkScrollDirection direction);

}  // namespace vitrel::testing
