// The window's shape as the X server takes it: the logical region in whole device pixels.
#include <gtest/gtest.h>

#include <vector>

#include "common/errors.h"
#include "shell/region.h"
#include "shell/x11_shape.h"

namespace vitrel {
namespace {

// Cairo copies the boxes, so the vector may be a temporary. It keeps a region as bands from top to
// bottom, left to right within a band, and the cases list their boxes in that order.
CairoRegionPtr regionOf(const std::vector<cairo_rectangle_int_t>& boxes) {
  return CairoRegionPtr(cairo_region_create_rectangles(boxes.data(), static_cast<int>(boxes.size())));
}

TEST(DeviceShapeRects, EachLogicalPixelBecomesAWholeSquareOfDevicePixels) {
  struct Case {
    const char* name;
    std::vector<cairo_rectangle_int_t> logical;
    int scale;
    std::vector<DeviceRect> device;
  };
  // Position and size are both multiplied: {3, 0, 2, 1} at scale 2 is {6, 0, 4, 2}. The last case
  // just fits, as X rectangles have signed 16-bit positions and unsigned 16-bit sizes: 10922 * 3 =
  // 32766 and 21845 * 3 = 65535.
  const Case cases[] = {
      {"nothing", {}, 2, {}},
      {"scale 1 keeps the region", {{8, 9, 979, 1}, {0, 10, 1, 2}}, 1, {{8, 9, 979, 1}, {0, 10, 1, 2}}},
      {"scale 2, banded order kept", {{3, 0, 2, 1}, {7, 0, 1, 1}, {1, 1, 9, 3}}, 2,
       {{6, 0, 4, 2}, {14, 0, 2, 2}, {2, 2, 18, 6}}},
      {"the skin's bounds at scale 3", {{0, 0, 1000, 750}}, 3, {{0, 0, 3000, 2250}}},
      {"the last position and size the server holds", {{10922, 10922, 21845, 1}}, 3,
       {{32766, 32766, 65535, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CairoRegionPtr region = regionOf(c.logical);
    EXPECT_EQ(DeviceShapeRects(region.get(), c.scale), c.device);
  }
}

TEST(DeviceShapeRects, WhatTheServerCannotHoldIsAnOverflow) {
  struct Case {
    const char* name;
    cairo_rectangle_int_t logical;
    int scale;
  };
  // Only the scaling takes these out of range: 10923 * 3 = 32769, 16384 * 2 = 32768, 21846 * 3 =
  // 65538 and -16385 * 2 = -32770.
  const Case cases[] = {
      {"left edge past 32767", {10923, 0, 1, 1}, 3},
      {"top edge past 32767", {0, 16384, 1, 1}, 2},
      {"width past 65535", {0, 0, 21846, 1}, 3},
      {"left edge below -32768", {-16385, 0, 1, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CairoRegionPtr region = regionOf({c.logical});
    EXPECT_THROW(DeviceShapeRects(region.get(), c.scale), OverflowError);
  }
  // One pixel at the origin fits at any small scale, so the error can only come from the scale.
  const CairoRegionPtr region = regionOf({{0, 0, 1, 1}});
  EXPECT_THROW(DeviceShapeRects(region.get(), 0), OverflowError) << "no scale below 1";
}

}  // namespace
}  // namespace vitrel
