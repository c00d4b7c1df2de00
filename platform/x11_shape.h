#pragma once
// The window's bounding shape, set on the X server at once.
//
// GDK's own gdk_window_shape_combine_region applies a toplevel's shape only once the window is
// viewable, that is right after it has mapped, so the compositor may show a first frame of the
// whole unshaped rectangle. Set here before the window maps, it is there from the first frame;
// GDK, which holds no shape of its own for the window then, leaves it alone.
#include <cairo.h>
#include <gdk/gdk.h>

namespace vitrel {

// Makes `region` (window coordinates) the bounding shape of the realized `window`, which also
// bounds where it takes input. False when `window` is not an X11 window (nothing is done then).
bool SetX11BoundingShape(GdkWindow* window, const cairo_region_t* region);

}  // namespace vitrel
