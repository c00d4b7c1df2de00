// The window floating over the user's work, on the desktops people use (ctest runs this binary
// once per desktop, $VITREL_E2E_DESKTOP): kept above a window raised later, letting clicks
// through to a window of the test's own below it but for the logo, the two ways back (a click on
// the logo, Ctrl+Shift+D from anywhere, also with Num Lock lit), the notice when another
// program holds that key, the outline placed at the screen's corner and the fade's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "harness/fixture.h"
#include "harness/http_server.h"
#include "harness/other_window.h"
#include "harness/xsettings.h"

// Xlib last: its macros (None, Bool, Status) clash with gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

std::string here() { return desktopName(XSession::get().desktop()); }

bool hasState(XWindow w, const char* state) {
  Display* dpy = XSession::get().dpy();
  const auto states = atomListProperty(w, "_NET_WM_STATE");
  return std::count(states.begin(), states.end(), XInternAtom(dpy, state, False)) > 0;
}

// Index in the window manager's bottom-to-top stacking list; -1 when not listed.
int stackingIndex(XWindow w) {
  const auto list = windowListProperty(rootWindow(), "_NET_CLIENT_LIST_STACKING");
  const auto it = std::find(list.begin(), list.end(), w);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The window's input shape as the X server holds it, in device pixels.
std::vector<Rect> inputRects(const VitrelApp& a) {
  return a.inputShapeRects().value_or(std::vector<Rect>{});
}

// The skin's rows above the panel's top edge: the word logo's.
constexpr int kPanelTop = 33;

// The logo's pixels (the skin's opaque pixels above the panel's top edge), at `scale` device
// pixels a pixel, against the rectangles: empty when they cover exactly those pixels.
std::string gripMismatch(const std::vector<Rect>& rects, int scale) {
  static std::vector<bool> logo;
  if (logo.empty()) {
    std::vector<bool> opaque;
    const auto skin = resource("skin.gif", &opaque);
    if (!skin) return "skin picture not found";
    logo.assign(opaque.begin(), opaque.begin() + controls::kWidth * kPanelTop);
  }
  const ShapeDiff d = compareShape(rects, logo, controls::kWidth, kPanelTop, scale);
  if (d.exact()) return {};
  std::ostringstream s;
  s << d.rects << " rectangles: " << d.outside << " device pixels below the logo, " << d.cut
    << " logo pixels left out, " << d.extra << " others taken in; first:" << d.first;
  return s.str();
}

// A point of the logo's lettering: the middle of an input rectangle in row 20.
std::optional<Point> gripPoint(const VitrelApp& a) {
  for (const Rect& r : inputRects(a))
    if (r.y <= 20 && r.y + r.height > 20 && r.x >= 21 && r.width >= 3)
      return Point{r.x + r.width / 2, 20};
  return std::nullopt;
}

// A window of the test's own covering the screen, on a connection of its own so that its
// events are its own: where the clicks that pass through land.
class WindowBelow {
 public:
  WindowBelow() {
    m_dpy = XOpenDisplay(XSession::get().display().c_str());
    if (m_dpy == nullptr) return;
    const int screen = DefaultScreen(m_dpy);
    m_window = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0,
                                   static_cast<unsigned>(DisplayWidth(m_dpy, screen)),
                                   static_cast<unsigned>(DisplayHeight(m_dpy, screen)), 0,
                                   BlackPixel(m_dpy, screen), BlackPixel(m_dpy, screen));
    XStoreName(m_dpy, m_window, "the user's work");
    XClassHint hint{const_cast<char*>("work"), const_cast<char*>("Work")};
    XSetClassHint(m_dpy, m_window, &hint);
    XSelectInput(m_dpy, m_window, ButtonPressMask | KeyPressMask);
    XMapWindow(m_dpy, m_window);
    XSync(m_dpy, False);
  }
  ~WindowBelow() {
    if (m_dpy == nullptr) return;
    XDestroyWindow(m_dpy, m_window);
    XCloseDisplay(m_dpy);
  }
  WindowBelow(const WindowBelow&) = delete;
  WindowBelow& operator=(const WindowBelow&) = delete;

  bool ok() const { return m_dpy != nullptr; }
  XWindow id() const { return m_window; }
  bool viewable() {
    XWindowAttributes a;
    return XGetWindowAttributes(m_dpy, m_window, &a) != 0 && a.map_state == IsViewable;
  }
  // The root positions of the presses that arrived since the last call.
  std::vector<Point> presses() {
    std::vector<Point> out;
    XSync(m_dpy, False);
    while (XPending(m_dpy) > 0) {
      XEvent e;
      XNextEvent(m_dpy, &e);
      if (e.type == ButtonPress) out.push_back({e.xbutton.x_root, e.xbutton.y_root});
      if (e.type == KeyPress) ++m_keys;
    }
    return out;
  }
  // Key presses that arrived so far.
  int keys() {
    presses();
    return m_keys;
  }

 private:
  Display* m_dpy = nullptr;
  Window m_window = 0;
  int m_keys = 0;
};

// Another program holding Ctrl+Shift+D on the root while Num Lock is lit, as a desktop's own
// shortcut may: one of the combinations the program needs is taken, and the key pressed
// without Num Lock still reaches the focused window.
class KeyHeldElsewhere {
 public:
  KeyHeldElsewhere() {
    m_dpy = XOpenDisplay(XSession::get().display().c_str());
    if (m_dpy == nullptr) return;
    m_code = XKeysymToKeycode(m_dpy, XK_d);
    XGrabKey(m_dpy, m_code, ControlMask | ShiftMask | Mod2Mask, DefaultRootWindow(m_dpy), False,
             GrabModeAsync, GrabModeAsync);
    XSync(m_dpy, False);
  }
  ~KeyHeldElsewhere() {
    if (m_dpy != nullptr) XCloseDisplay(m_dpy);
  }
  KeyHeldElsewhere(const KeyHeldElsewhere&) = delete;
  KeyHeldElsewhere& operator=(const KeyHeldElsewhere&) = delete;
  bool ok() const { return m_dpy != nullptr; }
  int pressesSeen() {
    XSync(m_dpy, False);
    while (XPending(m_dpy) > 0) {
      XEvent e;
      XNextEvent(m_dpy, &e);
      if (e.type == KeyPress && e.xkey.keycode == m_code) ++m_presses;
    }
    return m_presses;
  }

 private:
  Display* m_dpy = nullptr;
  unsigned m_code = 0;
  int m_presses = 0;
};

// Mutter keeps every window whole on the screen, whoever placed it: there the transparent
// margin stays on the screen and the outline comes to lie that far from the edge.
bool keepsWindowsWholeOnScreen() {
  const Desktop d = XSession::get().desktop();
  return d == Desktop::Mutter || d == Desktop::Wayland;
}

// Where the window's left (top) edge is when its outline's edge is asked at `outlineEdge`, the
// outline starting `margin` pixels into the window, the window `size` wide (high) on a screen
// of `screen`.
int expectedEdge(int outlineEdge, int margin, int size, int screen) {
  const int asked = outlineEdge - margin;
  if (!keepsWindowsWholeOnScreen()) return asked;
  return std::clamp(asked, 0, screen - size);
}

// The screen as the X server has it (under Wayland the compositor's, whatever the session
// asked for).
Point screenSize() {
  Display* dpy = XSession::get().dpy();
  return {DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
}

bool numLockOn() {
  Display* dpy = XSession::get().dpy();
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return (mask & Mod2Mask) != 0;
}

// A page that tells the server about each click it gets.
std::string clickPage() {
  return "<!doctype html><html><head><title>Clicks</title><style>html,body{margin:0;height:100%;"
         "background:#30c050}</style></head><body onmousedown=\"fetch('/clicked?'+Date.now())\">"
         "</body></html>";
}

class FloatingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XSession::get().healthy()) << here() << ": the desktop's programs ended";
    input::park();
    m_server.route("/page", pages::fixed(clickPage()));
    m_server.route("/clicked", pages::fixed("ok"));
  }
  void TearDown() override {
    if (HasFailure() && m_app) {
      if (auto s = screenshot("at-failure")) std::cout << "[e2e] failure screenshot " << s->path << "\n";
      std::cout << "[e2e] program stderr (tail):\n" << m_app->stderrTail() << std::endl;
    }
    m_app.reset();
  }

  void start(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.push_back(m_server.url("/page"));
    m_app = std::make_unique<VitrelApp>(args, env);
    ASSERT_TRUE(m_app->waitUntilShown()) << m_app->stderrTail();
    ASSERT_TRUE(m_server.waitForRequests("/page", 1, milliseconds(20000)));
  }
  VitrelApp& app() { return *m_app; }
  Point at(Point c) { return m_app->toScreen(c.x, c.y); }

  bool clickThroughOn() { return gripMismatch(inputRects(app()), 1).empty(); }
  bool waitClickThrough(bool on) {
    return waitUntil([&] { return clickThroughOn() == on; }, milliseconds(5000));
  }
  // A click on the middle of the page: true when the page got it.
  bool clickReachesPage() {
    const int before = m_server.count("/clicked");
    // Some time for a page that only now takes clicks again to have its first frame.
    return input::moveTo(at({500, 400})) && input::click(1) &&
           m_server.waitForRequests("/clicked", before + 1, milliseconds(5000));
  }

  HttpServer m_server;
  std::unique_ptr<VitrelApp> m_app;
};

TEST_F(FloatingTest, KeptAboveAWindowRaisedLaterAndCtrlShiftTTogglesIt) {
  if (!XSession::get().hasWindowManager()) GTEST_SKIP() << "no window manager keeps it above";
  start({"--on-top"});
  const XWindow w = app().window();
  ASSERT_TRUE(waitUntil([&] { return hasState(w, "_NET_WM_STATE_ABOVE"); }, milliseconds(5000)))
      << "no _NET_WM_STATE_ABOVE";
  OtherWindow other;
  const auto raiseOther = [&] {
    requestActivation(other.id());
    XRaiseWindow(XSession::get().dpy(), other.id());
    XSync(XSession::get().dpy(), False);
  };
  // The key pressed in the program's window, once the window manager has made it active.
  const auto toggleInTheWindow = [&] {
    requestActivation(w);
    return waitUntil([&] { return activeWindow() == w; }, milliseconds(5000)) &&
           input::key("ctrl+shift+t");
  };
  raiseOther();
  EXPECT_TRUE(waitUntil([&] { return stackingIndex(other.id()) >= 0; }, milliseconds(5000)));
  EXPECT_FALSE(waitUntil([&] { return stackingIndex(other.id()) > stackingIndex(w); },
                         milliseconds(1000)))
      << "the raised window went above";

  ASSERT_TRUE(toggleInTheWindow());
  EXPECT_TRUE(waitUntil([&] { return !hasState(w, "_NET_WM_STATE_ABOVE"); }, milliseconds(5000)))
      << "still above after Ctrl+Shift+T";
  raiseOther();
  EXPECT_TRUE(waitUntil([&] { return stackingIndex(other.id()) > stackingIndex(w); },
                        milliseconds(5000)))
      << "no longer kept above, yet the raised window stays below";

  ASSERT_TRUE(toggleInTheWindow());
  EXPECT_TRUE(waitUntil([&] { return hasState(w, "_NET_WM_STATE_ABOVE"); }, milliseconds(5000)))
      << "not above again after the second Ctrl+Shift+T";
  EXPECT_TRUE(waitUntil([&] { return stackingIndex(w) > stackingIndex(other.id()); },
                        milliseconds(5000)));
  std::cout << "[e2e] " << here() << ": kept above, stacking " << stackingIndex(other.id())
            << " < " << stackingIndex(w) << std::endl;
}

TEST_F(FloatingTest, AllWorkspacesMakesItSticky) {
  if (!XSession::get().hasWindowManager()) GTEST_SKIP() << "no window manager";
  start({"--all-workspaces"});
  // The state, or (openbox) the desktop that stands for all of them.
  const auto onAll = [&] {
    const auto desktop = cardinalProperty(app().window(), "_NET_WM_DESKTOP");
    return hasState(app().window(), "_NET_WM_STATE_STICKY") ||
           (desktop && (*desktop & 0xffffffffUL) == 0xffffffffUL);
  };
  EXPECT_TRUE(waitUntil(onAll, milliseconds(5000)))
      << "neither _NET_WM_STATE_STICKY nor _NET_WM_DESKTOP 0xffffffff";
}

TEST_F(FloatingTest, ClicksPassThroughButTheLogoAndBothWaysBackWork) {
  start({"--on-top", "--click-through"});
  const XWindow w = app().window();
  ASSERT_TRUE(waitClickThrough(true)) << gripMismatch(inputRects(app()), 1);
  WindowBelow below;
  ASSERT_TRUE(below.ok());
  ASSERT_TRUE(waitUntil([&] { return below.viewable(); }, milliseconds(5000)));
  if (XSession::get().hasWindowManager()) {
    EXPECT_TRUE(waitUntil([&] { return stackingIndex(below.id()) >= 0 &&
                                       stackingIndex(below.id()) < stackingIndex(w); },
                          milliseconds(5000)))
        << "the program's window is not above the test's";
  }
  below.presses();

  // A click on the page lands in the window below, at the clicked spot.
  const Point spot = at({500, 400});
  ASSERT_TRUE(input::moveTo(spot));
  ASSERT_TRUE(input::click(1));
  std::vector<Point> got;
  EXPECT_TRUE(waitUntil([&] {
    for (const Point& p : below.presses()) got.push_back(p);
    return !got.empty();
  }, milliseconds(5000))) << "the window below got no press";
  if (!got.empty()) {
    EXPECT_EQ(got.front(), spot);
  }
  // So does the wheel (button 4, a notch up).
  got.clear();
  ASSERT_TRUE(input::click(4));
  EXPECT_TRUE(waitUntil([&] {
    for (const Point& p : below.presses()) got.push_back(p);
    return !got.empty();
  }, milliseconds(5000))) << "the window below got no wheel";
  EXPECT_EQ(m_server.count("/clicked"), 0) << "the page got the click";
  // Typing goes where the click went: the program takes no focus meanwhile.
  if (XSession::get().hasWindowManager()) {
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == below.id(); }, milliseconds(5000)))
        << "the clicked window did not get the focus";
  }
  ASSERT_TRUE(input::type("k"));
  EXPECT_TRUE(waitUntil([&] { return below.keys() > 0; }, milliseconds(5000)))
      << "the typing did not reach the clicked window";

  // Way back 1: Ctrl+Shift+D while the window below has the focus.
  requestActivation(below.id());
  ASSERT_TRUE(input::key("ctrl+shift+d"));
  EXPECT_TRUE(waitClickThrough(false)) << "still letting clicks through after Ctrl+Shift+D";
  EXPECT_TRUE(clickReachesPage()) << "a click on the page did not reach it";
  EXPECT_TRUE(below.presses().empty()) << "the window below still gets the page's clicks";

  // On again from the window's own key, then back with Num Lock lit.
  requestActivation(w);
  ASSERT_TRUE(waitUntil([&] { return activeWindow() == w || !XSession::get().hasWindowManager(); },
                        milliseconds(5000)));
  ASSERT_TRUE(input::key("ctrl+shift+d"));
  ASSERT_TRUE(waitClickThrough(true)) << "Ctrl+Shift+D did not turn it on";
  requestActivation(below.id());
  ASSERT_TRUE(input::xdotool({"key", "Num_Lock"}));
  ASSERT_TRUE(waitUntil(numLockOn, milliseconds(2000))) << "Num Lock did not light";
  ASSERT_TRUE(input::xdotool({"key", "ctrl+shift+d"}));
  EXPECT_TRUE(waitClickThrough(false)) << "Ctrl+Shift+D with Num Lock lit did not end it";
  ASSERT_TRUE(input::xdotool({"key", "Num_Lock"}));
  EXPECT_TRUE(clickReachesPage());

  // Way back 2: a click on the logo.
  requestActivation(w);
  ASSERT_TRUE(waitUntil([&] { return activeWindow() == w || !XSession::get().hasWindowManager(); },
                        milliseconds(5000)));
  ASSERT_TRUE(input::key("ctrl+shift+d"));
  ASSERT_TRUE(waitClickThrough(true));
  const auto grip = gripPoint(app());
  ASSERT_TRUE(grip) << "no logo in the input shape";
  ASSERT_TRUE(input::moveTo(at(*grip)));
  ASSERT_TRUE(input::click(1));
  EXPECT_TRUE(waitClickThrough(false)) << "the click on the logo did not end it";
  EXPECT_TRUE(clickReachesPage());
  EXPECT_TRUE(below.presses().empty());
  // The key is let go of with the mode: the window below gets it now.
  requestActivation(below.id());
  if (XSession::get().hasWindowManager()) {
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == below.id(); }, milliseconds(5000)));
  }
  ASSERT_TRUE(input::key("ctrl+shift+d"));
  EXPECT_FALSE(waitClickThrough(true)) << "the key was still the program's";
}

TEST_F(FloatingTest, AKeyHeldByAnotherProgramLeavesTheGripAndSaysSo) {
  KeyHeldElsewhere holder;
  ASSERT_TRUE(holder.ok());
  start({"--on-top"});
  // Turned on in the window, once the page shows: the notice has its few seconds on a screen
  // that shows it.
  requestActivation(app().window());
  ASSERT_TRUE(waitUntil([&] { return activeWindow() == app().window() ||
                                     !XSession::get().hasWindowManager(); },
                        milliseconds(5000)));
  ASSERT_TRUE(input::key("ctrl+shift+d"));
  ASSERT_TRUE(waitClickThrough(true));
  if (XSession::get().screenshots()) {
    // The notice: a dark strip over the bottom of the green page.
    std::optional<Shot> last;
    const auto g = app().geometry();
    ASSERT_TRUE(g);
    EXPECT_TRUE(waitUntil([&] {
      last = screenshot("key-taken", false);
      return last && last->image.shareNear({g->x + 300, g->y + 684, 400, 12}, {0, 0, 0}, 70) > 0.5;
    }, milliseconds(8000), milliseconds(150)))
        << "no notice over the page; " << (last ? last->path : "");
    if (last) std::cout << "[e2e] notice: " << last->path << std::endl;
  }
  // The key stays the other program's; the logo still brings the window back.
  ASSERT_TRUE(input::xdotool({"key", "Num_Lock"}));
  ASSERT_TRUE(waitUntil(numLockOn, milliseconds(2000))) << "Num Lock did not light";
  ASSERT_TRUE(input::xdotool({"key", "ctrl+shift+d"}));
  EXPECT_TRUE(waitUntil([&] { return holder.pressesSeen() > 0; }, milliseconds(5000)));
  ASSERT_TRUE(input::xdotool({"key", "Num_Lock"}));
  EXPECT_TRUE(clickThroughOn());
  const auto grip = gripPoint(app());
  ASSERT_TRUE(grip);
  ASSERT_TRUE(input::moveTo(at(*grip)));
  ASSERT_TRUE(input::click(1));
  EXPECT_TRUE(waitClickThrough(false));
  EXPECT_TRUE(clickReachesPage());
}

TEST_F(FloatingTest, OutlineSitsInTheBottomRightCornerAndTheFadeEndsAtTheOpacityAsked) {
  start({"--geometry=-0-0", "--opacity=155"});
  const auto g = app().geometry();
  ASSERT_TRUE(g);
  const Point screen = screenSize();
  // The outline's right and bottom edges are the skin's column 986 and row 738.
  EXPECT_EQ(g->x, expectedEdge(screen.x, 987, 1000, screen.x)) << describe(*g);
  EXPECT_EQ(g->y, expectedEdge(screen.y, 739, 750, screen.y)) << describe(*g);
  std::cout << "[e2e] " << here() << ": -0-0 puts the window at " << describe(*g) << std::endl;
  EXPECT_TRUE(steadyAt(app(), 155, milliseconds(600))) << "opacity " << app().opacity();
}

TEST_F(FloatingTest, OpacityAskedAtTheTopEndsTheFadeOpaque) {
  start({"--geometry=+0-0", "--opacity=255"});
  const auto g = app().geometry();
  ASSERT_TRUE(g);
  const Point screen = screenSize();
  EXPECT_EQ(g->x, expectedEdge(0, 8, 1000, screen.x)) << describe(*g);
  EXPECT_EQ(g->y, expectedEdge(screen.y, 739, 750, screen.y)) << describe(*g);
  EXPECT_TRUE(steadyAt(app(), 255, milliseconds(600))) << "opacity " << app().opacity();
}

class FloatingScaleTest : public FloatingTest, public ::testing::WithParamInterface<int> {};

// In device pixels: the logo's as the input shape, and the screen's corner for the outline's
// (at 3 that corner is no whole number of the window's logical pixels away from the screen's).
TEST_P(FloatingScaleTest, TheGripIsTheLogosDevicePixelsAndTheOutlineMeetsTheCorner) {
  const int s = GetParam();
  start({"--click-through", "--geometry=-0-0"}, {"GDK_SCALE=" + std::to_string(s)});
  std::string mismatch;
  EXPECT_TRUE(waitUntil([&] {
    mismatch = gripMismatch(inputRects(app()), s);
    return mismatch.empty();
  }, milliseconds(5000))) << "at scale " << s << ": " << mismatch;
  const auto g = app().geometry();
  ASSERT_TRUE(g);
  const Point screen = screenSize();
  std::cout << "[e2e] " << here() << ": -0-0 at scale " << s << " puts the window at "
            << describe(*g) << " on " << describe(screen) << std::endl;
  // XWayland's screen is the compositor's, smaller than the window at 2 and 3.
  if (1000 * s > screen.x || 750 * s > screen.y) return;
  EXPECT_EQ(g->x, expectedEdge(screen.x, 987 * s, 1000 * s, screen.x)) << describe(*g);
  EXPECT_EQ(g->y, expectedEdge(screen.y, 739 * s, 750 * s, screen.y)) << describe(*g);
}

// The desktop's scale changed while clicks pass through: the grip follows in device pixels.
TEST_F(FloatingTest, ScaleChangeKeepsTheGripOnTheLogo) {
  XSettingsManager settings;
  settings.set({{"Gdk/WindowScalingFactor", 1}});
  start({"--click-through", "--geometry=+0+0"});
  for (const int s : {1, 2, 3, 1}) {
    SCOPED_TRACE("scale " + std::to_string(s));
    settings.set({{"Gdk/WindowScalingFactor", s}});
    ASSERT_TRUE(waitUntil([&] {
      const auto g = app().geometry();
      return g && g->width == controls::kWidth * s;
    }, milliseconds(5000))) << describe(app().geometry().value_or(Rect{}));
    std::string mismatch;
    EXPECT_TRUE(waitUntil([&] {
      mismatch = gripMismatch(inputRects(app()), s);
      return mismatch.empty();
    }, milliseconds(5000))) << mismatch;
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, FloatingScaleTest, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return "Scale" + std::to_string(i.param);
                         });

}  // namespace
}  // namespace e2e

// Two binaries: the scales want a screen with room for the window at 3 (3000 x 2250) with the
// outline in a corner, where screenshots of the rest would take too long on some desktops.
int main(int argc, char** argv) {
#ifdef VITREL_FLOATING_SCALES
  ::testing::GTEST_FLAG(filter) = "Scales/*:*ScaleChange*";
#else
  ::testing::GTEST_FLAG(filter) = "-Scales/*:*ScaleChange*";
#endif
  ::testing::InitGoogleTest(&argc, argv);
#ifdef VITREL_FLOATING_SCALES
  e2e::addXSession(e2e::XSession::Options{3200, 2400});
#else
  e2e::addXSession();
#endif
  return RUN_ALL_TESTS();
}
