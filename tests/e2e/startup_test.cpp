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

}  // namespace
}  // namespace e2e
