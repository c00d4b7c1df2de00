// Start-up gets the engine ready before the window is first active: its network and web
// processes run while the window is still inactive, and until then nothing is asked of any
// address. Activation makes the first navigation, in the web process started for it.
//
// The session has no window manager (see CMakeLists.txt), and the test claims on the root
// window that one which gives the focus runs: so the program leaves the focus to it, nobody
// gives it, and the window stays inactive for as long as the test likes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness/fixture.h"
#include "harness/http_server.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

// _NET_SUPPORTING_WM_CHECK and a _NET_SUPPORTED that lists _NET_ACTIVE_WINDOW, on a window of
// the test's own connection, for as long as the object lives.
class FocusLeftToAWindowManager {
 public:
  FocusLeftToAWindowManager() : m_dpy(XSession::get().dpy()) {
    const Window root = DefaultRootWindow(m_dpy);
    m_check = XCreateSimpleWindow(m_dpy, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom check = XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(m_dpy, "_NET_SUPPORTED", False);
    const Atom active = XInternAtom(m_dpy, "_NET_ACTIVE_WINDOW", False);
    for (const Window w : {m_check, root}) {
      XChangeProperty(m_dpy, w, check, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&m_check), 1);
    }
    XChangeProperty(m_dpy, root, supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&active), 1);
    XSync(m_dpy, False);
  }
  ~FocusLeftToAWindowManager() {
    const Window root = DefaultRootWindow(m_dpy);
    XDeleteProperty(m_dpy, root, XInternAtom(m_dpy, "_NET_SUPPORTED", False));
    XDeleteProperty(m_dpy, root, XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False));
    XDestroyWindow(m_dpy, m_check);
    XSync(m_dpy, False);
  }
  FocusLeftToAWindowManager(const FocusLeftToAWindowManager&) = delete;
  FocusLeftToAWindowManager& operator=(const FocusLeftToAWindowManager&) = delete;

 private:
  Display* m_dpy;
  Window m_check = 0;
};

// The processes below `root`, by pid, with their names as /proc gives them (15 characters).
std::map<pid_t, std::string> processesBelow(pid_t root) {
  std::map<pid_t, std::string> found;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    std::error_code ec;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child = 0; children >> child;) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::getline(comm, found[child]);
        todo.push_back(child);
      }
    }
  }
  return found;
}

std::vector<pid_t> named(const std::map<pid_t, std::string>& processes, const std::string& name) {
  std::vector<pid_t> pids;
  for (const auto& [pid, comm] : processes)
    if (comm == name) pids.push_back(pid);
  return pids;
}

constexpr const char* kWebProcess = "WebKitWebProces";
constexpr const char* kNetworkProcess = "WebKitNetworkPr";

class StartupTest : public AppTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(XSession::get().hasWindowManager()) << "this test needs the desktop \"none\"";
    m_server.route("/first", pages::fixed(pages::coloured("First", "rgb(40,160,60)", "F")));
    m_claim = std::make_unique<FocusLeftToAWindowManager>();
    m_app = std::make_unique<VitrelApp>(std::vector<std::string>{m_server.url("/first")});
    ASSERT_TRUE(m_app->waitUntilShown()) << m_app->stderrTail();
  }
  void TearDown() override {
    AppTest::TearDown();
    m_claim.reset();
  }

  bool focused() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(XSession::get().dpy(), &focus, &revert);
    return focus == m_app->window();
  }

  HttpServer m_server;
  std::unique_ptr<FocusLeftToAWindowManager> m_claim;
};

TEST_F(StartupTest, EngineProcessesRunBeforeActivationAndNothingIsRequestedUntilIt) {
  // The processes start once the window is up; the window stays inactive meanwhile.
  std::map<pid_t, std::string> processes;
  const bool started = waitUntil(
      [&] {
        processes = processesBelow(m_app->pid());
        return !named(processes, kNetworkProcess).empty() && !named(processes, kWebProcess).empty();
      },
      std::chrono::seconds(30));
  ASSERT_TRUE(started) << "the engine's processes did not start before activation\n"
                       << m_app->stderrTail();
  const std::vector<pid_t> early = named(processes, kWebProcess);
  ASSERT_EQ(early.size(), 1u);
  ASSERT_FALSE(focused()) << "the window took the focus, so the test proves nothing";
  // Long enough for a request the program would make of its own to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(m_server.log().empty()) << "asked for before activation:\n"
                                      << m_server.describeLog();
  EXPECT_FALSE(focused());

  XSetInputFocus(XSession::get().dpy(), m_app->window(), RevertToParent, CurrentTime);
  XSync(XSession::get().dpy(), False);
  ASSERT_TRUE(waitForPage(Rgb{40, 160, 60}, "first-page")) << m_server.describeLog();
  EXPECT_EQ(m_server.count("/first"), 1) << m_server.describeLog();
  // The first navigation went to the process that was waiting for it, not to a new one.
  EXPECT_EQ(named(processesBelow(m_app->pid()), kWebProcess), early);
}

// The launcher's startup id (a desktop's "launch" feedback) reaches the window manager on the
// program's window group, as GDK gives it, and none of the engine's processes, which would
// otherwise complete the launch for a window of their own.
TEST(StartupNotificationTest, TheLaunchersIdGoesToTheWindowGroupAndNotToTheEngine) {
  const std::string id = "vitrel-test-launch_TIME1234";
  VitrelApp app({}, {"DESKTOP_STARTUP_ID=" + id});
  ASSERT_TRUE(app.waitUntilShown()) << app.stderrTail();
  const auto leader = windowProperty(app.window(), "WM_CLIENT_LEADER");
  ASSERT_TRUE(leader) << "the window names no group leader";
  EXPECT_EQ(utf8Property(*leader, "_NET_STARTUP_ID"), id);

  std::map<pid_t, std::string> processes;
  ASSERT_TRUE(waitUntil(
      [&] {
        processes = processesBelow(app.pid());
        return !named(processes, kNetworkProcess).empty() && !named(processes, kWebProcess).empty();
      },
      std::chrono::seconds(30)))
      << app.stderrTail();
  for (const auto& [pid, name] : processes) {
    for (const std::string& variable : environmentOf(pid))
      EXPECT_NE(variable.rfind("DESKTOP_STARTUP_ID=", 0), 0u) << name << " (" << pid << ") has it";
  }
}

// A window manager that starts while the program's window is on its way to the screen: it takes
// the screen's redirect, so the window's map requests come to it, and loses them for as long as
// it is starting up. Then it maps what asks to be mapped; one that announces itself does so with
// ICCCM's MANAGER message. Its own connection, so that the requests don't pile up on the tests'
// shared one.
class LateWindowManager {
 public:
  enum class FirstRequest { Lost, KeptIconic };

  explicit LateWindowManager(FirstRequest first) : m_first(first) {
    m_dpy = XOpenDisplay(XSession::get().display().c_str());
    if (m_dpy == nullptr) return;
    const Window root = DefaultRootWindow(m_dpy);
    // Refused (BadAccess) while another client has it; what this client holds tells.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(m_dpy, root, SubstructureRedirectMask);
    XSync(m_dpy, False);
    XSetErrorHandler(previous);
    XWindowAttributes attributes{};
    m_redirected = XGetWindowAttributes(m_dpy, root, &attributes) != 0 &&
                   (attributes.your_event_mask & SubstructureRedirectMask) != 0;
    m_owner = XCreateSimpleWindow(m_dpy, root, -10, -10, 1, 1, 0, 0, 0);
    XSync(m_dpy, False);
  }
  ~LateWindowManager() {
    if (m_dpy != nullptr) XCloseDisplay(m_dpy);
  }
  LateWindowManager(const LateWindowManager&) = delete;
  LateWindowManager& operator=(const LateWindowManager&) = delete;

  bool ok() const { return m_dpy != nullptr && m_redirected; }

  // Handles the requests that came in; true once `window` has asked at least once.
  bool pump(Window window) {
    XSync(m_dpy, False);
    while (XPending(m_dpy) > 0) {
      XEvent e;
      XNextEvent(m_dpy, &e);
      if (e.type != MapRequest) continue;
      const Window w = e.xmaprequest.window;
      if (w != window) {
        XMapWindow(m_dpy, w);
        continue;
      }
      ++m_requests;
      if (m_started) {
        XMapWindow(m_dpy, w);
      } else if (m_first == FirstRequest::KeptIconic && m_requests == 1) {
        // What a manager does for a window that starts iconic: it keeps it unmapped, and says
        // so on the window.
        const long state[2] = {3 /* IconicState */, 0};
        const Atom wmState = XInternAtom(m_dpy, "WM_STATE", False);
        XChangeProperty(m_dpy, w, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
      }
    }
    XSync(m_dpy, False);
    return m_requests > 0;
  }

  // Started up: requests are served from now on, and the manager says so when `announce`.
  void finishStarting(bool announce) {
    m_started = true;
    if (!announce) return;
    const Window root = DefaultRootWindow(m_dpy);
    const Atom selection = XInternAtom(m_dpy, "WM_S0", False);
    XSetSelectionOwner(m_dpy, selection, m_owner, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root;
    e.xclient.message_type = XInternAtom(m_dpy, "MANAGER", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = static_cast<long>(selection);
    e.xclient.data.l[2] = static_cast<long>(m_owner);
    XSendEvent(m_dpy, root, False, StructureNotifyMask, &e);
    XSync(m_dpy, False);
  }

  int requests() const { return m_requests; }

 private:
  Display* m_dpy = nullptr;
  bool m_redirected = false;
  FirstRequest m_first;
  Window m_owner = 0;
  bool m_started = false;
  int m_requests = 0;
};

struct LateManagerCase {
  const char* name;
  LateWindowManager::FirstRequest first;
  bool announces;  // with the MANAGER message once started
  bool shown;      // the window is mapped once the manager has started
  friend void PrintTo(const LateManagerCase& c, std::ostream* os) { *os << c.name; }
};

class LateWindowManagerTest : public ::testing::TestWithParam<LateManagerCase> {};

TEST_P(LateWindowManagerTest, TheWindowAsksAgainUnlessTheManagerKeepsIt) {
  ASSERT_FALSE(XSession::get().hasWindowManager()) << "this test needs the desktop \"none\"";
  LateWindowManager manager(GetParam().first);
  ASSERT_TRUE(manager.ok()) << "the test could not take the screen's redirect";
  VitrelApp app;
  const XWindow window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.stderrTail();
  ASSERT_TRUE(waitUntil([&] { return manager.pump(window); }, std::chrono::seconds(30)))
      << "the window never asked to be mapped\n"
      << app.stderrTail();
  // Starting up, for longer than the window waits before it asks again.
  const auto starting = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  while (std::chrono::steady_clock::now() < starting) {
    manager.pump(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(app.viewable());
  const int before = manager.requests();

  manager.finishStarting(GetParam().announces);
  const bool shown = waitUntil(
      [&] {
        manager.pump(window);
        return app.viewable();
      },
      std::chrono::seconds(GetParam().shown ? 10 : 2));
  EXPECT_EQ(shown, GetParam().shown) << "map requests: " << manager.requests() << "\n"
                                     << app.stderrTail();
  if (!GetParam().shown) {
    EXPECT_EQ(manager.requests(), 1) << "asked again for a window the manager keeps";
  } else {
    EXPECT_GT(before, 1) << "lost requests were not asked again while the manager started";
  }
  EXPECT_TRUE(app.running()) << app.stderrTail();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateWindowManagerTest,
    ::testing::Values(
        LateManagerCase{"LostThenAnnounced", LateWindowManager::FirstRequest::Lost, true, true},
        LateManagerCase{"LostNeverAnnounced", LateWindowManager::FirstRequest::Lost, false, true},
        LateManagerCase{"KeptIconic", LateWindowManager::FirstRequest::KeptIconic, true, false}),
    [](const ::testing::TestParamInfo<LateManagerCase>& row) { return row.param.name; });

}  // namespace
}  // namespace e2e
