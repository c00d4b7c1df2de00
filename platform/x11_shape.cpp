#include "platform/x11_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <limits>
#include <vector>

#include "common/errors.h"

namespace vitrel {

namespace {

template <typename T>
T fitX11(int value) {
  // X windows are at most 32767 pixels a side; a shape beyond that is a fault upstream.
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
    throw OverflowError("window shape rectangle");
  }
  return static_cast<T>(value);
}

}  // namespace

bool SetX11BoundingShape(GdkWindow* window, const cairo_region_t* region) {
  if (!GDK_IS_X11_WINDOW(window)) return false;
  const int count = cairo_region_num_rectangles(region);
  std::vector<XRectangle> rects(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    rects[static_cast<std::size_t>(i)] = {fitX11<short>(r.x), fitX11<short>(r.y),
                                          fitX11<unsigned short>(r.width),
                                          fitX11<unsigned short>(r.height)};
  }
  // cairo keeps its rectangles in y-x bands, which spares the server the sorting.
  XShapeCombineRectangles(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), ShapeBounding, 0, 0,
                          rects.data(), count, ShapeSet, YXBanded);
  return true;
}

}  // namespace vitrel
