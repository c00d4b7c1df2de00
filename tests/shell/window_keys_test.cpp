// Which key does what, and the zoom's steps.
#include "shell/window_keys.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <utility>

namespace vitrel {
namespace {

constexpr auto kNone = GdkModifierType(0);
constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kAlt = GDK_MOD1_MASK;
constexpr auto kShift = GDK_SHIFT_MASK;
// In C++ the | of two GDK masks is an int, so the result is cast back to the enum.
constexpr auto kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

struct KeyCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique in the list.
  const char* name;
  guint keyval;
  GdkModifierType modifiers;
  // Empty when the window leaves the key alone, so that it can go on to the page or the address
  // box.
  std::optional<WindowAction> action;
};

// Shown by name in the test list.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class WindowKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Comparing the optionals checks both directions at once: a shortcut that does nothing and a key
// taken by mistake fail alike.
TEST_P(WindowKeyTest, MapsTheKey) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(WindowKeyAction(c.keyval, c.modifiers), c.action);
}

// Shift is judged by its modifier bit and not by the case of the letter. Caps Lock with Ctrl+L
// sends a capital L without the Shift bit and must still focus the address, while the same capital
// L with Ctrl+Shift has no action. The Lock and Mod2 bits are ignored, but Ctrl, Alt and Shift
// must match exactly: Ctrl+L works, Ctrl+Alt+L does not. A new shortcut needs its own row here
// and, where a near miss could be confused with it, a row with std::nullopt as well.
INSTANTIATE_TEST_SUITE_P(
    Keys, WindowKeyTest,
    ::testing::Values(
        KeyCase{"ctrl_l", GDK_KEY_l, kCtrl, WindowAction::FocusAddress},
        KeyCase{"ctrl_l_caps_lock", GDK_KEY_L, GdkModifierType(kCtrl | GDK_LOCK_MASK),
                WindowAction::FocusAddress},
        KeyCase{"alt_d", GDK_KEY_d, kAlt, WindowAction::FocusAddress},
        KeyCase{"f6", GDK_KEY_F6, kNone, WindowAction::FocusAddress},
        KeyCase{"alt_left", GDK_KEY_Left, kAlt, WindowAction::Back},
        KeyCase{"alt_right", GDK_KEY_Right, kAlt, WindowAction::Forward},
        KeyCase{"f5", GDK_KEY_F5, kNone, WindowAction::Reload},
        KeyCase{"ctrl_r", GDK_KEY_r, kCtrl, WindowAction::Reload},
        KeyCase{"escape", GDK_KEY_Escape, kNone, WindowAction::Stop},
        KeyCase{"ctrl_shift_down", GDK_KEY_Down, kCtrlShift, WindowAction::MoreSeeThrough},
        KeyCase{"ctrl_shift_up", GDK_KEY_Up, kCtrlShift, WindowAction::LessSeeThrough},
        KeyCase{"ctrl_plus", GDK_KEY_plus, kCtrl, WindowAction::ZoomIn},
        KeyCase{"ctrl_equal", GDK_KEY_equal, kCtrl, WindowAction::ZoomIn},
        KeyCase{"ctrl_keypad_plus", GDK_KEY_KP_Add, kCtrl, WindowAction::ZoomIn},
        KeyCase{"ctrl_minus", GDK_KEY_minus, kCtrl, WindowAction::ZoomOut},
        KeyCase{"ctrl_keypad_minus", GDK_KEY_KP_Subtract, kCtrl, WindowAction::ZoomOut},
        KeyCase{"ctrl_0", GDK_KEY_0, kCtrl, WindowAction::ZoomReset},
        KeyCase{"ctrl_keypad_0", GDK_KEY_KP_0, kCtrl, WindowAction::ZoomReset},
        KeyCase{"ctrl_w", GDK_KEY_w, kCtrl, WindowAction::Close},
        KeyCase{"ctrl_q", GDK_KEY_q, kCtrl, WindowAction::Close},
        KeyCase{"ctrl_f", GDK_KEY_f, kCtrl, WindowAction::Find},
        KeyCase{"f3", GDK_KEY_F3, kNone, WindowAction::FindNext},
        KeyCase{"ctrl_g", GDK_KEY_g, kCtrl, WindowAction::FindNext},
        KeyCase{"shift_f3", GDK_KEY_F3, kShift, WindowAction::FindPrevious},
        KeyCase{"ctrl_shift_g_as_capital", GDK_KEY_G, kCtrlShift, WindowAction::FindPrevious},
        KeyCase{"ctrl_shift_t", GDK_KEY_T, kCtrlShift, WindowAction::ToggleOnTop},
        KeyCase{"ctrl_shift_d", GDK_KEY_D, kCtrlShift, WindowAction::ToggleClickThrough},
        KeyCase{"ctrl_shift_d_num_lock", GDK_KEY_D, GdkModifierType(kCtrlShift | GDK_MOD2_MASK),
                WindowAction::ToggleClickThrough},
        KeyCase{"ctrl_t_is_not_on_top", GDK_KEY_t, kCtrl, std::nullopt},
        KeyCase{"ctrl_d_is_not_click_through", GDK_KEY_d, kCtrl, std::nullopt},
        KeyCase{"alt_shift_d_is_not_click_through", GDK_KEY_D,
                GdkModifierType(GDK_MOD1_MASK | GDK_SHIFT_MASK), std::nullopt},
        KeyCase{"modifiers_above_the_three_do_not_count", GDK_KEY_w,
                GdkModifierType(kCtrl | GDK_MOD2_MASK), WindowAction::Close},
        // What the page and the address box keep.
        KeyCase{"plain_letter", GDK_KEY_l, kNone, std::nullopt},
        KeyCase{"ctrl_a", GDK_KEY_a, kCtrl, std::nullopt},
        KeyCase{"ctrl_c", GDK_KEY_c, kCtrl, std::nullopt},
        KeyCase{"ctrl_v", GDK_KEY_v, kCtrl, std::nullopt},
        KeyCase{"ctrl_x", GDK_KEY_x, kCtrl, std::nullopt},
        KeyCase{"ctrl_z", GDK_KEY_z, kCtrl, std::nullopt},
        KeyCase{"backspace", GDK_KEY_BackSpace, kNone, std::nullopt},
        KeyCase{"home", GDK_KEY_Home, kNone, std::nullopt},
        KeyCase{"end", GDK_KEY_End, kNone, std::nullopt},
        KeyCase{"left", GDK_KEY_Left, kNone, std::nullopt},
        KeyCase{"shift_left", GDK_KEY_Left, kShift, std::nullopt},
        KeyCase{"ctrl_left", GDK_KEY_Left, kCtrl, std::nullopt},
        KeyCase{"ctrl_down_without_shift", GDK_KEY_Down, kCtrl, std::nullopt},
        KeyCase{"ctrl_shift_l", GDK_KEY_L, kCtrlShift, std::nullopt},
        KeyCase{"ctrl_alt_l", GDK_KEY_l, GdkModifierType(kCtrl | kAlt), std::nullopt},
        KeyCase{"shift_escape", GDK_KEY_Escape, kShift, std::nullopt},
        KeyCase{"shift_f5", GDK_KEY_F5, kShift, std::nullopt},
        KeyCase{"plain_plus", GDK_KEY_plus, kNone, std::nullopt},
        KeyCase{"plain_0", GDK_KEY_0, kNone, std::nullopt},
        KeyCase{"plain_f", GDK_KEY_f, kNone, std::nullopt},
        KeyCase{"ctrl_shift_f", GDK_KEY_F, kCtrlShift, std::nullopt},
        KeyCase{"ctrl_f3", GDK_KEY_F3, kCtrl, std::nullopt}),
    [](const ::testing::TestParamInfo<KeyCase>& row) { return std::string(row.param.name); });

// The key of the set is keyval and modifiers together, so F3 and Shift+F3 count as two entries.
// Two rows with the same pair could name different actions for one key press. insert() reports in
// .second whether the pair was new.
TEST(WindowKeys, NoKeyIsInTheTableTwice) {
  std::set<std::pair<guint, int>> seen;
  for (const WindowKey& k : WindowKeyTable()) {
    EXPECT_TRUE(seen.insert({k.keyval, static_cast<int>(k.modifiers)}).second)
        << gdk_keyval_name(k.keyval) << " with modifiers " << k.modifiers;
    // Letters are looked up in lower case.
    EXPECT_EQ(k.keyval, gdk_keyval_to_lower(k.keyval)) << gdk_keyval_name(k.keyval);
  }
}

TEST(WindowKeys, OnlyTheSideButtonsAreTheWindows) {
  EXPECT_EQ(WindowButtonAction(8), WindowAction::Back);
  EXPECT_EQ(WindowButtonAction(9), WindowAction::Forward);
  // The buttons around the two side buttons: on X11, 1 to 3 are the ordinary ones and 4 to 7 stand
  // for the wheel, so taking one of them would cost the page its clicks or its scrolling.
  for (guint other : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u}) {
    EXPECT_EQ(WindowButtonAction(other), std::nullopt) << other;
  }
}

TEST(ZoomSteps, StepThroughEveryLevelAndStopAtTheEnds) {
  const std::vector<double> want = {0.30, 0.50, 0.67, 0.80, 0.90, 1.00, 1.10,
                                    1.20, 1.33, 1.50, 1.70, 2.00, 2.40, 3.00};
  // An assertion that ends the test, since the walks below would only repeat the failure if the
  // table itself differed.
  ASSERT_EQ(std::vector<double>(ZoomSteps().begin(), ZoomSteps().end()), want);
  double level = 1.0;
  std::vector<double> up;
  // Each result is the next call's input. Eight steps lie above 1.00, so the eighth call reaches
  // 3.00 and the last two have to stay there.
  for (int i = 0; i < 10; ++i) up.push_back(level = NextZoomLevel(level, 1));
  EXPECT_EQ(up, (std::vector<double>{1.10, 1.20, 1.33, 1.50, 1.70, 2.00, 2.40, 3.00, 3.00, 3.00}));
  std::vector<double> down;
  // Goes on from the 3.00 the first walk ended at. Thirteen steps down reach 0.30, and calls
  // fourteen and fifteen stay there. The vectors are compared with ==, so the function must return
  // the table's own values and not sums that are merely close.
  for (int i = 0; i < 15; ++i) down.push_back(level = NextZoomLevel(level, -1));
  EXPECT_EQ(down, (std::vector<double>{2.40, 2.00, 1.70, 1.50, 1.33, 1.20, 1.10, 1.00, 0.90,
                                       0.80, 0.67, 0.50, 0.30, 0.30, 0.30}));
}

TEST(ZoomSteps, ALevelBetweenStepsGoesToTheNeighbouringStep) {
  struct Row {
    double from;
    int direction;
    double to;
  };
  // 1.05 lies between 1.00 and 1.10 and goes to one or the other. Outside the table the nearest
  // end wins whatever the direction: 0.1 becomes 0.30 even when stepping down, 5.0 becomes 3.00
  // even when stepping up. 1.3333 counts as the step 1.33 itself, so down leads to 1.20; a plain
  // search for the next smaller step would find 1.33 and the zoom would hardly move. Direction 0
  // leaves the level as it is.
  for (const Row& r : {Row{1.05, 1, 1.10}, Row{1.05, -1, 1.00}, Row{0.1, 1, 0.30},
                       Row{0.1, -1, 0.30}, Row{5.0, -1, 3.00}, Row{5.0, 1, 3.00},
                       Row{1.3333, 1, 1.50}, Row{1.3333, -1, 1.20}, Row{0.6666, -1, 0.50},
                       Row{1.0, 0, 1.0}}) {
    EXPECT_DOUBLE_EQ(NextZoomLevel(r.from, r.direction), r.to) << r.from << " " << r.direction;
  }
}

}  // namespace
}  // namespace vitrel
