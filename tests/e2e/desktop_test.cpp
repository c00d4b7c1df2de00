// The window on the desktops people use. ctest runs this binary once per desktop
// ($VITREL_E2E_DESKTOP, see x_session.h); the checks share one run of the program where one run
// can hold them, in the order below, so that a slow desktop costs one start-up, not ten.
//
// Under Wayland the program runs on XWayland. Synthetic input (XTEST) reaches XWayland's clients
// but not the compositor's own pointer, and a window-manager move follows that pointer only: the
// left drags there check that the program asks the compositor for the move, not that the window
// follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "harness/fade.h"
#include "harness/fixture.h"
#include "harness/opacity_watch.h"

// Xlib last: its macros (None, Bool, Status) clash with gtest.
#include <X11/Xlib.h>

namespace e2e {
namespace {

std::string here() { return desktopName(XSession::get().desktop()); }

// Client messages asking the window manager to move or resize a window (_NET_WM_MOVERESIZE).
// They go to the root window for whoever listens for its children's changes, so a connection of
// its own sees them; the tests' shared one would pile up the root's events.
class MoveRequests {
 public:
  struct Request {
    unsigned long window;
    long x, y, direction, button;
  };

  MoveRequests() {
    m_dpy = XOpenDisplay(XSession::get().display().c_str());
    if (m_dpy == nullptr) return;
    m_atom = XInternAtom(m_dpy, "_NET_WM_MOVERESIZE", False);
    XSelectInput(m_dpy, DefaultRootWindow(m_dpy), SubstructureNotifyMask);
    XSync(m_dpy, False);
  }
  ~MoveRequests() {
    if (m_dpy != nullptr) XCloseDisplay(m_dpy);
  }
  MoveRequests(const MoveRequests&) = delete;
  MoveRequests& operator=(const MoveRequests&) = delete;

  bool ok() const { return m_dpy != nullptr; }

  // The requests that arrived since the last call.
  std::vector<Request> take() {
    std::vector<Request> out;
    if (m_dpy == nullptr) return out;
    XSync(m_dpy, False);
    while (XPending(m_dpy) > 0) {
      XEvent e;
      XNextEvent(m_dpy, &e);
      if (e.type == ClientMessage && e.xclient.message_type == m_atom && e.xclient.format == 32)
        out.push_back({e.xclient.window, e.xclient.data.l[0], e.xclient.data.l[1],
                       e.xclient.data.l[2], e.xclient.data.l[3]});
    }
    return out;
  }

 private:
  Display* m_dpy = nullptr;
  Atom m_atom = 0;
};

constexpr long kMoveDirection = 8;  // _NET_WM_MOVERESIZE_MOVE
constexpr long kMoveCancel = 11;    // _NET_WM_MOVERESIZE_CANCEL

// True when the X input focus is on `w` or a window inside it.
bool focusWithin(XWindow w) {
  Display* dpy = XSession::get().dpy();
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  for (int depth = 0; focus != 0 && focus != PointerRoot && depth < 16; ++depth) {
    if (focus == w) return true;
    focus = parentOf(focus);
  }
  return false;
}

// The shape against the skin's opaque pixels: empty when they are the same pixels.
std::string shapeMismatch(const std::vector<Rect>& rects, const std::vector<bool>& opaque) {
  const ShapeDiff d = compareShape(rects, opaque, controls::kWidth, controls::kHeight);
  if (d.exact()) return {};
  std::ostringstream s;
  s << d.outside << " pixels outside the window, " << d.cut << " opaque pixels cut away, "
    << d.extra << " transparent pixels shown; first:" << d.first;
  return s.str();
}

// One run of the program for the checks below, which run in this order.
class DesktopRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    input::park();
    s_watch = std::make_unique<OpacityWatch>();
    s_app = std::make_unique<VitrelApp>();
  }
  static void TearDownTestSuite() {
    s_app.reset();
    s_watch.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(XSession::get().healthy()) << here() << ": the desktop's programs ended";
    ASSERT_TRUE(s_app && s_app->running()) << "the program ended before this check";
  }
  void TearDown() override {
    if (HasFailure() && s_app)
      std::cout << "[e2e] program stderr (tail):\n" << s_app->stderrTail() << std::endl;
  }

  VitrelApp& app() { return *s_app; }
  Point at(Point c) { return s_app->toScreen(c.x, c.y); }
  bool clickControl(const Rect& r) {
    // Two spots farther apart than the toolkit's double-click distance keep quick clicks single.
    m_flip = !m_flip;
    const Point c = m_flip ? Point{r.x + 3, r.y + 3} : Point{r.x + r.width - 4, r.y + r.height - 4};
    return input::moveTo(at(c)) && input::click(1);
  }
  bool waitOpacity(int value) {
    return waitUntil([&] { return app().opacity() == value; }, milliseconds(5000));
  }

  static std::unique_ptr<VitrelApp> s_app;
  static std::unique_ptr<OpacityWatch> s_watch;  // from before the program starts
  bool m_flip = false;
};

std::unique_ptr<VitrelApp> DesktopRun::s_app;
std::unique_ptr<OpacityWatch> DesktopRun::s_watch;

// The drag bar's plain grey as the screen showed it at opacity 125, to be held against what the
// desktop shows there once the window is gone.
struct SeeThrough {
  Point at;
  Rgb seen;
  std::string path;
};
std::optional<SeeThrough> g_seeThrough;
constexpr Rgb kBarGrey{192, 192, 192};

TEST_F(DesktopRun, FadesFrom35To245InStepsOf10) {
  ASSERT_TRUE(s_watch->connected());
  const XWindow window = app().waitForWindow();
  ASSERT_NE(window, 0u) << app().stderrTail();
  const auto samples = WatchedFade(*s_watch, window, milliseconds(500));
  std::optional<double> reached;
  for (const auto& [t, v] : samples)
    if (!reached && v == 245) reached = t;
  ASSERT_TRUE(reached) << "never reached 245";
  std::vector<std::optional<int>> values;
  std::optional<std::size_t> first;
  std::size_t first245 = 0;
  for (const auto& [t, v] : samples) {
    if (t <= *reached) first245 = values.size();
    values.push_back(v);
    if (!v) continue;
    ASSERT_TRUE(*v >= 35 && *v <= 245 && (*v - 35) % 10 == 0) << "opacity " << *v << " at " << t;
    if (!first) {
      // 35 is set before the window maps, and the watch reads the window as soon as it is made;
      // with every desktop's suite running at once, that read may come a tick or two late.
      EXPECT_LE(*v, 55) << "the first opacity seen";
      first = values.size() - 1;
    }
  }
  ASSERT_TRUE(first) << "never set";
  // From where the fade starts (over, after activation) it only climbs.
  const FadeStart start = FindFadeStart(values, *first, first245);
  EXPECT_EQ(start.fault, "");
  const double from = samples[start.index].first;
  std::set<int> seen;
  for (std::size_t i = start.index; i <= first245; ++i)
    if (values[i]) seen.insert(*values[i]);
  std::cout << "[e2e] " << here() << ": from 35 to 245 in " << *reached - from << " s, "
            << seen.size() << " of 22 steps seen" << std::endl;
  EXPECT_GE(seen.size(), 15u);
  EXPECT_GE(*reached - from, 0.9);
  EXPECT_LE(*reached - from, 2.5);
  EXPECT_EQ(app().opacityProperty(), 245) << "did not stay at 245";
}

TEST_F(DesktopRun, ShowsCentredWithTheFocus) {
  ASSERT_TRUE(app().waitUntilShown()) << app().stderrTail();
  const auto g = app().geometry();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, controls::kWidth);
  EXPECT_EQ(g->height, controls::kHeight);
  EXPECT_EQ(g->x, (XSession::kScreenWidth - controls::kWidth) / 2) << describe(*g);
  EXPECT_EQ(g->y, (XSession::kScreenHeight - controls::kHeight) / 2) << describe(*g);
  // The first activation runs as the window shows, whoever hands out the focus.
  EXPECT_TRUE(waitUntil([&] { return focusWithin(app().window()); }, milliseconds(3000)))
      << "the window never got the keyboard focus";
}

TEST_F(DesktopRun, ShapeIsTheSkinsOpaquePixels) {
  std::vector<bool> opaque;
  const auto skin = resource("skin.gif", &opaque);
  ASSERT_TRUE(skin) << "skin picture not found";
  ASSERT_EQ(skin->width(), controls::kWidth);
  ASSERT_EQ(skin->height(), controls::kHeight);
  ASSERT_TRUE(app().boundingShaped()) << "the window has no bounding shape";
  const auto rects = app().shapeRects();
  ASSERT_TRUE(rects) << "XShapeGetRectangles failed";
  EXPECT_EQ(shapeMismatch(*rects, opaque), "");
}

TEST_F(DesktopRun, OpacityButtonsStepBy10Between125And255) {
  ASSERT_TRUE(steadyAt(app(), 245, milliseconds(200))) << "opacity " << app().opacity();
  for (int expected = 235; expected >= 125; expected -= 10) {
    ASSERT_TRUE(clickControl(controls::Image7));
    ASSERT_TRUE(waitOpacity(expected))
        << "expected " << expected << ", opacity " << app().opacity();
  }
  ASSERT_TRUE(clickControl(controls::Image7));
  EXPECT_FALSE(waitUntil([&] { return app().opacity() != 125; }, milliseconds(400)))
      << "went below 125: " << app().opacity();

  // Where no compositor applies the opacity the window stays opaque; where one does, the check
  // waits for the desktop behind to show (SeeThroughAt125...).
  if (XSession::get().screenshots()) {
    input::park();
    const Point p = at({500, 52});
    const auto s = screenshot("opacity-125");
    ASSERT_TRUE(s);
    g_seeThrough = SeeThrough{p, s->image.at(p.x, p.y), s->path};
    if (!XSession::get().composites()) {
      EXPECT_LE(distance(g_seeThrough->seen, kBarGrey), 3)
          << "without a compositor the bar looks " << describe(g_seeThrough->seen) << "; "
          << s->path;
    }
  }

  for (int expected = 135; expected <= 255; expected += 10) {
    ASSERT_TRUE(clickControl(controls::Image8));
    ASSERT_TRUE(waitOpacity(expected))
        << "expected " << expected << ", opacity " << app().opacity();
  }
  ASSERT_TRUE(clickControl(controls::Image8));
  EXPECT_FALSE(waitUntil([&] { return app().opacity() != 255; }, milliseconds(400)))
      << "went above 255: " << app().opacity();
}

struct DragCase {
  const char* name;
  Point start;  // client coordinates
  int button;
  Point vector;  // the pointer's way; the window follows it when the drag moves it
  bool moves;
};

// The right button first: a move left behind by a left drag would spoil the rest.
const DragCase kDrags[] = {
    {.name = "bar, right button",
     .start = {500, 52},
     .button = 3,
     .vector = {60, 40},
     .moves = false},
    {.name = "bare skin, right button",
     .start = {12, 400},
     .button = 3,
     .vector = {60, 40},
     .moves = false},
    {.name = "bar, left button",
     .start = {500, 52},
     .button = 1,
     .vector = {60, 40},
     .moves = true},
    {.name = "bare skin, left button",
     .start = {12, 400},
     .button = 1,
     .vector = {-60, -40},
     .moves = true},
};

TEST_F(DesktopRun, LeftDragsMoveTheWindowRightDragsDoNot) {
  const bool followsXTest = XSession::get().xtestDrivesWindowManager();
  MoveRequests requests;
  ASSERT_TRUE(requests.ok());
  for (const auto& c : kDrags) {
    SCOPED_TRACE(c.name);
    const auto before = app().geometry();
    ASSERT_TRUE(before);
    const Point from = at(c.start);
    const Point to{from.x + c.vector.x, from.y + c.vector.y};
    const Rect expected{before->x + c.vector.x, before->y + c.vector.y, before->width,
                        before->height};
    requests.take();
    bool followed = false;
    ASSERT_TRUE(input::drag(from, to, c.button, [&] {
      if (!c.moves || !followsXTest) return;
      // A window manager's move follows the motions that come after its grab began, and on a
      // busy machine all of the drag's may have come before it; a hand is never quite still.
      followed = waitUntil(
          [&] {
            if (app().geometry() == expected) return true;
            return input::moveTo({to.x + 1, to.y}) && input::moveTo(to) &&
                   waitUntil([&] { return app().geometry() == expected; }, milliseconds(50));
          },
          milliseconds(3000));
    }));
    if (!c.moves) {
      EXPECT_FALSE(waitUntil([&] { return !(app().geometry() == before); }, milliseconds(500)))
          << "moved to " << describe(*app().geometry()) << " from " << describe(*before);
      for (const auto& r : requests.take())
        EXPECT_NE(r.direction, kMoveDirection) << "asked the window manager for a move";
    } else if (followsXTest) {
      EXPECT_TRUE(followed) << "window at " << describe(*app().geometry()) << ", expected "
                            << describe(expected) << " while dragging";
      EXPECT_FALSE(waitUntil([&] { return !(app().geometry() == expected); }, milliseconds(300)))
          << "moved on after the release to " << describe(*app().geometry());
    } else {
      // The compositor takes over the move on its own pointer, which XTEST does not reach.
      // The toolkit cancels the move on the release, which the compositor may not see itself;
      // the previous drag's cancel may still come in first.
      std::vector<MoveRequests::Request> got;
      const auto isMove = [](const MoveRequests::Request& r) {
        return r.direction == kMoveDirection;
      };
      EXPECT_TRUE(waitUntil(
          [&] {
            for (const auto& r : requests.take()) got.push_back(r);
            return std::any_of(got.begin(), got.end(), isMove);
          },
          milliseconds(2000)))
          << "the program asked the compositor for no move";
      const auto move = std::find_if(got.begin(), got.end(), isMove);
      ASSERT_NE(move, got.end());
      EXPECT_EQ(move->window, app().window());
      EXPECT_EQ(move->button, 1);
      for (const auto& r : got) EXPECT_TRUE(isMove(r) || r.direction == kMoveCancel) << r.direction;
      EXPECT_EQ(std::count_if(got.begin(), got.end(), isMove), 1);
      std::cout << "[e2e] " << here() << ": " << c.name << " asked for a move; the window is at "
                << describe(*app().geometry()) << std::endl;
    }
  }
}

TEST_F(DesktopRun, DoubleClickOnTheBarKeepsItOpen) {
  ASSERT_TRUE(input::moveTo(at({500, 52})));
  ASSERT_TRUE(input::doubleClick(80));
  EXPECT_FALSE(app().waitExit(milliseconds(1500)))
      << "ended with " << app().waitExit(milliseconds(0))->describe();
  EXPECT_TRUE(app().viewable());
}

TEST_F(DesktopRun, ExitButtonEndsTheProgramWithStatus0) {
  ASSERT_TRUE(input::moveTo(at(centreOf(controls::Image6))));
  ASSERT_TRUE(input::click(1));
  const auto st = app().waitExit(milliseconds(5000));
  ASSERT_TRUE(st) << "still running 5 s after the click on the exit button";
  EXPECT_TRUE(st->success()) << st->describe();
}

TEST(DesktopAfterRun, SeeThroughAt125BlendsTheBarWithTheDesktopBehind) {
  if (!XSession::get().screenshots()) GTEST_SKIP() << here() << " shows no screen to read";
  if (!XSession::get().composites()) GTEST_SKIP() << "no compositor: checked opaque above";
  ASSERT_TRUE(g_seeThrough) << "no screenshot at opacity 125";
  // The desktop's own background may be anything (mutter paints one of its own); once the
  // window is gone and the screen holds still, it is what was behind the bar.
  std::optional<Rgb> behind, last;
  waitUntil(
      [&] {
        const auto s = screenshot("behind", false);
        if (!s) return false;
        const Rgb now = s->image.at(g_seeThrough->at.x, g_seeThrough->at.y);
        if (last && *last == now) behind = now;
        last = now;
        return behind.has_value();
      },
      milliseconds(5000), milliseconds(100));
  ASSERT_TRUE(behind) << "the screen did not hold still";
  const Rgb want = blend(kBarGrey, *behind, 125);
  EXPECT_LE(distance(g_seeThrough->seen, want), 8)
      << "the bar at opacity 125 looks " << describe(g_seeThrough->seen) << " over "
      << describe(*behind) << ", expected " << describe(want) << "; " << g_seeThrough->path;
}

// Closing ends the run, so the double-click on the bare skin has a run of its own.
using DesktopClose = AppTest;

TEST_F(DesktopClose, DoubleClickOnTheBareSkinClosesTheWindow) {
  ASSERT_TRUE(input::moveTo(at({12, 400})));
  ASSERT_TRUE(input::doubleClick(80));
  const auto st = app().waitExit(milliseconds(10000));
  ASSERT_TRUE(st) << "still running 10 s after the double-click";
  EXPECT_TRUE(st->success()) << st->describe();
}

}  // namespace
}  // namespace e2e
