#include "shell/region.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/errors.h"

namespace vitrel {
namespace {

bool regular(const RegionRect& r) { return r.left < r.right && r.top < r.bottom; }

// Corners in either order, as with any region call; empty rectangles add nothing.
std::vector<RegionRect> normalised(const std::vector<RegionRect>& rects) {
  std::vector<RegionRect> out;
  out.reserve(rects.size());
  for (const RegionRect& r : rects) {
    const RegionRect n = {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                          std::max(r.top, r.bottom)};
    if (regular(n)) out.push_back(n);
  }
  return out;
}

bool sameSpans(const RegionRect* a, const RegionRect* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (a[i].left != b[i].left || a[i].right != b[i].right) return false;
  return true;
}

int length(std::int32_t from, std::int32_t to) {
  const std::int64_t n = static_cast<std::int64_t>(to) - from;
  if (n > std::numeric_limits<int>::max()) throw OverflowError("region rectangle");
  return static_cast<int>(n);
}

}  // namespace

cairo_region_t* CairoRegionFromRects(const std::vector<RegionRect>& input) {
  std::vector<RegionRect> fixed;
  const bool allRegular = std::all_of(input.begin(), input.end(), regular);
  if (!allRegular) fixed = normalised(input);
  const std::vector<RegionRect>& rects = allRegular ? input : fixed;

  // The scan gives one row of runs after another, and in a skin most rows repeat the row next
  // to them. A row (the rectangles that follow each other with the same top and bottom) that
  // repeats the spans of the band just above or below it makes that band taller instead of
  // adding boxes; the union is unchanged. cairo's region code would find the same bands
  // itself, but only after sorting every one-pixel box.
  std::vector<cairo_rectangle_int_t> boxes;
  std::size_t bandBegin = 0, bandEnd = 0;  // the band's spans: rects[bandBegin, bandEnd)
  std::int32_t bandTop = 0, bandBottom = 0;
  auto flush = [&] {
    const int height = length(bandTop, bandBottom);
    for (std::size_t k = bandBegin; k < bandEnd; ++k)
      boxes.push_back({rects[k].left, bandTop, length(rects[k].left, rects[k].right), height});
  };
  const std::size_t n = rects.size();
  for (std::size_t i = 0; i < n;) {
    std::size_t k = i + 1;
    while (k < n && rects[k].top == rects[i].top && rects[k].bottom == rects[i].bottom) ++k;
    const RegionRect& r = rects[i];
    if (k - i == bandEnd - bandBegin && (r.bottom == bandTop || r.top == bandBottom) &&
        sameSpans(&rects[bandBegin], &rects[i], k - i)) {
      bandTop = std::min(bandTop, r.top);
      bandBottom = std::max(bandBottom, r.bottom);
    } else {
      flush();
      bandBegin = i;
      bandEnd = k;
      bandTop = r.top;
      bandBottom = r.bottom;
    }
    i = k;
  }
  flush();
  if (boxes.empty()) return cairo_region_create();
  return cairo_region_create_rectangles(boxes.data(), static_cast<int>(boxes.size()));
}

}  // namespace vitrel
