// The window's own behaviour: start-up, activation, the fade, the opacity steps, moving and
// closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fakes.h"
#include "tests/support/picture_art.h"

namespace vitrel {
namespace {

using fakes::CallLog;
using fakes::World;

// Leaves only the window's own calls, so that their order can be compared alone. With a start
// position of 0, rfind matches at the front of the string only, which makes it a prefix test.
CallLog withoutShapeCalls(const CallLog& log) {
  CallLog out;
  for (const std::string& call : log)
    if (call.rfind("shape:", 0) != 0) out.push_back(call);
  return out;
}

// --- start-up ------------------------------------------------------------------------------

TEST(FormLoad, MakesTheWindowLayeredShapesItThenFadesFrom35) {
  World w;
  w.platform.hasPicture = true;
  // With w as the key, the bottom row leaves nothing, the middle row two single pixels and the top
  // row one run of two: the three rectangles expected below.
  w.shape.picture = art::pictureFromArt({
      "w##w",
      "w#w#",
      "wwww",
  });
  ASSERT_NE(w.shape.picture.Handle(), 0u);

  w.form.Form_Load();

  const CallLog expected = {"AddLayeredStyle", "HasPicture", "ShapeTarget", "ApplyOpacity 35",
                            "SetTimerEnabled on"};
  EXPECT_EQ(withoutShapeCalls(w.log), expected);
  // All of the shaping happens between handing out the target and the first opacity.
  const auto target = std::find(w.log.begin(), w.log.end(), "ShapeTarget");
  const auto opacity = std::find(w.log.begin(), w.log.end(), "ApplyOpacity 35");
  for (auto it = w.log.begin(); it != w.log.end(); ++it) {
    if (it->rfind("shape:", 0) == 0) {
      EXPECT_TRUE(it > target && it < opacity) << *it;
    }
  }

  // The key came from the white bottom-left pixel; the client area is now the picture's size,
  // and the region sits 4 pixels right of and 23 below the outer corner, bottom row first.
  EXPECT_TRUE(w.shape.scaleModePixels);
  EXPECT_FLOAT_EQ(w.shape.clientWidth(), 4.0f);
  EXPECT_FLOAT_EQ(w.shape.clientHeight(), 3.0f);
  ASSERT_TRUE(w.shape.region.has_value());
  // Left, top, right, bottom, with right and bottom exclusive. The pixel in column 1 of row 1
  // gives 1 + 4 = 5 and 1 + 23 = 24, hence {5, 24, 6, 25}; the run over columns 1 and 2 of row 0
  // gives {5, 23, 7, 24}.
  const std::vector<RegionRect> region = {{5, 24, 6, 25}, {7, 24, 8, 25}, {5, 23, 7, 24}};
  EXPECT_EQ(*w.shape.region, region);

  EXPECT_TRUE(w.platform.layered);
  EXPECT_EQ(w.form.iAlpha(), 35);
  EXPECT_EQ(w.platform.opacity, 35);
  EXPECT_TRUE(w.form.timerEnabled());
  EXPECT_TRUE(w.platform.timerEnabled);
  ASSERT_EQ(w.form.sHistory().upperIndex(), 1);
  EXPECT_EQ(w.form.sHistory().at(0), "");
  EXPECT_EQ(w.form.sHistory().at(1), "");
}

TEST(FormLoad, WithoutAPictureSkipsTheShaping) {
  World w;
  w.platform.hasPicture = false;
  w.form.Form_Load();
  const CallLog expected = {"AddLayeredStyle", "HasPicture", "ApplyOpacity 35",
                            "SetTimerEnabled on"};
  EXPECT_EQ(w.log, expected);
  EXPECT_FALSE(w.shape.region.has_value());
  EXPECT_FLOAT_EQ(w.shape.clientWidth(), 992.0f);
  EXPECT_FLOAT_EQ(w.shape.clientHeight(), 741.0f);
  EXPECT_EQ(w.form.sHistory().upperIndex(), 1);
}

struct LoadFailure {
  const char* name;
  const char* failingCall;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }

class FormLoadFailure : public ::testing::TestWithParam<LoadFailure> {};

// Start-up guards nothing: the first failure ends it, and nothing after it runs.
TEST_P(FormLoadFailure, PropagatesAndStopsThere) {
  World w;
  w.platform.hasPicture = true;
  w.shape.picture = art::pictureFromArt({"#w"});
  w.faults.fail(GetParam().failingCall);

  EXPECT_THROW(w.form.Form_Load(), PlatformError);

  ASSERT_FALSE(w.log.empty());
  // The fake logs a call before it throws, so the failing step is the last entry. A prefix is
  // compared because some entries carry a value, as in ApplyOpacity 35.
  EXPECT_EQ(w.log.back().rfind(GetParam().failingCall, 0), 0u) << w.log.back();
  // Holds even when the timer, the last platform call, is refused: the history gets its two
  // entries after all of these steps.
  EXPECT_EQ(w.form.sHistory().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, FormLoadFailure,
                         ::testing::Values(LoadFailure{"layered_style", "AddLayeredStyle"},
                                           LoadFailure{"picture_check", "HasPicture"},
                                           LoadFailure{"shaping", "shape:GetPicture"},
                                           LoadFailure{"region_hand_over", "shape:SetWindowRegion"},
                                           LoadFailure{"opacity", "ApplyOpacity"},
                                           LoadFailure{"timer", "SetTimerEnabled"}),
                         [](const ::testing::TestParamInfo<LoadFailure>& row) {
                           // This becomes part of the test's name, so row names must be unique and
                           // hold only letters, digits and underscores.
                           return row.param.name;
                         });

TEST(FormLoad, AnErrorInsideTheShapingPropagates) {
  // A picture the window claims to have but that holds no pixels: the shaping's first pixel
  // read falls outside the buffer.
  World w;
  w.platform.hasPicture = true;
  EXPECT_THROW(w.form.Form_Load(), IndexOutOfRangeError);
  EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "ApplyOpacity 35"), 0);
  EXPECT_EQ(w.form.sHistory().size(), 0u);
}

// --- activation ----------------------------------------------------------------------------

struct ActivationCase {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, int>> failures;  // call, times (-1: always)
  // The exact log of Form_Activate. Refused calls are in it too, whereas navigated below lists
  // only the navigations that were accepted.
  CallLog calls;
  std::vector<std::string> navigated;
  bool focused;
  bool timerOn;
};
void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.name; }

class Activation : public ::testing::TestWithParam<ActivationCase> {};

// Each step of Form_Activate has its own guard, so a refused step must neither escape as an
// exception nor keep the later steps from being tried.
TEST_P(Activation, GuardsEachStep) {
  const ActivationCase& c = GetParam();
  World w;
  w.form.Form_Load();
  // Moving away from 35 makes the reset visible: without these ticks the level would be 35 whether
  // or not activation set it.
  for (int i = 0; i < 5; ++i) w.form.Timer1_Timer();  // the fade has begun: 85
  ASSERT_EQ(w.form.iAlpha(), 85);
  w.platform.addressText = c.text;
  // The faults are set after Form_Load, which guards nothing: a refused ApplyOpacity or
  // SetTimerEnabled would otherwise end start-up with an exception.
  for (const auto& [call, times] : c.failures) w.faults.fail(call, times);
  const std::size_t mark = w.log.size();

  EXPECT_NO_THROW(w.form.Form_Activate());

  EXPECT_EQ(w.since(mark), c.calls);
  EXPECT_EQ(w.wb.navigated, c.navigated);
  EXPECT_EQ(w.platform.addressBoxFocused, c.focused);
  // Holds in the row that refuses ApplyOpacity too: the level goes back to 35 even if the platform
  // does not take it.
  EXPECT_EQ(w.form.iAlpha(), 35);
  EXPECT_EQ(w.form.timerEnabled(), c.timerOn);
  // Activation records nothing and leaves the caption alone.
  EXPECT_EQ(w.form.sHistory().upperIndex(), 1);
  EXPECT_TRUE(w.platform.dropdown.empty());
  EXPECT_EQ(w.platform.caption, "0 %");
}

// Expected at the end of each row, since these three steps are attempted whatever happened to the
// navigation or to one another.
const CallLog kAfterNavigation = {"FocusAddressBox", "ApplyOpacity 35", "SetTimerEnabled on"};

// Appends the common tail to the calls of one row: a head of two entries becomes a log of five.
CallLog then(CallLog head, const CallLog& tail = kAfterNavigation) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The number of AddressText entries shows the path taken. An empty text is read once, for the
// test, and about:blank is loaded; other text is read a second time to be navigated to. In
// text_unreadable_once the first read fails and counts as non-empty, and the second yields abc. In
// a_space_is_not_empty the Navigate2 entry ends in two spaces, the separator and the text itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, Activation,
    ::testing::Values(ActivationCase{"empty_box_opens_the_blank_page",
                                     "",
                                     {},
                                     then({"AddressText", "Navigate2 about:blank"}),
                                     {"about:blank"},
                                     true,
                                     true},
                      ActivationCase{
                          "text_is_navigated_to_unaltered",
                          " example.test/a b ",
                          {},
                          then({"AddressText", "AddressText", "Navigate2  example.test/a b "}),
                          {" example.test/a b "},
                          true,
                          true},
                      ActivationCase{"a_space_is_not_empty",
                                     " ",
                                     {},
                                     then({"AddressText", "AddressText", "Navigate2  "}),
                                     {" "},
                                     true,
                                     true},
                      ActivationCase{"refused_navigation",
                                     "abc",
                                     {{"Navigate2", -1}},
                                     then({"AddressText", "AddressText", "Navigate2 abc"}),
                                     {},
                                     true,
                                     true},
                      ActivationCase{"refused_blank_page",
                                     "",
                                     {{"Navigate2", -1}},
                                     then({"AddressText", "Navigate2 about:blank"}),
                                     {},
                                     true,
                                     true},
                      ActivationCase{"refused_focus",
                                     "",
                                     {{"FocusAddressBox", -1}},
                                     then({"AddressText", "Navigate2 about:blank"}),
                                     {"about:blank"},
                                     false,
                                     true},
                      // An unreadable text counts as non-empty: the navigation to it fails with the
                      // second read, and the blank page is not loaded instead.
                      ActivationCase{"unreadable_text",
                                     "abc",
                                     {{"AddressText", -1}},
                                     then({"AddressText", "AddressText"}),
                                     {},
                                     true,
                                     true},
                      ActivationCase{"unreadable_empty_text",
                                     "",
                                     {{"AddressText", -1}},
                                     then({"AddressText", "AddressText"}),
                                     {},
                                     true,
                                     true},
                      ActivationCase{"text_unreadable_once",
                                     "abc",
                                     {{"AddressText", 1}},
                                     then({"AddressText", "AddressText", "Navigate2 abc"}),
                                     {"abc"},
                                     true,
                                     true},
                      ActivationCase{"everything_refused",
                                     "abc",
                                     {{"AddressText", 1},
                                      {"Navigate2", -1},
                                      {"FocusAddressBox", -1},
                                      {"ApplyOpacity", -1},
                                      {"SetTimerEnabled", -1}},
                                     then({"AddressText", "AddressText", "Navigate2 abc"}),
                                     {},
                                     false,
                                     true /* still on from start-up */}),
    [](const ::testing::TestParamInfo<ActivationCase>& row) { return row.param.name; });

TEST(Activation, RunsOnlyTheFirstTime) {
  World w;
  w.show();
  // Ticks 1 to 21 raise the level from 35 to 245 and tick 22 turns the timer off; the remaining
  // eight leave the level where it is.
  for (int i = 0; i < 30; ++i) w.form.Timer1_Timer();  // fade over, timer off
  ASSERT_FALSE(w.form.timerEnabled());
  w.platform.addressText = "abc";
  const std::size_t mark = w.log.size();

  w.form.Form_Activate();

  EXPECT_TRUE(w.since(mark).empty());
  EXPECT_EQ(w.form.iAlpha(), 245);
  EXPECT_FALSE(w.form.timerEnabled());
  EXPECT_EQ(w.wb.navigated, std::vector<std::string>{"about:blank"});
}

// --- the fade ------------------------------------------------------------------------------

TEST(Fade, RisesByTenEveryTickAndStopsAfterReaching245) {
  World w;
  w.show();
  EXPECT_EQ(w.form.iAlpha(), 35);

  w.form.Timer1_Timer();
  EXPECT_EQ(w.form.iAlpha(), 45);

  CallLog expected = {"ApplyOpacity 45"};
  // Tick n brings the level to 35 + 10 * n: 55 for tick 2 and 245 for tick 21.
  for (int tick = 2; tick <= 21; ++tick) {
    w.form.Timer1_Timer();
    expected.push_back("ApplyOpacity " + std::to_string(35 + 10 * tick));
  }
  EXPECT_EQ(w.form.iAlpha(), 245);
  // Reaching 245 does not stop the timer by itself; it stays on until the next tick finds the
  // level there.
  EXPECT_TRUE(w.form.timerEnabled());
  EXPECT_EQ(w.since(w.log.size() - 21), expected);

  const std::size_t mark = w.log.size();
  w.form.Timer1_Timer();  // tick 22
  EXPECT_EQ(w.since(mark), CallLog{"SetTimerEnabled off"});
  EXPECT_FALSE(w.form.timerEnabled());
  EXPECT_FALSE(w.platform.timerEnabled);
  EXPECT_EQ(w.form.iAlpha(), 245);
  EXPECT_EQ(w.platform.opacity, 245);
}

// --- the opacity steps ---------------------------------------------------------------------

// Runs a script after start-up and activation: "t" a tick (delivered only while the timer is
// enabled, as the platform does), "7" and "8" the clicks of Image7 and Image8, "x*n" n times.
// Returns the calls that the script's last word made.
CallLog runScript(World& w, const std::string& script) {
  std::istringstream words(script);
  std::string word;
  // Set again for each word, so the returned calls are those of the last word alone, with all its
  // repeats. This first value makes an empty script return nothing.
  std::size_t mark = w.log.size();
  while (words >> word) {
    mark = w.log.size();
    const auto star = word.find('*');
    const int times = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
    for (int i = 0; i < times; ++i) {
      switch (word[0]) {
        case 't':
          // Ticks left over once the timer is off are dropped, so t*30 can outlast the fade
          // without further calls.
          if (w.form.timerEnabled()) w.form.Timer1_Timer();
          break;
        case '7':
          w.form.Image7_Click();
          break;
        case '8':
          w.form.Image8_Click();
          break;
        default:
          ADD_FAILURE() << "unknown word " << word;
      }
    }
  }
  return w.since(mark);
}

// The levels applied on the way from `from` to `to`, both included, in steps of ten.
CallLog applies(int from, int to) {
  CallLog out;
  const int step = from <= to ? 10 : -10;
  // The loop ends when v is exactly one step beyond the last level, so the two levels must lie a
  // multiple of ten apart. applies(235, 125) makes twelve entries and ends with v at 115; equal
  // levels give one entry.
  for (int v = from; v != to + step; v += step) out.push_back("ApplyOpacity " + std::to_string(v));
  return out;
}

// A script and the state expected after it. The earlier words set the scene; lastCalls tells what
// the last word did.
struct StepCase {
  const char* name;
  const char* script;
  std::int16_t alpha;
  bool timerOn;
  CallLog lastCalls;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class OpacitySteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(OpacitySteps, MoveTheLevelWithinTheirBounds) {
  const StepCase& c = GetParam();
  World w;
  w.show();
  const CallLog last = runScript(w, c.script);
  EXPECT_EQ(w.form.iAlpha(), c.alpha);
  EXPECT_EQ(w.form.timerEnabled(), c.timerOn);
  EXPECT_EQ(last, c.lastCalls);
  EXPECT_EQ(w.platform.opacity, c.alpha);  // what shows is always the level
}

// Image8 raises the level by ten up to 255 and Image7 lowers it by ten down to 125, during the
// fade as well as after it. Image7 leaves a level under 125 alone, as at 45, and does not pull it
// up to the bound. The fade ends at the first tick that finds 245 or more, hence also at 255. In
// more_walks_down_to_125, 22 ticks end the fade at 245, twelve clicks apply 235 to 125 and the
// other eight do nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpacitySteps,
    ::testing::Values(
        StepCase{"less_at_245_gives_255", "t*21 8", 255, true, {"ApplyOpacity 255"}},
        StepCase{"less_at_255_does_nothing", "t*21 8 8", 255, true, {}},
        StepCase{
            "fade_ends_at_255_after_less_at_245", "t*21 8 t", 255, false, {"SetTimerEnabled off"}},
        StepCase{"less_at_235_during_fade_gives_245", "t*20 8", 245, true, {"ApplyOpacity 245"}},
        StepCase{
            "then_the_next_tick_stops_the_fade", "t*20 8 t", 245, false, {"SetTimerEnabled off"}},
        StepCase{"more_at_45_during_fade_does_nothing", "t 7", 45, true, {}},
        StepCase{"more_at_125_during_fade_does_nothing", "t*9 7", 125, true, {}},
        StepCase{"more_at_155_during_fade_gives_145", "t*12 7", 145, true, {"ApplyOpacity 145"}},
        StepCase{"fade_goes_on_from_145", "t*12 7 t", 155, true, {"ApplyOpacity 155"}},
        StepCase{"and_still_ends_at_245", "t*12 7 t*30", 245, false,
                 [] {
                   // From 145, ten ticks apply 155 to 245, the eleventh turns the timer off, and
                   // the other nineteen are not delivered.
                   CallLog calls = applies(155, 245);
                   calls.push_back("SetTimerEnabled off");
                   return calls;
                 }()},
        StepCase{"more_at_135_gives_125", "t*22 7*11 7", 125, false, {"ApplyOpacity 125"}},
        StepCase{"more_at_125_does_nothing", "t*22 7*12 7", 125, false, {}},
        StepCase{"more_walks_down_to_125", "t*22 7*20", 125, false, applies(235, 125)},
        StepCase{"less_walks_up_to_255", "t*22 7*20 8*20", 255, false, applies(135, 255)}),
    [](const ::testing::TestParamInfo<StepCase>& row) { return row.param.name; });

TEST(OpacitySteps, RandomTicksAndClicksKeepTheLevelOnItsSteps) {
  World w;
  w.show();
  std::mt19937 rng(20240611);  // fixed: the same sequence on every run
  std::set<int> seen;
  for (int event = 0; event < 20000; ++event) {
    const std::size_t mark = w.log.size();
    // The C++ standard fixes the output of mt19937 but not that of the library's distributions, so
    // taking the remainder keeps the sequence the same across standard libraries.
    switch (rng() % 4) {
      case 0:
        if (w.form.timerEnabled()) w.form.Timer1_Timer();
        break;
      case 1:
        w.form.Image7_Click();
        break;
      case 2:
        w.form.Image8_Click();
        break;
      case 3:
        w.form.Form_Activate();  // never again after the first
        break;
    }
    const int alpha = w.form.iAlpha();
    // The level starts at 35 and moves in tens, so 245 and 255 are on its steps while 250 would
    // not be.
    ASSERT_TRUE(alpha >= 35 && alpha <= 255 && (alpha - 35) % 10 == 0)
        << "event " << event << ": " << alpha;
    // A level applied during an event must be the one the form ends on, which keeps iAlpha and
    // what the window shows in step.
    for (const std::string& call : w.since(mark)) {
      if (call.rfind("ApplyOpacity ", 0) == 0) {
        ASSERT_EQ(call, "ApplyOpacity " + std::to_string(alpha)) << "event " << event;
      }
    }
    seen.insert(alpha);
  }
  // The walk went everywhere the rules allow: into the fade, both click bounds, the fade's end.
  for (int level : {45, 125, 245, 255}) EXPECT_TRUE(seen.count(level)) << level;
  // Once the fade is over, neither the clicks nor a later activation turns the timer back on.
  EXPECT_FALSE(w.form.timerEnabled());
}

// --- moving and closing --------------------------------------------------------------------

struct Press {
  // A press moves the window only if button equals 1. The values 3 and -1 in the table have that
  // bit set as well, yet must not move it, so a bit test would not do.
  std::int16_t button;
  std::int16_t shift;
  float x, y;
  bool moves;
};
void PrintTo(const Press& p, std::ostream* os) {
  *os << "button " << p.button << " shift " << p.shift << " at " << p.x << "," << p.y;
}

enum class PressedOn { BareSkin, DragBar };

class MouseDown : public ::testing::TestWithParam<std::tuple<PressedOn, Press>> {};

TEST_P(MouseDown, OnlyTheLeftButtonMovesTheWindow) {
  const auto& [where, press] = GetParam();
  World w;
  w.show();
  const std::size_t mark = w.log.size();

  if (where == PressedOn::BareSkin)
    w.form.Form_MouseDown(press.button, press.shift, press.x, press.y);
  else
    w.form.Label1_MouseDown(press.button, press.shift, press.x, press.y);

  // The order matters on Windows: a press can leave the mouse captured, and the capture has to be
  // released before the system's move loop can take the mouse over.
  const CallLog expected = press.moves ? CallLog{"ReleaseCapture", "BeginWindowMove"} : CallLog{};
  EXPECT_EQ(w.since(mark), expected);
  EXPECT_EQ(w.platform.moves, press.moves ? 1 : 0);
}

// Combine pairs each place with each press: 2 * 8 = 16 tests. The coordinates include a negative
// and a zero one, since the position must make no difference.
INSTANTIATE_TEST_SUITE_P(
    Presses, MouseDown,
    ::testing::Combine(::testing::Values(PressedOn::BareSkin, PressedOn::DragBar),
                       ::testing::Values(Press{1, 0, 10.0f, 5.0f, true},
                                         Press{1, 1, -3.5f, 0.0f, true},  // with Shift held
                                         Press{1, 7, 948.0f, 32.0f, true},
                                         Press{2, 0, 10.0f, 5.0f, false},  // right
                                         Press{4, 0, 10.0f, 5.0f, false},  // middle
                                         Press{3, 0, 10.0f, 5.0f, false},
                                         Press{0, 0, 10.0f, 5.0f, false},
                                         Press{-1, 0, 10.0f, 5.0f, false})));

TEST(Closing, DoubleClickClosesTheWindow) {
  World w;
  w.show();
  const std::size_t mark = w.log.size();
  // Closing the window and ending the program are separate platform calls; the two flags below
  // check that one handler does not also do the other's work.
  w.form.Form_DblClick();
  EXPECT_EQ(w.since(mark), CallLog{"CloseWindow"});
  EXPECT_TRUE(w.platform.closed);
  EXPECT_FALSE(w.platform.ended);
}

TEST(Closing, TheExitButtonEndsTheProgram) {
  World w;
  w.show();
  const std::size_t mark = w.log.size();
  w.form.Image6_Click();
  EXPECT_EQ(w.since(mark), CallLog{"EndProgram"});
  EXPECT_TRUE(w.platform.ended);
  EXPECT_FALSE(w.platform.closed);
}

struct Unguarded {
  const char* name;
  const char* failingCall;
  void (*act)(World&);
};
void PrintTo(const Unguarded& c, std::ostream* os) { *os << c.name; }

class UnguardedHandler : public ::testing::TestWithParam<Unguarded> {};

// The fault is set after show(), since start-up uses some of the same calls and would meet it
// first. Unlike the steps of activation, these handlers have no guard, so the PlatformError
// reaches the caller.
TEST_P(UnguardedHandler, LetsTheFailureThrough) {
  World w;
  w.show();
  w.faults.fail(GetParam().failingCall);
  EXPECT_THROW(GetParam().act(w), PlatformError);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, UnguardedHandler,
    ::testing::Values(Unguarded{"tick", "ApplyOpacity", [](World& w) { w.form.Timer1_Timer(); }},
                      Unguarded{"less_see_through", "ApplyOpacity",
                                [](World& w) { w.form.Image8_Click(); }},
                      Unguarded{"more_see_through", "ApplyOpacity",
                                [](World& w) {
                                  // At 35 Image7 does nothing and so could not fail. The fault is
                                  // lifted for the 22 ticks that bring the level to 245 and stop
                                  // the timer, then set again for the click down to 235.
                                  w.faults.clear();
                                  for (int i = 0; i < 22; ++i) w.form.Timer1_Timer();
                                  w.faults.fail("ApplyOpacity");
                                  w.form.Image7_Click();
                                }},
                      Unguarded{"release_capture", "ReleaseCapture",
                                [](World& w) { w.form.Form_MouseDown(1, 0, 0, 0); }},
                      Unguarded{"window_move", "BeginWindowMove",
                                [](World& w) { w.form.Label1_MouseDown(1, 0, 0, 0); }},
                      Unguarded{"close", "CloseWindow", [](World& w) { w.form.Form_DblClick(); }},
                      Unguarded{"exit", "EndProgram", [](World& w) { w.form.Image6_Click(); }}),
    [](const ::testing::TestParamInfo<Unguarded>& row) { return row.param.name; });

TEST(UnguardedHandler, AFailedLastTickLeavesTheTimerRunning) {
  World w;
  w.show();
  for (int i = 0; i < 21; ++i) w.form.Timer1_Timer();
  w.faults.fail("SetTimerEnabled", 1);
  EXPECT_THROW(w.form.Timer1_Timer(), PlatformError);
  // The form's flag still says on: it is not cleared ahead of a platform call that may fail.
  EXPECT_TRUE(w.form.timerEnabled());
}

}  // namespace
}  // namespace vitrel
