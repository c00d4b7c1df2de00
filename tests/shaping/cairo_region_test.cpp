// The one conversion from the scan's rectangles to a cairo region.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "shell/region.h"

namespace vitrel {
namespace {

// The union built the slow, obvious way: one rectangle at a time.
CairoRegionPtr unionOneByOne(const std::vector<RegionRect>& rects) {
  CairoRegionPtr region(cairo_region_create());
  for (const RegionRect& r : rects) {
    const cairo_rectangle_int_t box = {std::min(r.left, r.right), std::min(r.top, r.bottom),
                                       std::abs(r.right - r.left), std::abs(r.bottom - r.top)};
    cairo_region_union_rectangle(region.get(), &box);
  }
  return region;
}

TEST(CairoRegionFromRects, TableOfLists) {
  struct Case {
    const char* name;
    std::vector<RegionRect> rects;
    int expectedBoxes;  // what cairo holds once it has merged what it can
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"identical rows bottom first", {{2, 5, 6, 6}, {8, 5, 9, 6}, {2, 4, 6, 5}, {8, 4, 9, 5}, {2, 3, 6, 4}, {8, 3, 9, 4}}, 2},
      {"identical rows top first", {{2, 3, 6, 4}, {2, 4, 6, 5}}, 1},
      {"rows that differ", {{2, 1, 6, 2}, {3, 0, 6, 1}, {1, 2, 6, 3}}, 3},
      {"same lefts, other rights", {{2, 1, 6, 2}, {9, 1, 12, 2}, {2, 0, 6, 1}, {9, 0, 11, 1}}, 4},
      {"a gap between equal rows", {{0, 4, 3, 5}, {0, 2, 3, 3}}, 2},
      {"corners in either order", {{6, 2, 2, 1}, {2, 1, 6, 0}}, 1},
      {"empty rectangles add nothing", {{3, 3, 3, 4}, {1, 1, 5, 1}}, 0},
      {"touching runs in a row", {{0, 0, 2, 1}, {2, 0, 4, 1}, {0, 1, 4, 2}}, 1},
      {"overlapping runs", {{0, 0, 3, 1}, {1, 0, 4, 1}, {0, 1, 2, 2}}, 2},
  };
  for (const Case& c : cases) {
    CairoRegionPtr region(CairoRegionFromRects(c.rects));
    CairoRegionPtr expected = unionOneByOne(c.rects);
    EXPECT_TRUE(cairo_region_equal(region.get(), expected.get())) << c.name;
    EXPECT_EQ(cairo_region_num_rectangles(region.get()), c.expectedBoxes) << c.name;
  }
}

// Rows of runs like the scan makes them, many repeating the row below, some not.
TEST(CairoRegionFromRects, RandomScanListsGiveTheirUnion) {
  std::mt19937 rng(77);
  for (int round = 0; round < 200; ++round) {
    std::vector<RegionRect> rects;
    std::vector<std::pair<int, int>> runs;
    const int rows = std::uniform_int_distribution<int>(1, 30)(rng);
    for (int i = 0; i < rows; ++i) {
      if (!runs.empty() && rng() % 4 == 0) {
        // Nearly the row below: one run a pixel shorter.
        auto& r = runs[rng() % runs.size()];
        if (r.second - r.first > 1) --r.second;
      } else if (runs.empty() || rng() % 3 == 0) {
        runs.clear();
        for (int x = static_cast<int>(rng() % 4); x < 60; x += 1 + static_cast<int>(rng() % 9)) {
          const int e = x + 1 + static_cast<int>(rng() % 6);
          runs.push_back({x, e});
          x = e;
        }
      }
      const int top = 40 - i;  // bottom row first
      for (auto [c, e] : runs) rects.push_back({c, top, e, top + 1});
    }
    CairoRegionPtr region(CairoRegionFromRects(rects));
    CairoRegionPtr expected = unionOneByOne(rects);
    ASSERT_TRUE(cairo_region_equal(region.get(), expected.get())) << "round " << round;
  }
}

TEST(CairoRegionFromRects, SizesBeyondCairosIntOverflow) {
  const std::vector<RegionRect> rects = {{INT32_MIN, 0, INT32_MAX, 1}};
  EXPECT_THROW(CairoRegionFromRects(rects), OverflowError);
}

}  // namespace
}  // namespace vitrel
