#include "shell/x11_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <cstddef>
#include <limits>

#include "common/errors.h"

namespace vitrel {

namespace {

template <typename T>
T fitX11(std::int64_t value) {
  // X windows are at most 32767 pixels a side; a shape beyond that is a fault upstream.
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
    throw OverflowError("window shape rectangle");
  }
  return static_cast<T>(value);
}

static_assert(sizeof(DeviceRect) == sizeof(XRectangle));

}  // namespace

std::vector<DeviceRect> DeviceShapeRects(const cairo_region_t* region, int scale) {
  if (scale < 1) throw OverflowError("window scale factor");
  const int count = cairo_region_num_rectangles(region);
  std::vector<DeviceRect> rects(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    // Whole device pixels for every logical one: the outline keeps the skin's exact steps.
    const std::int64_t s = scale;
    rects[static_cast<std::size_t>(i)] = {fitX11<std::int16_t>(s * r.x), fitX11<std::int16_t>(s * r.y),
                                          fitX11<std::uint16_t>(s * r.width),
                                          fitX11<std::uint16_t>(s * r.height)};
  }
  return rects;
}

bool SetX11BoundingShape(GdkWindow* window, const cairo_region_t* region) {
  if (!GDK_IS_X11_WINDOW(window)) return false;
  std::vector<DeviceRect> device = DeviceShapeRects(region, gdk_window_get_scale_factor(window));
  std::vector<XRectangle> rects(device.size());
  for (std::size_t i = 0; i < device.size(); ++i)
    rects[i] = {device[i].x, device[i].y, device[i].width, device[i].height};
  // cairo keeps its rectangles in y-x bands, and scaling keeps that order, which spares the
  // server the sorting.
  XShapeCombineRectangles(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), ShapeBounding, 0, 0,
                          rects.data(), static_cast<int>(rects.size()), ShapeSet, YXBanded);
  return true;
}

}  // namespace vitrel
