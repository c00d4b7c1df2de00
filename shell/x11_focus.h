#pragma once
// The keyboard focus for a window that no window manager looks after.
//
// A window manager gives a newly shown window the focus. Without one, the X server's focus
// stays with the pointer's root, so the window would become active only once the pointer
// happens to come in, and everything that waits for its first activation would run then, in
// the middle of the user's first click.
#include <gdk/gdk.h>

namespace vitrel {

// Gives the viewable `window` the focus when no window manager manages the focus of the
// screen's windows; with one, the window manager's own policy decides, and nothing is done.
// True when the window asked for the focus itself.
bool TakeFocusWithoutWindowManager(GdkWindow* window);

}  // namespace vitrel
