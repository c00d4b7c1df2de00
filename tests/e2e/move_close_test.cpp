// Moving the window by its drag bar and its bare skin, and the ways it ends.
#include <gtest/gtest.h>

#include <iostream>

#include "harness/fixture.h"

namespace e2e {
namespace {

// A point of the word logo on the panel's top edge: the middle of a shape run in row 20 within
// the lettering's columns.
std::optional<Point> letteringPoint(const VitrelApp& a) {
  const auto rects = a.shapeRects();
  if (!rects) return std::nullopt;
  for (const auto& r : *rects)
    if (r.y <= 20 && r.y + r.height > 20 && r.x >= 21 && r.x + r.width <= 188 && r.width >= 3)
      return Point{r.x + r.width / 2, 20};
  return std::nullopt;
}

bool insideShape(const VitrelApp& a, Point c) {
  const auto rects = a.shapeRects();
  if (!rects) return false;
  for (const auto& r : *rects)
    if (r.contains(c.x, c.y)) return true;
  return false;
}

constexpr Point kLettering{-1, -1};  // found in the window's shape

struct DragCase {
  const char* name;
  Point start;  // client coordinates, or kLettering
  int button;
  bool moves;
  friend void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }
};

const DragCase kDragCases[] = {
    {.name = "GreyBarLeft", .start = {500, 52}, .button = 1, .moves = true},
    {.name = "SkinRimLeft", .start = {12, 400}, .button = 1, .moves = true},
    {.name = "PanelStripLeft", .start = {20, 300}, .button = 1, .moves = true},
    {.name = "LetteringLeft", .start = kLettering, .button = 1, .moves = true},
    {.name = "GreyBarRight", .start = {500, 52}, .button = 3, .moves = false},
    {.name = "SkinRimRight", .start = {12, 400}, .button = 3, .moves = false},
    {.name = "GreyBarMiddle", .start = {500, 52}, .button = 2, .moves = false},
    {.name = "BackButtonLeft", .start = {745, 65}, .button = 1, .moves = false},
    {.name = "AddressBoxLeft", .start = {300, 66}, .button = 1, .moves = false},
};

class DragTest : public AppTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTest, MovesTheWindowByTheDragVectorOnlyWhenItShould) {
  DragCase c = GetParam();
  if (c.start == kLettering) {
    const auto p = letteringPoint(app());
    ASSERT_TRUE(p) << "no lettering in the window's shape";
    c.start = *p;
  }
  ASSERT_TRUE(insideShape(app(), c.start))
      << describe(c.start) << " is not part of the window's shape";
  // Start-up done (faded in, the blank page painted): a press while the engine's processes are still
  // being started is answered late, and the window manager then takes up the move from where
  // the pointer has got to by then, which the vector below does not allow for.
  ASSERT_TRUE(waitFadeDone());
  ASSERT_TRUE(waitForPage({255, 255, 255}, "blank"));
  const auto before = app().geometry();
  ASSERT_TRUE(before);
  const Point vector{60, 40};
  const Point from = at(c.start);
  const Point to{from.x + vector.x, from.y + vector.y};
  const Rect expected{before->x + vector.x, before->y + vector.y, before->width, before->height};
  bool followed = false;
  ASSERT_TRUE(input::drag(from, to, c.button, [&] {
    // While the button is held the window manager moves the window with the pointer.
    if (c.moves) followed = waitUntil([&] { return app().geometry() == expected; },
                                      std::chrono::seconds(3));
  }));
  if (c.moves) {
    EXPECT_TRUE(followed) << "window at " << describe(*app().geometry()) << ", expected "
                          << describe(expected) << " while dragging";
    // And it stays there once released.
    EXPECT_FALSE(waitUntil([&] { return !(app().geometry() == expected); },
                           std::chrono::milliseconds(400)))
        << "moved on after the release to " << describe(*app().geometry());
  } else {
    EXPECT_FALSE(waitUntil([&] { return !(app().geometry() == before); },
                           std::chrono::milliseconds(600)))
        << "moved to " << describe(*app().geometry()) << " from " << describe(*before);
  }
  EXPECT_TRUE(app().running());
}

INSTANTIATE_TEST_SUITE_P(Drags, DragTest, ::testing::ValuesIn(kDragCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct DoubleClickCase {
  const char* name;
  Point at;  // client coordinates
  bool closes;
  friend void PrintTo(const DoubleClickCase& c, std::ostream* os) { *os << c.name; }
};

const DoubleClickCase kDoubleClickCases[] = {
    {.name = "SkinRim", .at = {12, 400}, .closes = true},
    {.name = "PanelStrip", .at = {20, 300}, .closes = true},
    {.name = "GreyBar", .at = {500, 52}, .closes = false},
    {.name = "WebView", .at = {500, 400}, .closes = false},
    {.name = "AddressBox", .at = {300, 66}, .closes = false},
};

class DoubleClickTest : public AppTest, public ::testing::WithParamInterface<DoubleClickCase> {};

TEST_P(DoubleClickTest, ClosesTheWindowOnlyOnTheBareSkin) {
  const auto& c = GetParam();
  ASSERT_TRUE(insideShape(app(), c.at));
  ASSERT_TRUE(input::moveTo(at(c.at)));
  const auto t0 = Clock::now();
  ASSERT_TRUE(input::doubleClick(80));
  if (c.closes) {
    const auto st = app().waitExit(std::chrono::seconds(10));
    ASSERT_TRUE(st) << "still running 10 s after the double-click";
    std::cout << "[e2e] ended " << secondsSince(t0) << " s after the double-click" << std::endl;
    EXPECT_TRUE(st->success()) << st->describe();
  } else {
    EXPECT_FALSE(app().waitExit(std::chrono::milliseconds(1500)))
        << "ended with " << app().waitExit(std::chrono::milliseconds(0))->describe();
    EXPECT_TRUE(app().viewable());
  }
}

INSTANTIATE_TEST_SUITE_P(DoubleClicks, DoubleClickTest, ::testing::ValuesIn(kDoubleClickCases),
                         [](const auto& p) { return std::string(p.param.name); });

using ExitTest = AppTest;

TEST_F(ExitTest, ExitButtonEndsTheProgramAtOnceWithStatus0) {
  ASSERT_TRUE(input::moveTo(at(centreOf(controls::Image6))));
  const auto t0 = Clock::now();
  ASSERT_TRUE(input::click(1));
  const auto st = app().waitExit(std::chrono::seconds(5));
  ASSERT_TRUE(st) << "still running 5 s after the click on the exit button";
  std::cout << "[e2e] ended " << secondsSince(t0) << " s after the click" << std::endl;
  EXPECT_TRUE(st->success()) << st->describe();
}

}  // namespace
}  // namespace e2e
