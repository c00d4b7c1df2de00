// Where the window goes for the outline's place, and the grab's lock combinations: arithmetic
// without a display.
#include "shell/x11_placement.h"

#include <gtest/gtest.h>

#include "shell/x11_key_grab.h"

namespace vitrel {
namespace {

// The skin's outline in its window: columns 8 to 986, rows 9 to 738.
constexpr cairo_rectangle_int_t kOutline{8, 9, 979, 730};

struct PlacementCase {
  const char* name = "";
  OutlinePosition position{};
  int scale = 1;
  DevicePoint origin{};
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class WindowOriginTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowOriginTest, PutsTheOutlineWhereAsked) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(WindowOriginForOutline(c.position, kOutline, 3200, 2400, c.scale), c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, WindowOriginTest,
    ::testing::Values(
        // The margin goes off the screen: the outline's corner is the screen's.
        PlacementCase{.name = "top_left", .position = {0, 0, false, false}, .origin = {-8, -9}},
        PlacementCase{.name = "bottom_right", .position = {0, 0, true, true},
                      .origin = {3200 - 987, 2400 - 739}},
        PlacementCase{.name = "bottom_left", .position = {0, 0, false, true},
                      .origin = {-8, 2400 - 739}},
        PlacementCase{.name = "offsets", .position = {40, 25, true, false},
                      .origin = {3200 - 40 - 987, 25 - 9}},
        // In device pixels, the margin scaled with the window.
        PlacementCase{.name = "bottom_right_at_2", .position = {0, 0, true, true}, .scale = 2,
                      .origin = {3200 - 1974, 2400 - 1478}},
        PlacementCase{.name = "offsets_at_3", .position = {10, 20, false, true}, .scale = 3,
                      .origin = {10 - 24, 2400 - 20 - 2217}}),
    [](const ::testing::TestParamInfo<PlacementCase>& row) { return std::string(row.param.name); });

TEST(DesktopKeyGrab, GrabsEveryCombinationOfTheLockKeysOnce) {
  // Caps Lock, Num Lock on Mod2, Scroll Lock on Mod5.
  EXPECT_EQ(DesktopKeyGrab::LockCombinations({2, 16, 128}),
            (std::vector<unsigned>{0, 2, 16, 18, 128, 130, 144, 146}));
  // A lock key that is no modifier on this keyboard, or one that shares another's bit.
  EXPECT_EQ(DesktopKeyGrab::LockCombinations({2, 0, 16}), (std::vector<unsigned>{0, 2, 16, 18}));
  EXPECT_EQ(DesktopKeyGrab::LockCombinations({2, 2}), (std::vector<unsigned>{0, 2}));
  EXPECT_EQ(DesktopKeyGrab::LockCombinations({}), (std::vector<unsigned>{0}));
}

}  // namespace
}  // namespace vitrel
