#include "platform/region.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/errors.h"

namespace vitrel {
namespace {

[[noreturn, gnu::cold, gnu::noinline]] void tooLarge() { throw OverflowError("region rectangle"); }

inline cairo_rectangle_int_t toBox(const RegionRect& r) {
  // Corners may come in either order, as with any region call.
  const std::int32_t x0 = std::min(r.left, r.right), x1 = std::max(r.left, r.right);
  const std::int32_t y0 = std::min(r.top, r.bottom), y1 = std::max(r.top, r.bottom);
  const auto w = static_cast<std::uint32_t>(x1) - static_cast<std::uint32_t>(x0);
  const auto h = static_cast<std::uint32_t>(y1) - static_cast<std::uint32_t>(y0);
  if ((w | h) > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) tooLarge();
  return {x0, y0, static_cast<int>(w), static_cast<int>(h)};
}

bool sameSpans(const cairo_rectangle_int_t* a, const cairo_rectangle_int_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (a[i].x != b[i].x || a[i].width != b[i].width) return false;
  return true;
}

}  // namespace

cairo_region_t* CairoRegionFromRects(const std::vector<RegionRect>& rects) {
  // The scan gives one row of runs after another, and in a skin most rows repeat the row next
  // to them. Such rows are merged here into one band of taller boxes, which is the union
  // unchanged; cairo's region code would find the same bands itself, but only after sorting
  // every one-pixel box.
  std::vector<cairo_rectangle_int_t> boxes(rects.size());
  cairo_rectangle_int_t* const out = boxes.data();
  std::size_t n = 0;
  std::size_t row = 0;                 // the row being gathered: [row, n)
  std::size_t band = 0, bandSize = 0;  // the band before it: [band, band + bandSize)
  // A row is complete: either it repeats the band's spans right above or below it and makes
  // the band taller, or it becomes the band.
  auto closeRow = [&] {
    const std::size_t rowSize = n - row;
    if (rowSize == 0) return;
    cairo_rectangle_int_t& b = out[band];
    const cairo_rectangle_int_t& r = out[row];
    if (rowSize == bandSize && (r.y + r.height == b.y || b.y + b.height == r.y) &&
        sameSpans(&out[band], &out[row], rowSize)) {
      const int top = std::min(r.y, b.y), height = b.height + r.height;
      for (std::size_t k = band; k < band + bandSize; ++k) {
        out[k].y = top;
        out[k].height = height;
      }
      n = row;
    } else {
      band = row;
      bandSize = rowSize;
    }
    row = n;
  };
  for (const RegionRect& rect : rects) {
    const cairo_rectangle_int_t box = toBox(rect);
    if (box.width == 0 || box.height == 0) continue;  // an empty box adds nothing
    // The same row goes on while the boxes keep its top and height, left to right, apart.
    if (n > row) {
      const cairo_rectangle_int_t& last = out[n - 1];
      if (box.y != last.y || box.height != last.height || box.x <= last.x + last.width) closeRow();
    }
    out[n++] = box;
  }
  closeRow();
  if (n == 0) return cairo_region_create();
  return cairo_region_create_rectangles(out, static_cast<int>(n));
}

}  // namespace vitrel
