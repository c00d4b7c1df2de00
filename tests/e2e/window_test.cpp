// The window as the X server and the screen show it: its shape, its fade-in, the opacity
// buttons and what it looks like.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "harness/fade.h"
#include "harness/fixture.h"
#include "harness/opacity_watch.h"
#include "harness/timing.h"

namespace e2e {
namespace {

using WindowTest = AppTest;

TEST_F(WindowTest, SizeTitleAndCentredPosition) {
  const auto g = app().geometry();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, controls::kWidth);
  EXPECT_EQ(g->height, controls::kHeight);
  EXPECT_EQ(g->x, (XSession::kScreenWidth - controls::kWidth) / 2) << describe(*g);
  EXPECT_EQ(g->y, (XSession::kScreenHeight - controls::kHeight) / 2) << describe(*g);
  EXPECT_EQ(app().title(), "Vitrel Browser");
}

TEST_F(WindowTest, ShapeCoversExactlyTheSkinsOpaquePixels) {
  std::vector<bool> opaque;
  const auto skin = resource("skin.gif", &opaque);
  ASSERT_TRUE(skin) << "skin picture not found";
  ASSERT_EQ(skin->width(), controls::kWidth);
  ASSERT_EQ(skin->height(), controls::kHeight);

  ASSERT_TRUE(app().boundingShaped()) << "the window has no bounding shape";
  const auto rects = app().shapeRects();
  ASSERT_TRUE(rects) << "XShapeGetRectangles failed";
  const ShapeDiff d = compareShape(*rects, opaque, controls::kWidth, controls::kHeight, 1, 10);
  const long opaqueCount = std::count(opaque.begin(), opaque.end(), true);
  std::cout << "[e2e] " << rects->size() << " shape rectangles from the server, " << d.shownCount
            << " pixels shown; skin has " << opaqueCount << " opaque pixels" << std::endl;
  EXPECT_EQ(opaqueCount, 694181) << "the skin picture is not the one the window expects";
  EXPECT_EQ(d.outside, 0) << "shape pixels outside the window";
  EXPECT_EQ(d.cut, 0) << "opaque skin pixels cut away:" << d.first;
  EXPECT_EQ(d.extra, 0) << "transparent skin pixels shown:" << d.first;
}

// The fade is watched from the moment the window exists, so this fixture does not wait for it
// to show.
class FadeTest : public AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XSession::get().healthy());
    input::park();
    m_watch = std::make_unique<OpacityWatch>();
    m_app = std::make_unique<VitrelApp>();
  }

  std::unique_ptr<OpacityWatch> m_watch;  // from before the program starts
};

struct Sample {
  double t;  // seconds since the window was found
  std::optional<int> value;
  bool viewable;
};

TIMING_TEST_F(FadeTest, OpacityClimbsFrom35To245InAboutASecondInStepsOf10) {
  ASSERT_TRUE(m_watch->connected());
  const XWindow window = app().waitForWindow();
  ASSERT_NE(window, 0u) << app().stderrTail();
  const auto t0 = Clock::now();
  std::vector<Sample> samples;
  std::optional<double> reached;
  while (secondsSince(t0) < 8.0) {
    Sample s{secondsSince(t0), app().opacityProperty(), app().viewable()};
    samples.push_back(s);
    if (!reached && s.value == 245) reached = s.t;
    if (reached && s.t - *reached > 0.7) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }

  // The timeline, one line per change.
  std::ostringstream timeline;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& s = samples[i];
    if (i > 0 && samples[i - 1].value == s.value && samples[i - 1].viewable == s.viewable) continue;
    timeline << "  " << static_cast<int>(s.t * 1000) << " ms: "
             << (s.value ? std::to_string(*s.value) : std::string("none"))
             << (s.viewable ? "" : " (not viewable)") << "\n";
  }
  std::cout << "[e2e] " << samples.size() << " samples; opacity timeline:\n"
            << timeline.str() << std::flush;

  std::size_t firstPresent = samples.size();
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (samples[i].value) {
      firstPresent = i;
      break;
    }
  ASSERT_LT(firstPresent, samples.size())
      << "_NET_WM_WINDOW_OPACITY never set on the window; found " << app().opacityElsewhere();
  for (const auto& s : samples) {
    if (!s.viewable) continue;
    // It shows already see-through: never opaque before the fade.
    EXPECT_TRUE(s.value.has_value()) << "shown without an opacity at " << s.t << " s";
    EXPECT_LE(s.value.value_or(255), 55) << "first shown at opacity " << s.value.value_or(255);
    break;
  }

  // The steps themselves, each as the server told it from the window's making: a poll that found
  // the window a moment late, on a busy machine, would miss the first.
  const auto watched = WatchedFade(*m_watch, window, std::chrono::milliseconds(700));
  std::vector<std::optional<int>> values;
  for (const auto& [t, v] : watched) values.push_back(v);
  std::size_t firstSet = 0;
  while (firstSet < values.size() && !values[firstSet]) ++firstSet;
  ASSERT_LT(firstSet, values.size()) << "the watch read no opacity";
  EXPECT_EQ(values[firstSet], 35);
  std::size_t first245 = values.size();
  for (std::size_t i = firstSet; i < values.size(); ++i) {
    const auto& v = values[i];
    ASSERT_TRUE(v) << "opacity property removed (opaque) at " << watched[i].first << " s";
    ASSERT_TRUE(*v >= 35 && *v <= 245 && (*v - 35) % 10 == 0)
        << "opacity " << *v << " at " << watched[i].first << " s";
    if (first245 == values.size() && *v == 245) first245 = i;
  }
  ASSERT_LT(first245, values.size()) << "the fade never reached 245";
  // On the way up it only rises (once started over by activation), through many of the steps
  // between.
  const FadeStart start = FindFadeStart(values, firstSet, first245);
  EXPECT_EQ(start.fault, "");
  const double climb = watched[first245].first - watched[start.index].first;
  std::cout << "[e2e] from the fade's start to the first 245: " << climb << " s" << std::endl;
  EXPECT_GE(climb, 0.9);
  EXPECT_LE(climb, 2.5);

  std::set<int> seen;
  for (std::size_t i = start.index; i <= first245; ++i) seen.insert(*values[i]);
  EXPECT_GE(seen.size(), 15u) << "too few of the 21 steps were seen";

  // And then it stays: the watch, which held on for 0.7 s after it, read no step after it.
  for (std::size_t i = first245; i < values.size(); ++i)
    EXPECT_EQ(values[i], 245) << "left 245 at " << watched[i].first << " s";
  EXPECT_EQ(app().opacityProperty(), std::optional<int>(245)) << "did not stay at 245";
}

TEST_F(WindowTest, OpacityButtonsStepBy10Between125And255) {
  ASSERT_TRUE(steadyAt(app(), 245, std::chrono::milliseconds(300)))
      << "fade did not settle at 245; opacity " << app().opacity();
  // More see-through: 235, 225, ... 125, then no lower.
  for (int expected = 235; expected >= 125; expected -= 10) {
    ASSERT_TRUE(clickControl(controls::Image7));
    ASSERT_TRUE(waitOpacity(expected)) << "after a click on Image7 expected " << expected
                                       << ", opacity " << app().opacity();
  }
  if (auto s = shot("opacity-125")) {
    const auto img = windowImage(*s);
    const Rgb seen = img.at(500, 52);
    EXPECT_LE(distance(seen, asShown({192, 192, 192}, 125)), 6)
        << "the drag bar at opacity 125 looks " << describe(seen) << "; " << s->path;
  }
  ASSERT_TRUE(clickControl(controls::Image7));
  EXPECT_FALSE(waitUntil([&] { return app().opacity() != 125; }, std::chrono::milliseconds(500)))
      << "went below 125: " << app().opacity();

  // Less see-through: 135, ... 255, then no higher.
  for (int expected = 135; expected <= 255; expected += 10) {
    ASSERT_TRUE(clickControl(controls::Image8));
    ASSERT_TRUE(waitOpacity(expected)) << "after a click on Image8 expected " << expected
                                       << ", opacity " << app().opacity();
  }
  ASSERT_TRUE(clickControl(controls::Image8));
  EXPECT_FALSE(waitUntil([&] { return app().opacity() != 255; }, std::chrono::milliseconds(500)))
      << "went above 255: " << app().opacity();
}

TEST_F(WindowTest, ScreenshotShowsTheSkinAndTheControlsInPlace) {
  ASSERT_TRUE(steadyAt(app(), 245, std::chrono::milliseconds(300)));
  // Fully opaque, so the colours on the screen are the window's own.
  ASSERT_TRUE(clickControl(controls::Image8));
  ASSERT_TRUE(waitOpacity(255));
  // The web process paints its first page in its own time, later on a busy machine.
  std::optional<Shot> s;
  waitUntil(
      [&] {
        s = shot("window", false);
        return s && windowImage(*s).shareNear(controls::WB, {255, 255, 255}, 3) > 0.95;
      },
      std::chrono::seconds(15), std::chrono::milliseconds(100));
  ASSERT_TRUE(s);
  std::cout << "[e2e] screenshot " << s->path << std::endl;
  const Image img = windowImage(*s);
  ASSERT_EQ(img.width(), controls::kWidth);
  ASSERT_EQ(img.height(), controls::kHeight);

  // The drag bar: plain light grey where nothing stands on it.
  for (const Point p : {Point{100, 50}, Point{500, 52}, Point{970, 50}, Point{680, 70}})
    EXPECT_LE(distance(img.at(p.x, p.y), {192, 192, 192}), 3)
        << "Label1 at " << describe(p) << " is " << describe(img.at(p.x, p.y));

  // The bare skin is the skin picture, unscaled at the origin; cut-away parts show the root.
  std::vector<bool> opaque;
  const auto skin = resource("skin.gif", &opaque);
  if (!skin) {
    ADD_FAILURE() << "skin picture not found";
  } else {
    // Left rim and panel strip, the lettering on top, the strip under the view.
    const Rect bare[] = {{0, 100, 24, 600}, {0, 0, 200, 40}, {24, 728, 950, 22}, {974, 100, 26, 600}};
    long checked = 0, wrong = 0, blue = 0;
    Point firstWrong{-1, -1};
    for (const Rect& r : bare)
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
          const Rgb want = opaque[std::size_t(y) * controls::kWidth + x] ? skin->at(x, y) : Rgb{};
          ++checked;
          if (distance(img.at(x, y), want) > 3) {
            if (wrong++ == 0) firstWrong = {x, y};
          }
          if (want.b > want.r + 40 && want.b > want.g + 40) ++blue;
        }
    EXPECT_EQ(wrong, 0) << wrong << " of " << checked << " bare-skin pixels differ from the skin,"
                        << " first at " << describe(firstWrong) << ": "
                        << (firstWrong.x >= 0 ? describe(img.at(firstWrong.x, firstWrong.y)) : "");
    EXPECT_GT(blue, 1000) << "the checked skin has hardly any blue panel";
  }

  // Each picture button shows a picture, not the bar behind it.
  const std::pair<const char*, Rect> buttons[] = {
      {"Image1", controls::Image1}, {"Image2", controls::Image2}, {"Image3", controls::Image3},
      {"Image4", controls::Image4}, {"Image5", controls::Image5}, {"Image6", controls::Image6},
      {"Image7", controls::Image7}, {"Image8", controls::Image8}};
  for (const auto& [name, r] : buttons)
    EXPECT_LT(img.shareNear(r, {192, 192, 192}, 2), 0.7) << name << " looks like the bare bar";
  // The address box is an entry, not the bar.
  EXPECT_LT(img.shareNear({40, 60, 500, 12}, {192, 192, 192}, 2), 0.2) << "txtURL missing";
  // The view shows the blank page.
  EXPECT_GT(img.shareNear(controls::WB, {255, 255, 255}, 3), 0.95) << "WB is not a blank page";
  // The progress caption: dark text on the bar.
  long dark = 0;
  for (int y = 56; y < 78; ++y)
    for (int x = 686; x < 734; ++x) dark += img.at(x, y).r < 128;
  EXPECT_GT(dark, 10) << "no caption in lblPro's place";
}

}  // namespace
}  // namespace e2e
