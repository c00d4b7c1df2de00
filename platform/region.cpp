#include "platform/region.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/errors.h"

namespace vitrel {

cairo_region_t* CairoRegionFromRects(const std::vector<RegionRect>& rects) {
  std::vector<cairo_rectangle_int_t> boxes;
  boxes.reserve(rects.size());
  for (const RegionRect& r : rects) {
    // Corners may come in either order, as with any region call; an empty box adds nothing.
    const std::int64_t w = static_cast<std::int64_t>(r.right) - r.left;
    const std::int64_t h = static_cast<std::int64_t>(r.bottom) - r.top;
    if (w == 0 || h == 0) continue;
    if (std::max(w < 0 ? -w : w, h < 0 ? -h : h) > std::numeric_limits<int>::max())
      throw OverflowError("region rectangle");
    boxes.push_back({std::min(r.left, r.right), std::min(r.top, r.bottom), static_cast<int>(w < 0 ? -w : w),
                     static_cast<int>(h < 0 ? -h : h)});
  }
  if (boxes.empty()) return cairo_region_create();
  return cairo_region_create_rectangles(boxes.data(), static_cast<int>(boxes.size()));
}

}  // namespace vitrel
