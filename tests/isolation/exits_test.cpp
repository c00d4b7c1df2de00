// Whichever way the program ends (its window closed, the exit button, Ctrl+C, SIGTERM, SIGHUP, or
// after its web process crashed), and even while a page spins in an endless loop: none of its
// processes (web process, network process, D-Bus proxy, their bubblewrap parents) is alive a
// second later, and nothing it or the engine made is left in its home, the XDG folders, the
// runtime folder, /tmp, /var/tmp or /dev/shm. Signals end it by the same signal. And a later
// run sweeps away only the runtime folders whose owner is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "harness/input.h"
#include "isolation.h"
#include "system/process_table.h"

namespace isolation {
namespace {

namespace fs = std::filesystem;

const Rgb kSpinning{200, 40, 40};
const Rgb kErrorPage{244, 244, 244};

// Paints, tells the server, then never returns to the event loop. The synchronous request is
// done before the loop starts, so the request's arrival means the loop is running.
const char* kSpinScript = R"(<script>
window.onload = function() { requestAnimationFrame(function() { requestAnimationFrame(function() {
  setTimeout(function() {
    var x = new XMLHttpRequest(); x.open("GET", "/spinning", false); x.send();
    for (;;) {}
  }, 300);
}); }); };
</script>)";

enum class Way { Close, ExitButton, CtrlC, Sigterm, Sighup, CrashThenClose };

struct ExitCase {
  const char* name;
  Way way;
  bool noRuntimeFolder = false;  // the session has no XDG_RUNTIME_DIR: the program makes its own
  bool othersFiles = false;      // another program of the engine has its files there already
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

// What another program of the same engine keeps in the shared runtime folder while it runs: its
// sandbox's info folder and a proxy socket's file.
constexpr const char* kOthersFiles =
    R"(mkdir -p "$XDG_RUNTIME_DIR/.flatpak/webkit-1-4" "$XDG_RUNTIME_DIR/webkitgtk"
echo '{}' >"$XDG_RUNTIME_DIR/.flatpak/webkit-1-4/bwrapinfo.json"
python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$XDG_RUNTIME_DIR/webkitgtk/bus-proxy-OTHER1")";

const ExitCase kCases[] = {
    {.name = "Close", .way = Way::Close},
    {.name = "ExitButton", .way = Way::ExitButton},
    {.name = "ExitButtonWithoutRuntimeFolder", .way = Way::ExitButton, .noRuntimeFolder = true},
    {.name = "CtrlC", .way = Way::CtrlC},
    {.name = "Sigterm", .way = Way::Sigterm},
    {.name = "SigtermWithoutRuntimeFolder", .way = Way::Sigterm, .noRuntimeFolder = true},
    {.name = "Sighup", .way = Way::Sighup},
    {.name = "WebProcessCrashThenClose", .way = Way::CrashThenClose},
    {.name = "SigtermBesideAnotherProgramsFiles", .way = Way::Sigterm, .othersFiles = true},
};

// A process as seen once, with its start: a recycled id is not taken for it later.
struct Seen {
  Proc proc;
  vitrel::ProcessId id;
};

// Alive: the same process is there and not a zombie (a zombie is dead, waiting to be reaped).
bool alive(const Seen& s) {
  const auto now = vitrel::ProcessTable().stat(s.id);
  return now && now->state != 'Z' && now->state != 'X';
}

class WayOutTest : public IsolatedAppTest, public ::testing::WithParamInterface<ExitCase> {
 protected:
  // Every process below the program, printed as a tree line each.
  std::vector<Seen> recordTree(pid_t program) {
    std::vector<Seen> out;
    std::cout << "[isolation] processes of the program (" << program << "):" << std::endl;
    const vitrel::ProcessTable table;
    for (const auto& p : descendants(program, "")) {
      const auto id = table.find(p.pid);
      if (!id) continue;
      out.push_back({p, *id});
      std::cout << "[isolation]   " << p.pid << " parent " << p.ppid << " " << p.name << std::endl;
    }
    return out;
  }

  static int countNamed(const std::vector<Seen>& tree, const std::string& prefix) {
    int n = 0;
    for (const auto& s : tree) n += s.proc.name.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

TEST_P(WayOutTest, NoProcessOutlivesTheProgramAndNothingIsLeft) {
  const ExitCase& c = GetParam();
  m_server.route("/spin", e2e::pages::fixed(colourPage("Spin", kSpinning, kSpinScript)));
  m_server.route("/spinning", raw(204, "text/plain", ""));
  LaunchOptions o;
  o.privateShm = true;
  o.unset = {"GSETTINGS_BACKEND"};
  if (c.noRuntimeFolder) o.unset.push_back("XDG_RUNTIME_DIR");
  if (c.othersFiles) o.prelude = kOthersFiles;
  start(o);
  if (IsSkipped() || HasFatalFailure()) return;
  const pid_t program = windowPid(app().window());
  ASSERT_GT(program, 0);

  go(m_server.url("/spin"));
  ASSERT_TRUE(waitForPage(kSpinning, "spin"));
  ASSERT_TRUE(m_server.waitForRequests("/spinning", 1, std::chrono::seconds(20)))
      << "the page never started its loop";

  if (c.way == Way::CrashThenClose) {
    const auto web = descendants(program, std::string(vitrel::kWebProcessName));
    ASSERT_FALSE(web.empty());
    for (const auto& p : web) ::kill(p.pid, SIGKILL);
    ASSERT_TRUE(waitForPage(kErrorPage, "crashed"));
  }

  const auto tree = recordTree(program);
  // The engine's whole family is there to be ended (a crashed web process is not).
  EXPECT_EQ(countNamed(tree, "WebKitNetworkPr"), 1);
  EXPECT_GE(countNamed(tree, "xdg-dbus-proxy"), 1);
  if (c.way != Way::CrashThenClose) {
    EXPECT_GE(countNamed(tree, std::string(vitrel::kWebProcessName)), 1);
    EXPECT_GE(countNamed(tree, "bwrap"), 4) << "two bubblewrap processes each for the web "
                                               "process and the proxy";
  }

  const auto asked = e2e::Clock::now();
  switch (c.way) {
    case Way::Close:
    case Way::CrashThenClose:
      // A double-click on the bare skin closes the window.
      ASSERT_TRUE(e2e::input::moveTo(at(12, 400)));
      ASSERT_TRUE(e2e::input::doubleClick(80));
      break;
    case Way::ExitButton:
      ASSERT_TRUE(e2e::input::moveTo(at(e2e::centreOf(e2e::controls::Image6))));
      ASSERT_TRUE(e2e::input::click(1));
      break;
    case Way::CtrlC:
      // What a terminal sends: the signal to the whole foreground process group.
      ASSERT_EQ(::kill(-::getpgid(program), SIGINT), 0);
      break;
    case Way::Sigterm:
      ASSERT_EQ(::kill(program, SIGTERM), 0);
      break;
    case Way::Sighup:
      // What the terminal's end sends.
      ASSERT_EQ(::kill(program, SIGHUP), 0);
      break;
  }
  const auto status = app().waitExit(std::chrono::seconds(10));
  ASSERT_TRUE(status) << "still running";
  const auto ended = e2e::Clock::now();
  std::cout << "[isolation] ended " << status->describe() << " "
            << std::chrono::duration_cast<std::chrono::milliseconds>(ended - asked).count()
            << " ms after it was asked to" << std::endl;
  switch (c.way) {
    case Way::CtrlC:
      EXPECT_FALSE(status->exited);
      EXPECT_EQ(status->code, SIGINT) << status->describe();
      break;
    case Way::Sigterm:
      EXPECT_FALSE(status->exited);
      EXPECT_EQ(status->code, SIGTERM) << status->describe();
      break;
    case Way::Sighup:
      EXPECT_FALSE(status->exited);
      EXPECT_EQ(status->code, SIGHUP) << status->describe();
      break;
    default:
      EXPECT_TRUE(status->success()) << status->describe();
  }

  // A second after the end, none of them is alive.
  std::vector<Seen> left;
  const bool gone = e2e::waitUntil(
      [&] {
        left.clear();
        for (const auto& s : tree)
          if (alive(s)) left.push_back(s);
        return left.empty();
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(1) -
                                                            (e2e::Clock::now() - ended)));
  EXPECT_TRUE(gone);
  for (const auto& s : left)
    ADD_FAILURE() << "still alive a second after the end: " << s.proc.pid << " " << s.proc.name;
  // Any left alive would be ended with the test; the files are looked at once they can't move.
  for (const auto& s : left) ::kill(s.proc.pid, SIGKILL);

  for (const auto& w : m_isolation->writes(app().homeDir())) ADD_FAILURE() << "left: " << w;
  for (const auto& e : m_isolation->shmEntries()) ADD_FAILURE() << "left in /dev/shm: " << e;
  if (c.othersFiles) {
    const fs::path runtime = fs::path(app().homeDir()) / "runtime";
    EXPECT_TRUE(fs::exists(runtime / ".flatpak/webkit-1-4/bwrapinfo.json"))
        << "another program's sandbox folder was removed";
    EXPECT_TRUE(fs::exists(runtime / "webkitgtk/bus-proxy-OTHER1"))
        << "another program's socket was removed";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, WayOutTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the sweep of runtime folders left by killed runs ---------------------------------------

class StaleRuntimeFolderTest : public IsolatedAppTest {};

// A folder that stands for a run still going on holds its lock, whatever process id its name
// gives (the owner may live in another PID namespace sharing /dev/shm); one whose lock is free
// was left by a run that can't come back, even when its name gives a live process id.
TEST_F(StaleRuntimeFolderTest, OnlyFoldersWhoseOwnerIsGoneAreSwept) {
  std::string why;
  if (!canIsolate(&why)) GTEST_SKIP() << why;
  LaunchOptions o;
  o.privateShm = true;
  o.unset = {"GSETTINGS_BACKEND", "XDG_RUNTIME_DIR"};
  m_isolation = std::make_unique<Isolation>(o);
  const fs::path shm = fs::path(m_isolation->probe()) / "shm";
  fs::create_directories(shm);
  // Process id 1 is alive in every namespace; 2^22 - 1 is above any kernel's default limit.
  const fs::path locked = shm / "vitrel-runtime-4194303-Locked";
  const fs::path unlockedLivePid = shm / "vitrel-runtime-1-Stale1";
  const fs::path unlockedDeadPid = shm / "vitrel-runtime-4194303-Stale2";
  const fs::path other = shm / "someone-else-1-Kept";
  for (const auto& d : {locked, unlockedLivePid, unlockedDeadPid, other}) {
    fs::create_directories(d);
    e2e::writeFile((d / "bus").string(), "x");
  }
  // A killed run's stand-ins for the user's folders link to the user's own: the links go, what
  // they lead to stays.
  const fs::path staleStandIns = shm / "vitrel-home-4194303-Stale3";
  const fs::path usersOwn = fs::path(m_isolation->probe()) / "users-config";
  fs::create_directories(usersOwn / "gtk-3.0");
  e2e::writeFile((usersOwn / "gtk-3.0" / "bookmarks").string(), "file:///srv\n");
  fs::create_directories(staleStandIns / "config");
  fs::create_directory_symlink(usersOwn / "gtk-3.0", staleStandIns / "config" / "gtk-3.0");
  const int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  e2e::AppTest::SetUp();
  if (HasFatalFailure()) {
    ::close(fd);
    return;
  }
  EXPECT_TRUE(fs::exists(locked / "bus")) << "a live run's folder was swept";
  EXPECT_FALSE(fs::exists(unlockedLivePid)) << "a folder without an owner was kept";
  EXPECT_FALSE(fs::exists(unlockedDeadPid)) << "a folder without an owner was kept";
  EXPECT_TRUE(fs::exists(other / "bus")) << "a folder of another program was swept";
  EXPECT_FALSE(fs::exists(fs::symlink_status(staleStandIns)))
      << "a folder without an owner was kept";
  EXPECT_EQ(e2e::readFile((usersOwn / "gtk-3.0" / "bookmarks").string()), "file:///srv\n")
      << "the sweep followed a link into the user's own folder";
  // The run's own folder, beside them.
  int own = 0;
  for (const auto& e : m_isolation->shmEntries())
    own += e.rfind("vitrel-runtime-", 0) == 0 && e.find("Locked") == std::string::npos ? 1 : 0;
  EXPECT_EQ(own, 1);
  int standIns = 0;
  for (const auto& e : m_isolation->shmEntries()) standIns += e.rfind("vitrel-home-", 0) == 0;
  EXPECT_EQ(standIns, 1);
  ::close(fd);
}

}  // namespace
}  // namespace isolation
