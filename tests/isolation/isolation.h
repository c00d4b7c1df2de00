#pragma once
// The isolation tests: the program started through isolate.sh in a private mount namespace, so
// that every file it creates or changes under its fresh home, the XDG folders, /tmp, /var/tmp
// and the account's home is found afterwards; what the program's processes are (the web
// process and its sandbox); and the pages the tests serve.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/fixture.h"
#include "harness/http_server.h"
#include "system/process_table.h"

namespace isolation {

using e2e::HttpServer;
using e2e::Rgb;

// How isolate.sh starts the program.
struct LaunchOptions {
  bool privateShm = false;
  bool engineRefusesSandbox = false;
  bool brokenBwrap = false;
  bool brokenDBusProxy = false;    // the engine's D-Bus proxy fails, outside any container
  std::vector<std::string> unset;  // variables dropped from the program's environment
  std::vector<std::string> env;    // NAME=value added to it
  // Shell commands run before the program, in its environment, with $PROBE set: what they make
  // under the program's folders (recorded in $PROBE/existing.txt by the launcher) is not
  // counted as the program's.
  std::string prelude;
  // Shell lines run inside the program's private namespace just before it starts (after its
  // fresh /tmp and /dev/shm are in place), exporting what the program gets: see isolate.sh.
  std::string setup;
  // The entries of the program's folders and the shared temporary folders, listed before the
  // program starts and after it ends (Isolation::foldersBefore, foldersAfter).
  bool listFolders = false;
};

// A fresh probe folder and a launcher script for it; VITREL_EXE points at the launcher while
// the object lives.
class Isolation {
 public:
  explicit Isolation(const LaunchOptions& options);
  ~Isolation();
  Isolation(const Isolation&) = delete;
  Isolation& operator=(const Isolation&) = delete;

  const std::string& probe() const { return m_probe; }
  // Everything the program left behind: one line per created, changed or removed entry under
  // the fresh folders of `appDir` (home, config, cache, data, state), the private /tmp,
  // /var/tmp and passwd home, and (with privateShm) /dev/shm.
  std::vector<std::string> writes(const std::string& appDir) const;
  // Entries of the private /dev/shm.
  std::vector<std::string> shmEntries() const;
  // Entries left in the program's runtime folder (`appDir`/runtime) but the one file every dconf
  // reader of the login shares (dconf/user), and those the prelude made.
  std::vector<std::string> runtimeEntries(const std::string& appDir) const;
  // With listFolders: the listings, "== NAME=folder" then "path type" lines; empty until made.
  std::string foldersBefore() const;
  std::string foldersAfter() const;

 private:
  std::string m_probe;
  std::string m_previousExe;
  bool m_hadExe = false;
};

// Root is needed for the private mount namespace; the tests skip without it.
bool canIsolate(std::string* why);

// What /proc tells about a process, read through the program's process table.
struct Proc {
  pid_t pid = 0;
  pid_t ppid = 0;
  std::string name;
  int nsDepth = 0;  // entries of NSpid
  int seccomp = -1;
  bool noNewPrivs = false;
};
std::optional<Proc> readProc(pid_t pid);
// The program's descendants whose name starts with `prefix` (vitrel::kWebProcessName, "bwrap").
std::vector<Proc> descendants(pid_t root, const std::string& prefix);
// True when both processes share the namespace of kind `ns` ("mnt", "pid", "net").
bool sameNamespace(pid_t a, pid_t b, const std::string& ns);

using e2e::windowPid;

// The top-level windows of the program that are mapped, by WM_CLASS "vitrel" or by the
// program's process id (_NET_WM_PID), dialogs included.
int mappedTopLevels(pid_t programPid);

// Watches the server's log for `within`: true as soon as a request whose path starts with
// `prefix` has arrived (what a page should never have managed to ask for).
bool requestArrives(const HttpServer& server, const std::string& prefix,
                    std::chrono::milliseconds within);

using e2e::css;
using e2e::pages::colourPage;
using e2e::pages::raw;

// `url` on 127.0.0.1 under the other name of the same server, localhost: another site to the
// engine, with no second server.
std::string otherSite(const std::string& url);

// The test fixture: the program through isolate.sh, a server, and the usual helpers.
class IsolatedAppTest : public e2e::AppTest {
 protected:
  // Starts the program; the options take effect for this start.
  void start(const LaunchOptions& options = {});
  void SetUp() override {}
  void TearDown() override;

  // Screenshots until the view shows `colour` on most of its area.
  bool waitForPage(const Rgb& colour, const std::string& label,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The share of the view's area near `colour` in a fresh screenshot.
  double pageShare(const Rgb& colour, const std::string& label);
  // The program still runs, its window is mapped, and it answers: a GO to a fresh page
  // reaches the server and the page shows.
  void expectAliveAndAnswering(const std::string& label);
  // The program's run-time error at start: a message box alone, not the browser's window, and
  // `message` on standard error; then takes the box away with Enter.
  void expectRunTimeErrorAndTakeIt(const std::string& message);

  HttpServer m_server;
  std::unique_ptr<Isolation> m_isolation;
};

}  // namespace isolation
