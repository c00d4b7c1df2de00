#pragma once
// The window's bounding shape, set on the X server at once.
//
// GDK's own gdk_window_shape_combine_region applies a toplevel's shape only once the window is
// viewable, that is right after it has mapped, so the compositor may show a first frame of the
// whole unshaped rectangle. Set here before the window maps, it is there from the first frame;
// GDK, which holds no shape of its own for the window then, leaves it alone.
//
// The server counts in device pixels, GDK's windows in logical ones: at a scale factor of 2 a
// window of 1000 x 750 is 2000 x 1500 on the server, and a shape sent unscaled would show only
// its top-left quarter.
#include <cairo.h>
#include <gdk/gdk.h>

#include <cstdint>
#include <vector>

namespace vitrel {

// One rectangle as the Shape extension takes it (XRectangle's fields), in device pixels.
struct DeviceRect {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  friend bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

// The rectangles of `region` (logical window coordinates) at `scale` device pixels a logical
// pixel, in the region's own y-x banded order. Throws OverflowError for a rectangle that the
// server's 16-bit fields can't hold, or a scale below 1.
std::vector<DeviceRect> DeviceShapeRects(const cairo_region_t* region, int scale);

// Makes `region` (logical window coordinates) the bounding shape of the realized `window`,
// scaled by the window's scale factor; it also bounds where the window takes input. False when
// `window` is not an X11 window (nothing is done then).
bool SetX11BoundingShape(GdkWindow* window, const cairo_region_t* region);

}  // namespace vitrel
