#include "platform/region.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/errors.h"

namespace vitrel {
namespace {

cairo_rectangle_int_t toBox(const RegionRect& r) {
  // Corners may come in either order, as with any region call.
  const std::int64_t x0 = std::min(r.left, r.right), x1 = std::max(r.left, r.right);
  const std::int64_t y0 = std::min(r.top, r.bottom), y1 = std::max(r.top, r.bottom);
  if (x1 - x0 > std::numeric_limits<int>::max() || y1 - y0 > std::numeric_limits<int>::max())
    throw OverflowError("region rectangle");
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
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
  std::vector<cairo_rectangle_int_t> boxes;
  boxes.reserve(rects.size());
  std::size_t band = 0, bandSize = 0;  // the last band of boxes: [band, band + bandSize)
  for (std::size_t i = 0; i < rects.size();) {
    const std::size_t rowBegin = boxes.size();
    const cairo_rectangle_int_t first = toBox(rects[i]);
    if (first.width == 0 || first.height == 0) {  // an empty box adds nothing
      ++i;
      continue;
    }
    // One row: the boxes that follow with the same top and height, left to right, not touching.
    boxes.push_back(first);
    for (++i; i < rects.size(); ++i) {
      const cairo_rectangle_int_t next = toBox(rects[i]);
      const cairo_rectangle_int_t& last = boxes.back();
      if (next.y != first.y || next.height != first.height || next.x <= last.x + last.width) break;
      boxes.push_back(next);
    }
    const std::size_t rowSize = boxes.size() - rowBegin;
    if (bandSize == rowSize && bandSize > 0) {
      cairo_rectangle_int_t& b = boxes[band];
      const bool above = first.y + first.height == b.y, below = b.y + b.height == first.y;
      if ((above || below) && sameSpans(&boxes[band], &boxes[rowBegin], rowSize)) {
        const int top = above ? first.y : b.y;
        const int height = b.height + first.height;
        for (std::size_t k = band; k < band + bandSize; ++k) {
          boxes[k].y = top;
          boxes[k].height = height;
        }
        boxes.resize(rowBegin);
        continue;
      }
    }
    band = rowBegin;
    bandSize = rowSize;
  }
  if (boxes.empty()) return cairo_region_create();
  return cairo_region_create_rectangles(boxes.data(), static_cast<int>(boxes.size()));
}

}  // namespace vitrel
