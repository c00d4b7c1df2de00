// The window on a scaled screen (GDK_SCALE 1, 2 and 3): every one of its behaviours in a single
// run of the program per scale, read back from the X server in device pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "harness/fade.h"
#include "harness/fixture.h"
#include "harness/http_server.h"
#include "harness/opacity_watch.h"
#include "harness/timing.h"
#include "harness/xsettings.h"

// Xlib last: its macros clash with gtest.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace e2e {
namespace {

// Device pixel (x, y) of a picture shown at `scale`: a square of whole device pixels per pixel.
template <class T>
T scaledAt(const std::vector<T>& px, int width, int scale, int x, int y) {
  return px[std::size_t(y / scale) * width + x / scale];
}

// How many device pixels of the picture button `button` (in the window's image `img`) differ
// from its picture enlarged to `scale`, seen at opacity `alpha`; -1 when the picture can't be read.
long pictureMismatch(const Image& img, const controls::PictureButton& button, int scale,
                     int alpha) {
  std::vector<bool> solid;
  const auto picture = resource(button.picture, &solid);
  if (!picture) return -1;
  return e2e::pictureMismatch(img, button.place, scale, *picture, solid, alpha);
}

class ScaleTest : public AppTest, public ::testing::WithParamInterface<int> {
 protected:
  std::vector<std::string> appEnv() const override {
    return {"GDK_SCALE=" + std::to_string(GetParam())};
  }
  void SetUp() override {
    // The fade is watched from the moment the window exists: no waiting for it to show.
    ASSERT_TRUE(XSession::get().healthy());
    input::park();
    m_server.route("/a", pages::fixed(pages::coloured("Page A", "#c82828", "A")));
    m_watch = std::make_unique<OpacityWatch>();
    m_app = std::make_unique<VitrelApp>(std::vector<std::string>{}, appEnv());
  }
  void TearDown() override {
    if (HasFailure()) std::cout << "[e2e] server log: " << m_server.describeLog() << std::endl;
    AppTest::TearDown();
  }

  int s() const { return GetParam(); }
  // Screen position of a point given in the window's own (logical) pixels.
  Point atLogical(int x, int y) const { return at(x * s(), y * s()); }
  Point atLogical(Point p) const { return atLogical(p.x, p.y); }
  Rect device(const Rect& r) const { return {r.x * s(), r.y * s(), r.width * s(), r.height * s()}; }
  bool clickLogical(const Rect& r) { return clickControl(r, s()); }

  void checkFade();
  void checkGeometryAndShape(std::vector<bool>& shown);
  void checkOpacitySteps();
  void checkPixels(const std::vector<bool>& shown);
  void checkHandPointer();
  void checkDropdown();
  void checkDrags();
  void checkDoubleClicks();

  HttpServer m_server;
  std::unique_ptr<OpacityWatch> m_watch;  // from before the program starts
};

void ScaleTest::checkFade() {
  ASSERT_TRUE(m_watch->connected());
  const XWindow window = app().waitForWindow();
  ASSERT_NE(window, 0u) << app().stderrTail();
  // Every value the window took, from its making until 245 has held for 0.6 s.
  const auto samples = WatchedFade(*m_watch, window, std::chrono::milliseconds(600));
  ASSERT_FALSE(samples.empty()) << "nothing read of the window's opacity";
  std::optional<double> reached;
  for (const auto& [t, v] : samples)
    if (!reached && v == 245) reached = t;
  // It stayed there: the watch would have read any change.
  EXPECT_EQ(app().opacityProperty(), std::optional<int>(245));
  std::size_t first = 0;
  while (first < samples.size() && !samples[first].second) ++first;
  ASSERT_LT(first, samples.size()) << "_NET_WM_WINDOW_OPACITY never set";
  std::ostringstream start;
  for (std::size_t i = first, changes = 0; i < samples.size() && changes < 6; ++i)
    if (i == first || samples[i].second != samples[i - 1].second) {
      start << " " << int(samples[i].first * 1000) << " ms: " << *samples[i].second << ";";
      ++changes;
    }
  std::cout << "[e2e] scale " << s() << ", fade begins:" << start.str() << std::endl;
  // 35 is set before the window maps, and the watch reads the window as soon as it is made. Under
  // a busy server that read may come a tick or two later.
  EXPECT_LE(*samples[first].second, 55);
  ASSERT_TRUE(reached) << "the fade never reached 245; last " << samples.back().second.value_or(-1);
  std::vector<std::optional<int>> values;
  std::size_t first245 = 0;
  for (const auto& [t, v] : samples) {
    if (t <= *reached) first245 = values.size();
    values.push_back(v);
  }
  const FadeStart fadeStart = FindFadeStart(values, first, first245);
  EXPECT_EQ(fadeStart.fault, "");
  std::set<int> seen;
  for (std::size_t i = first; i < samples.size(); ++i) {
    const auto& [t, v] = samples[i];
    ASSERT_TRUE(v) << "opacity removed at " << t << " s";
    ASSERT_TRUE(*v >= 35 && *v <= 245 && (*v - 35) % 10 == 0) << *v << " at " << t << " s";
    if (t > *reached) {
      EXPECT_EQ(*v, 245) << "left 245 at " << t << " s";
    }
    seen.insert(*v);
  }
  const double climb = *reached - samples[fadeStart.index].first;
  std::cout << "[e2e] scale " << s() << ": 35 to 245 in " << climb << " s, " << seen.size()
            << " levels seen" << std::endl;
  EXPECT_GE(climb, 0.9);
  EXPECT_LE(climb, 2.5);
  EXPECT_GE(seen.size(), 15u) << "too few of the 22 levels were seen";
}

// The window's bounding shape against the skin's opaque pixels at `scale`.
std::optional<ShapeDiff> compareShape(const VitrelApp& app, int scale) {
  static const auto skinOpaque = [] {
    std::vector<bool> opaque;
    const auto skin = resource("skin.gif", &opaque);
    if (!skin || skin->width() != controls::kWidth) opaque.clear();
    return opaque;
  }();
  const auto rects = app.shapeRects();
  if (skinOpaque.empty() || !rects || !app.boundingShaped()) return std::nullopt;
  return e2e::compareShape(*rects, skinOpaque, controls::kWidth, controls::kHeight, scale);
}

// The pointer's image as the server shows it now.
struct CursorSeen {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::vector<unsigned long> argb;
};

std::optional<CursorSeen> cursorNow() {
  XFixesCursorImage* c = XFixesGetCursorImage(XSession::get().dpy());
  if (c == nullptr) return std::nullopt;
  CursorSeen seen{c->width, c->height, c->xhot, c->yhot,
                  std::vector<unsigned long>(c->pixels, c->pixels + std::size_t(c->width) * c->height)};
  XFree(c);
  return seen;
}

// Waits until the pointer shows the hand at `scale` (by its size) and returns it.
std::optional<CursorSeen> waitForHand(int scale, std::string& lastSeen) {
  std::optional<CursorSeen> seen;
  const int size = 32 * scale;
  waitUntil(
      [&] {
        seen = cursorNow();
        return seen && seen->width == size && seen->height == size;
      },
      std::chrono::seconds(3));
  lastSeen = seen ? std::to_string(seen->width) + "x" + std::to_string(seen->height) : "none";
  if (!seen || seen->width != size || seen->height != size) return std::nullopt;
  return seen;
}

void ScaleTest::checkGeometryAndShape(std::vector<bool>& shown) {
  ASSERT_TRUE(app().waitUntilShown()) << app().stderrTail();
  const auto g = app().geometry();
  ASSERT_TRUE(g);
  const int w = controls::kWidth * s(), h = controls::kHeight * s();
  EXPECT_EQ(g->width, w) << describe(*g);
  EXPECT_EQ(g->height, h) << describe(*g);
  // Centred by the toolkit in logical pixels, so off the device centre by less than one.
  const auto& x = XSession::get();
  EXPECT_LE(std::abs(g->x - (x.screenWidth() - w) / 2), s()) << describe(*g);
  EXPECT_LE(std::abs(g->y - (x.screenHeight() - h) / 2), s()) << describe(*g);

  const auto d = compareShape(app(), s());
  ASSERT_TRUE(d) << "no bounding shape could be read, or no skin picture";
  std::cout << "[e2e] scale " << s() << ": " << d->rects << " shape rectangles, " << d->shownCount
            << " device pixels shown" << std::endl;
  EXPECT_EQ(d->outside, 0) << "shape pixels outside the window";
  EXPECT_EQ(d->cut, 0) << "opaque skin pixels cut away:" << d->first;
  EXPECT_EQ(d->extra, 0) << "transparent skin pixels shown:" << d->first;
  EXPECT_EQ(d->shownCount, 694181L * s() * s());
  shown = d->shown;
}

void ScaleTest::checkOpacitySteps() {
  ASSERT_EQ(app().opacity(), 245);
  for (int expected = 235; expected >= 125; expected -= 10) {
    ASSERT_TRUE(clickLogical(controls::Image7));
    ASSERT_TRUE(waitOpacity(expected)) << "Image7: expected " << expected << ", " << app().opacity();
  }
  ASSERT_TRUE(clickLogical(controls::Image7));
  EXPECT_FALSE(waitUntil([&] { return app().opacity() != 125; }, milliseconds(500)))
      << "went below 125: " << app().opacity();
  for (int expected = 135; expected <= 255; expected += 10) {
    ASSERT_TRUE(clickLogical(controls::Image8));
    ASSERT_TRUE(waitOpacity(expected)) << "Image8: expected " << expected << ", " << app().opacity();
  }
  ASSERT_TRUE(clickLogical(controls::Image8));
  EXPECT_FALSE(waitUntil([&] { return app().opacity() != 255; }, milliseconds(500)))
      << "went above 255: " << app().opacity();
}

void ScaleTest::checkPixels(const std::vector<bool>& shown) {
  ASSERT_EQ(app().opacity(), 255) << "the colours on the screen are the window's own only when opaque";
  const auto shot = this->shot("scale" + std::to_string(s()));
  ASSERT_TRUE(shot);
  const Image img = windowImage(*shot);
  const int w = controls::kWidth * s(), h = controls::kHeight * s();
  ASSERT_EQ(img.width(), w);
  ASSERT_EQ(img.height(), h);

  // Nothing of the window outside its shape: the black root shows there.
  long lit = 0;
  Point firstLit{-1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!shown[std::size_t(y) * w + x] && distance(img.at(x, y), {}) > 3 && lit++ == 0)
        firstLit = {x, y};
  EXPECT_EQ(lit, 0) << "pixels drawn outside the shape, first at " << describe(firstLit) << ": "
                    << (lit ? describe(img.at(firstLit.x, firstLit.y)) : "") << "; " << shot->path;

  // Inside it, the bare skin is the skin picture with each pixel a square of device pixels:
  // no seam along the outline, no blur.
  std::vector<bool> opaque;
  const auto skin = resource("skin.gif", &opaque);
  ASSERT_TRUE(skin);
  const Rect bare[] = {{0, 100, 24, 600}, {0, 0, 200, 40}, {24, 728, 950, 22}, {974, 100, 26, 600}};
  long checked = 0, wrong = 0;
  Point firstWrong{-1, -1};
  for (const Rect& logical : bare) {
    const Rect r = device(logical);
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) {
        if (!shown[std::size_t(y) * w + x]) continue;
        ++checked;
        if (distance(img.at(x, y), skin->at(x / s(), y / s())) > 3 && wrong++ == 0) firstWrong = {x, y};
      }
  }
  EXPECT_GT(checked, 30000L * s() * s());
  EXPECT_EQ(wrong, 0) << wrong << " of " << checked << " bare-skin device pixels differ from the "
                      << "skin scaled, first at " << describe(firstWrong) << ": "
                      << (wrong ? describe(img.at(firstWrong.x, firstWrong.y)) : "") << " for "
                      << (wrong ? describe(skin->at(firstWrong.x / s(), firstWrong.y / s())) : "");

  // The view shows the blank page over its whole place.
  EXPECT_GT(img.shareNear(device(controls::WB), {255, 255, 255}, 3), 0.95) << "WB is not a blank page";

  // The picture buttons, scaled the same way.
  for (const auto& button : controls::kPictureButtons) {
    const long off = pictureMismatch(img, button, s(), 255);
    EXPECT_EQ(off, 0) << button.picture << ": " << off
                      << " device pixels differ from the picture scaled";
  }
}

void ScaleTest::checkHandPointer() {
  std::vector<bool> solid;
  const auto hand = resource("hand.gif", &solid);
  ASSERT_TRUE(hand);
  ASSERT_EQ(hand->width(), 32);
  ASSERT_TRUE(input::moveTo(atLogical(centreOf(controls::Image3))));
  std::string lastSeen;
  const auto seen = waitForHand(s(), lastSeen);
  ASSERT_TRUE(seen) << "over Image3 the pointer is " << lastSeen << ", not the hand at scale " << s();
  EXPECT_EQ(seen->xhot, 13 * s());
  EXPECT_EQ(seen->yhot, 4 * s());
  const int size = seen->width;
  long wrong = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const unsigned long p = seen->argb[std::size_t(y) * size + x];
      const bool opaque = ((p >> 24) & 0xff) >= 128;
      const bool want = scaledAt(solid, hand->width(), s(), x, y);
      if (opaque != want) {
        ++wrong;
      } else if (want && std::abs(int((p >> 16) & 0xff) - hand->at(x / s(), y / s()).r) > 3) {
        ++wrong;
      }
    }
  EXPECT_EQ(wrong, 0) << "the pointer's image differs from the hand scaled in " << wrong << " pixels";
  // Off the buttons the window shows its ordinary pointer again.
  ASSERT_TRUE(input::moveTo(atLogical(500, 52)));
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto c = cursorNow();
        return c && (c->width != size || c->xhot != 13 * s());
      },
      std::chrono::seconds(3)))
      << "still the hand over the drag bar";
}

void ScaleTest::checkDropdown() {
  ASSERT_TRUE(input::moveTo(atLogical(300, 66)));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(input::key("ctrl+a"));
  ASSERT_TRUE(input::type(m_server.url("/a")));
  ASSERT_TRUE(input::key("Return"));
  ASSERT_TRUE(m_server.waitForRequests("/a", 1, std::chrono::seconds(15))) << "Enter loaded nothing";

  const auto before = viewableTopLevels();
  const Rect box = controls::txtURL;
  ASSERT_TRUE(input::moveTo(atLogical(box.x + box.width - 8, box.y + box.height / 2)));
  ASSERT_TRUE(input::click(1));
  const std::optional<Rect> list = waitForNewTopLevel(before, std::chrono::seconds(5));
  ASSERT_TRUE(list) << "no dropdown list appeared";
  // Just under the box and as wide as it, in device pixels.
  const Point under = atLogical(box.x, box.y + box.height);
  EXPECT_EQ(list->x, under.x) << describe(*list);
  EXPECT_EQ(list->y, under.y) << describe(*list);
  EXPECT_EQ(list->width, box.width * s()) << describe(*list);
  // Its one row is the address just entered; picking it loads it again.
  ASSERT_TRUE(input::moveTo({list->x + list->width / 2, list->y + 4 * s()}));
  ASSERT_TRUE(input::click(1));
  EXPECT_TRUE(m_server.waitForRequests("/a", 2, std::chrono::seconds(15)))
      << "picking the entry did not load it";
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto now = viewableTopLevels();
        return std::find(now.begin(), now.end(), *list) == now.end();
      },
      std::chrono::seconds(3)))
      << "the list stayed open after the pick";
}

// A point of the word logo on the panel's top edge: the middle of a run of opaque skin pixels in
// row 20, within the lettering's columns.
std::optional<Point> letteringPoint() {
  std::vector<bool> opaque;
  if (!resource("skin.gif", &opaque)) return std::nullopt;
  const auto at = [&](int x) { return bool(opaque[std::size_t(20) * controls::kWidth + x]); };
  for (int x = 21; x <= 187; ++x) {
    if (!at(x)) continue;
    int end = x;
    while (end <= 187 && at(end)) ++end;
    if (end - x >= 3) return Point{(x + end) / 2, 20};
    x = end;
  }
  return std::nullopt;
}

void ScaleTest::checkDrags() {
  struct Drag {
    const char* name;
    Point start;  // logical
    int button;
    bool moves;
  };
  const auto lettering = letteringPoint();
  ASSERT_TRUE(lettering) << "no lettering in the skin";
  const Drag drags[] = {
      {.name = "grey bar, left", .start = {500, 52}, .button = 1, .moves = true},
      {.name = "skin rim, left", .start = {12, 400}, .button = 1, .moves = true},
      {.name = "lettering, left", .start = *lettering, .button = 1, .moves = true},
      {.name = "grey bar, right", .start = {500, 52}, .button = 3, .moves = false},
      {.name = "back button, left", .start = {745, 65}, .button = 1, .moves = false}};
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.name);
    const auto before = app().geometry();
    ASSERT_TRUE(before);
    const Point vector{60, 40};
    const Point from = atLogical(d.start);
    const Rect expected{before->x + vector.x, before->y + vector.y, before->width, before->height};
    bool followed = false;
    ASSERT_TRUE(input::drag(from, {from.x + vector.x, from.y + vector.y}, d.button, [&] {
      if (d.moves)
        followed = waitUntil([&] { return app().geometry() == expected; }, std::chrono::seconds(3));
    }));
    if (d.moves) {
      EXPECT_TRUE(followed) << "window at " << describe(*app().geometry()) << ", expected "
                            << describe(expected);
    } else {
      EXPECT_FALSE(waitUntil([&] { return !(app().geometry() == before); }, milliseconds(600)))
          << "moved to " << describe(*app().geometry());
    }
    // The move released, whatever came of it: the window stays put.
    const auto after = app().geometry();
    EXPECT_FALSE(waitUntil([&] { return !(app().geometry() == after); }, milliseconds(300)));
  }
}

void ScaleTest::checkDoubleClicks() {
  ASSERT_TRUE(input::moveTo(atLogical(500, 52)));
  ASSERT_TRUE(input::doubleClick(80));
  EXPECT_FALSE(app().waitExit(std::chrono::milliseconds(1200))) << "a double-click on the bar closed it";
  ASSERT_TRUE(input::moveTo(atLogical(12, 400)));
  ASSERT_TRUE(input::doubleClick(80));
  const auto st = app().waitExit(std::chrono::seconds(10));
  ASSERT_TRUE(st) << "still running 10 s after a double-click on the skin";
  EXPECT_TRUE(st->success()) << st->describe();
}

TIMING_TEST_P(ScaleTest, EveryWindowBehaviourInOneRun) {
  std::vector<bool> shown;
  ASSERT_NO_FATAL_FAILURE(checkFade());
  ASSERT_NO_FATAL_FAILURE(checkGeometryAndShape(shown));
  ASSERT_NO_FATAL_FAILURE(checkOpacitySteps());
  ASSERT_NO_FATAL_FAILURE(checkPixels(shown));
  ASSERT_NO_FATAL_FAILURE(checkHandPointer());
  ASSERT_NO_FATAL_FAILURE(checkDropdown());
  ASSERT_NO_FATAL_FAILURE(checkDrags());
  checkDoubleClicks();
}

// Ending the program needs a run of its own; the exit button sits at the right end of the bar,
// in the part of the window an unscaled shape cut away.
TEST_P(ScaleTest, ExitButtonEndsTheProgram) {
  ASSERT_TRUE(app().waitUntilShown()) << app().stderrTail();
  ASSERT_TRUE(input::moveTo(atLogical(centreOf(controls::Image6))));
  ASSERT_TRUE(input::click(1));
  const auto st = app().waitExit(std::chrono::seconds(5));
  ASSERT_TRUE(st) << "still running 5 s after the click on the exit button";
  EXPECT_TRUE(st->success()) << st->describe();
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaleTest, ::testing::Values(1, 2, 3),
                         [](const auto& p) { return std::string("x").append(std::to_string(p.param)); });

// A desktop that sets its scale through its settings daemon (GNOME on X11 does) and changes it
// while the program runs: GDK gives the window the new device size, and the shape, the
// pictures and the pointer on the server have to follow.
class ScaleChangeTest : public AppTest {
 protected:
  void SetUp() override {
    m_settings = std::make_unique<XSettingsManager>();
    m_settings->set({{"Gdk/WindowScalingFactor", 1}});
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFadeDone()) << "opacity " << app().opacity();
  }
  void TearDown() override {
    AppTest::TearDown();
    m_settings.reset();
  }

  // Sets the desktop's scale and waits until the window and its shape are at that scale.
  void scaleTo(int scale) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    m_settings->set({{"Gdk/WindowScalingFactor", scale}});
    const int w = controls::kWidth * scale, h = controls::kHeight * scale;
    ASSERT_TRUE(waitUntil(
        [&] {
          const auto g = app().geometry();
          return g && g->width == w && g->height == h;
        },
        std::chrono::seconds(5)))
        << "the window is " << describe(app().geometry().value_or(Rect{}));
    std::optional<ShapeDiff> d;
    EXPECT_TRUE(waitUntil(
        [&] {
          d = compareShape(app(), scale);
          return d && d->exact();
        },
        std::chrono::seconds(5), milliseconds(50)))
        << "the shape does not match the skin at scale " << scale << ":"
        << (d ? d->first : std::string(" none read"));
    // The buttons' pictures follow too, at the opacity the window has now.
    long off = -1;
    std::string path;
    EXPECT_TRUE(waitUntil(
        [&] {
          const auto shot = this->shot("scale" + std::to_string(scale), false);
          if (!shot) return false;
          path = shot->path;
          const Image img = windowImage(*shot);
          off = 0;
          for (const auto& button : controls::kPictureButtons)
            off += std::max(pictureMismatch(img, button, scale, app().opacity()), 0L);
          return off == 0;
        },
        std::chrono::seconds(5), milliseconds(100)))
        << off << " device pixels of the buttons differ from their pictures at scale " << scale
        << "; " << path;
    std::string lastSeen;
    ASSERT_TRUE(input::moveTo(at(centreOf(controls::Image3).x * scale, centreOf(controls::Image3).y * scale)));
    const auto hand = waitForHand(scale, lastSeen);
    ASSERT_TRUE(hand) << "over Image3 the pointer is " << lastSeen;
    EXPECT_EQ(hand->xhot, 13 * scale);
    EXPECT_EQ(hand->yhot, 4 * scale);
    ASSERT_TRUE(input::park());
  }

  std::unique_ptr<XSettingsManager> m_settings;
};

TIMING_TEST_F(ScaleChangeTest, ShapePicturesAndPointerFollowTheDesktopsScale) {
  ASSERT_NO_FATAL_FAILURE(scaleTo(1));
  ASSERT_NO_FATAL_FAILURE(scaleTo(2));
  ASSERT_NO_FATAL_FAILURE(scaleTo(3));
  ASSERT_NO_FATAL_FAILURE(scaleTo(1));
  EXPECT_TRUE(app().running());
}

}  // namespace
}  // namespace e2e
