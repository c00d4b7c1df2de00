#include "isolation.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "harness/app.h"
#include "harness/controls.h"
#include "harness/input.h"
#include "harness/poll.h"
#include "harness/process.h"
#include "harness/x_properties.h"
#include "harness/x_session.h"
#include "system/process_table.h"

// Xlib last: its macros clash with gtest.
#include <X11/Xlib.h>

#ifndef ISOLATE_SCRIPT
#define ISOLATE_SCRIPT "isolate.sh"
#endif
#ifndef ISOLATION_WORK_DIR
#define ISOLATION_WORK_DIR "."
#endif

namespace isolation {

namespace fs = std::filesystem;
using e2e::shellQuoted;

namespace {

// Gives what the shell command wrote on standard output. The exit status is dropped and a failed
// popen gives an empty string, so a caller that needs to know about success must have the command
// print something, as canIsolate does with its "echo ok".
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // Empty lines are dropped, so an empty text gives no entries instead of one empty name.
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

// "path|mtime" lines, as isolate.sh records them.
std::map<std::string, std::string> stamps(const std::string& text) {
  std::map<std::string, std::string> out;
  for (const auto& l : lines(text)) {
    // Split at the last bar: a path may contain one itself, a time stamp does not. "/a|b|12.5"
    // gives the path "/a|b" and the stamp "12.5". A line without a bar is ignored.
    const auto bar = l.rfind('|');
    if (bar != std::string::npos) out[l.substr(0, bar)] = l.substr(bar + 1);
  }
  return out;
}

// Entries the launcher's prelude made before the program started, with their time stamps.
std::map<std::string, std::string> preludeMade(const std::string& probe) {
  // The keys are the paths as find printed them, and listTree looks them up by the iterator's own
  // path, so both sides must spell the folders the same way.
  return stamps(e2e::readFile(probe + "/existing.txt"));
}

// find's %T@ ("seconds.fraction") against the file's modification time now.
bool unchangedSince(const fs::path& p, const std::string& stamp) {
  struct stat st {};
  // lstat, so that a symbolic link is judged by its own time and not by its target's.
  if (::lstat(p.c_str(), &st) != 0) return false;
  const auto dot = stamp.find('.');
  const std::string seconds = stamp.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : stamp.substr(dot + 1);
  // Brings the fraction to exactly nine digits, that is nanoseconds: "5" becomes 500000000, and
  // digits beyond the ninth are cut off.
  fraction = (fraction + "000000000").substr(0, 9);
  return seconds == std::to_string(static_cast<long>(st.st_mtim.tv_sec)) &&
         std::stol(fraction) == st.st_mtim.tv_nsec;
}

// Appends a line for each entry below dir that is neither in skip nor unchanged since the prelude.
// Paths in skip are relative to dir, while the keys of existing are full paths. Links to folders
// are listed but not entered, and a folder that can't be opened adds nothing.
void listTree(const fs::path& dir, const std::string& label, const std::set<std::string>& skip,
              std::vector<std::string>& out,
              const std::map<std::string, std::string>& existing = {}) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), dir, ec).string();
    // A kept path is left out with everything below it.
    if (skip.count(rel) != 0) {
      it.disable_recursion_pending();
      continue;
    }
    // A folder that only leads to a kept mount point was made by isolate.sh.
    bool leadsToKept = false;
    // With "a/b" in skip, the folder "a" is not reported, but the walk still goes into it, so a
    // new "a/c" is. Comparing with the slash included keeps "a" from matching a kept "ab/c".
    for (const auto& k : skip)
      if (k.compare(0, rel.size() + 1, rel + "/") == 0) leadsToKept = true;
    if (leadsToKept) continue;
    const auto made = existing.find(it->path().string());
    if (made != existing.end()) {
      // A folder's stamp moves with its entries; only a changed file is the program's doing.
      if (it->is_directory(ec) || unchangedSince(it->path(), made->second)) continue;
      out.push_back("changed " + label + "/" + rel);
      continue;
    }
    out.push_back("created " + label + "/" + rel);
  }
}

}  // namespace

bool canIsolate(std::string* why) {
  // why is written only when the answer is no.
  if (::geteuid() != 0) {
    *why = "needs root for a private mount namespace (unshare, mount)";
    return false;
  }
  // Tries a real mount namespace, since being root is not enough where a container forbids
  // unshare. "ok" is printed only if the command succeeded.
  if (run("unshare --mount --propagation private true 2>&1 && echo ok").find("ok") ==
      std::string::npos) {
    *why = "unshare --mount does not work here";
    return false;
  }
  return true;
}

Isolation::Isolation(const LaunchOptions& options) {
  // Taken before VITREL_EXE is changed below, so the launcher can't be given its own path as the
  // program to run.
  const std::string real = e2e::vitrelPath();
  fs::create_directories(ISOLATION_WORK_DIR);
  // mkdtemp replaces the X's in this very string, which is why it must be writable and is only
  // afterwards copied to m_probe.
  std::string templ = std::string(ISOLATION_WORK_DIR) + "/probe-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_probe = templ;

  std::string args = "--probe " + shellQuoted(m_probe);
  if (options.privateShm) args += " --private-shm";
  if (options.engineRefusesSandbox) args += " --engine-refuses-sandbox";
  if (options.brokenBwrap) args += " --broken-bwrap";
  if (options.brokenDBusProxy) args += " --broken-dbus-proxy";
  for (const auto& name : options.unset) args += " --unset " + shellQuoted(name);
  if (!options.setup.empty()) {
    // Handed over as a file, so a setup of several lines with quotes of its own needs no further
    // escaping.
    e2e::writeFile(m_probe + "/setup.sh", options.setup + "\n");
    args += " --setup " + shellQuoted(m_probe + "/setup.sh");
  }
  if (options.listFolders) args += " --list " + shellQuoted(m_probe + "/folders");
  const std::string launcher = m_probe + "/launch.sh";
  // With set -e a prelude whose command fails ends the launch before the program starts. PROBE is
  // there for the listing below.
  std::string script = "#!/bin/sh\nset -e\nPROBE=" + shellQuoted(m_probe) + "\n";
  // The entry is quoted as a whole, so a value with spaces stays one argument of export.
  for (const auto& e : options.env) script += "export " + shellQuoted(e) + "\n";
  if (!options.prelude.empty()) {
    script += options.prelude + "\n";
    // Has to come after the prelude and before the program, to record exactly what the prelude
    // made. The "|| true" is needed under set -e, because find fails when one of the folders is
    // missing or its variable is unset.
    script +=
        "find \"$HOME\" \"$XDG_CONFIG_HOME\" \"$XDG_CACHE_HOME\" \"$XDG_DATA_HOME\" "
        "\"$XDG_STATE_HOME\" \"$XDG_RUNTIME_DIR\" -mindepth 1 -printf '%p|%T@\\n' "
        ">\"$PROBE/existing.txt\" 2>/dev/null || true\n";
  }
  // exec puts isolate.sh in this shell's place under the same process id, so no extra shell stands
  // between the harness and it.
  script +=
      "exec " + shellQuoted(ISOLATE_SCRIPT) + " " + args + " -- " + shellQuoted(real) + " \"$@\"\n";
  e2e::writeFile(launcher, script);
  fs::permissions(launcher, fs::perms::owner_all);

  // Changing the environment is the last step: if anything above throws, the destructor won't run,
  // and there is nothing to put back. m_hadExe tells a variable that was empty from one that was
  // unset.
  if (const char* prev = std::getenv("VITREL_EXE")) {
    m_hadExe = true;
    m_previousExe = prev;
  }
  ::setenv("VITREL_EXE", launcher.c_str(), 1);
}

// Puts back the value the constructor found, so Isolations that overlap must end in the reverse
// order of their making. A non-empty VITREL_E2E_KEEP leaves the probe folder for a look
// afterwards.
Isolation::~Isolation() {
  if (m_hadExe)
    ::setenv("VITREL_EXE", m_previousExe.c_str(), 1);
  else
    ::unsetenv("VITREL_EXE");
  if (e2e::envOr("VITREL_E2E_KEEP", "").empty()) e2e::removeTree(m_probe);
}

// Looks in two ways: the trees show entries that are still there, the folders' time stamps show
// those made and removed again. An empty result means neither found anything.
std::vector<std::string> Isolation::writes(const std::string& appDir) const {
  std::vector<std::string> out;
  const auto before = stamps(e2e::readFile(m_probe + "/before.txt"));

  const auto existing = preludeMade(m_probe);
  for (const char* sub : {"home", "config", "cache", "data", "state"})
    listTree(fs::path(appDir) / sub, sub, {}, out, existing);
  for (const auto& e : runtimeEntries(appDir)) out.push_back("created runtime/" + e);

  // The names must be relative to the listed folder, as listTree compares them with relative
  // paths.
  const auto kept = [&](const char* list) {
    std::set<std::string> names;
    for (const auto& l : lines(e2e::readFile(m_probe + "/" + list))) names.insert(l);
    return names;
  };
  listTree(fs::path(m_probe) / "tmp", "/tmp", kept("tmp-kept.txt"), out);
  listTree(fs::path(m_probe) / "vartmp", "/var/tmp", kept("vartmp-kept.txt"), out);
  listTree(fs::path(m_probe) / "pwhome", "passwd-home", {}, out);

  // A folder whose time stamp moved had an entry created (or removed) in it, even when
  // nothing is left to see.
  std::string statArgs;
  // Appended piece by piece: GCC 12 at -O3 misreads " " + std::string&& (an insert at the
  // front) as an overlapping copy and warns under -Wrestrict.
  for (const auto& [path, stamp] : before) {
    statArgs += ' ';
    statArgs += shellQuoted(path);
  }
  // The stamps are compared as text, so before.txt has to hold the same %y format. stat prints no
  // line for a path that is gone, which is how the loop below finds removed folders.
  const auto after = stamps(run("stat -c '%n|%y'" + statArgs + " 2>/dev/null"));
  for (const auto& [path, stamp] : before) {
    if (path == m_probe + "/shm") continue;  // looked at by shmEntries
    const auto it = after.find(path);
    if (it == after.end())
      out.push_back("removed " + path);
    else if (it->second != stamp)
      out.push_back("changed " + path + " (an entry was made or removed in it)");
  }
  return out;
}

std::vector<std::string> Isolation::runtimeEntries(const std::string& appDir) const {
  std::vector<std::string> found;
  // Skipping "dconf/user" also leaves out the folder "dconf" that leads to it, but anything else
  // inside that folder is still reported.
  listTree(fs::path(appDir) / "runtime", "runtime", {"dconf/user"}, found, preludeMade(m_probe));
  std::vector<std::string> out;
  const std::string prefix = "created runtime/";
  for (const auto& f : found) {
    // "created runtime/bus" becomes "bus"; a line that starts otherwise is kept whole.
    const std::string rel = f.compare(0, prefix.size(), prefix) == 0 ? f.substr(prefix.size()) : f;
    if (rel != "dconf") out.push_back(rel);
  }
  return out;
}

// These files carry the prefix passed with --list, so they belong to runs with listFolders set.
// EnvironmentTest takes an empty text for a listing that was not made.
std::string Isolation::foldersBefore() const { return e2e::readFile(m_probe + "/folders.before"); }
std::string Isolation::foldersAfter() const { return e2e::readFile(m_probe + "/folders.after"); }

std::vector<std::string> Isolation::shmEntries() const {
  std::vector<std::string> out;
  std::error_code ec;
  // Names of the top level only. With the error code a missing folder gives an empty list instead
  // of an exception.
  for (const auto& e : fs::directory_iterator(fs::path(m_probe) / "shm", ec))
    out.push_back(e.path().filename().string());
  return out;
}

// ---- /proc --------------------------------------------------------------------------------

std::optional<Proc> readProc(pid_t pid) {
  // The id from find stands for this one process, not merely its number, so the status can't be
  // that of a later process with a recycled number. A process that ends between the two steps
  // gives nullopt.
  const vitrel::ProcessTable table;
  const auto id = table.find(pid);
  const auto status = id ? table.status(*id) : std::nullopt;
  if (!status) return std::nullopt;
  return Proc{.pid = pid,
              .ppid = static_cast<pid_t>(status->ppid),
              .name = status->name,
              .nsDepth = status->pidNamespaceDepth,
              .seccomp = status->seccomp,
              .noNewPrivs = status->noNewPrivs};
}

std::vector<Proc> descendants(pid_t root, const std::string& prefix) {
  std::vector<Proc> out;
  for (const auto& e : vitrel::ProcessTable().descendantsOf(root)) {
    // An empty prefix matches all names. A prefix longer than the name never matches:
    // "WebKitNetworkProcess" would not find a process listed as "WebKitNetworkPr".
    if (e.name.compare(0, prefix.size(), prefix) != 0) continue;
    // A process that ended since the listing is left out.
    if (auto p = readProc(e.id.pid)) out.push_back(std::move(*p));
  }
  return out;
}

bool sameNamespace(pid_t a, pid_t b, const std::string& ns) {
  std::error_code ea, eb;
  // The link's text names the namespace's kind and number, so equal texts mean the same namespace.
  // If either can't be read the answer is false, so false alone does not prove that they differ.
  const auto la = fs::read_symlink("/proc/" + std::to_string(a) + "/ns/" + ns, ea);
  const auto lb = fs::read_symlink("/proc/" + std::to_string(b) + "/ns/" + ns, eb);
  return !ea && !eb && la == lb;
}

// ---- X ------------------------------------------------------------------------------------

int mappedTopLevels(pid_t programPid) {
  Display* dpy = e2e::XSession::get().dpy();
  XSync(dpy, False);
  int count = 0;
  for (const e2e::XWindow w : e2e::windowListProperty(e2e::rootWindow(), "_NET_CLIENT_LIST")) {
    XWindowAttributes a;
    // A window may be gone by the time it is asked about; it is passed over like one that is not
    // viewable.
    if (XGetWindowAttributes(dpy, w, &a) == 0 || a.map_state != IsViewable) continue;
    const auto pid = e2e::cardinalProperty(w, "_NET_WM_PID");
    const e2e::WmClass c = e2e::wmClass(w);
    const bool vitrelClass = c.className == "vitrel" || c.name == "vitrel";
    // Either sign is enough, so a window without a process id is still counted by its class, and
    // one with both is counted once.
    if ((pid && static_cast<pid_t>(*pid) == programPid) || vitrelClass) ++count;
  }
  return count;
}

// ---- pages --------------------------------------------------------------------------------

bool requestArrives(const HttpServer& server, const std::string& prefix,
                    std::chrono::milliseconds within) {
  return e2e::waitUntil(
      [&] {
        // The whole log is searched, so a request that came before the call counts too.
        for (const auto& e : server.log())
          if (e.request.path.rfind(prefix, 0) == 0) return true;
        return false;
      },
      within, std::chrono::milliseconds(50));
}

// Swaps the loopback address for the name localhost: the same server and port, but another host
// and so another site to a browser. A URL without that address comes back unchanged.
std::string otherSite(const std::string& url) {
  const std::string host = "127.0.0.1";
  std::string out = url;
  const auto at = out.find(host);
  if (at != std::string::npos) out.replace(at, host.size(), "localhost");
  return out;
}

// ---- the fixture --------------------------------------------------------------------------

void IsolatedAppTest::start(const LaunchOptions& options) {
  std::string why;
  // The skip returns from this function only, so a test must check IsSkipped() and
  // HasFatalFailure() after start before it uses the program.
  if (!canIsolate(&why)) GTEST_SKIP() << why;
  m_isolation = std::make_unique<Isolation>(options);
  e2e::AppTest::SetUp();
}

void IsolatedAppTest::TearDown() {
  if (HasFailure()) std::cout << "[isolation] server log: " << m_server.describeLog() << std::endl;
  e2e::AppTest::TearDown();
  // Last, because it removes the probe folder and restores VITREL_EXE, which the program's own
  // teardown should still find in place.
  m_isolation.reset();
}

double IsolatedAppTest::pageShare(const Rgb& colour, const std::string& label) {
  const auto s = shot(label, false);
  const auto area = app().toScreen(e2e::kMiddleOfThePage);
  // A failed screenshot also counts as 0, which waitForPage takes as "not yet" and tries again.
  if (!s || !area) return 0;
  // The window may be translucent, so the page's colour is first turned into the one expected on
  // the screen.
  const Rgb want = e2e::asShown(colour, app().opacity());
  return s->image.shareNear(*area, want, 8);
}

// Waits until more than nine tenths of the area have the colour. A timeout adds a non-fatal
// failure with the last share seen, so the test goes on unless it checks the result.
bool IsolatedAppTest::waitForPage(const Rgb& colour, const std::string& label,
                                  std::chrono::milliseconds limit) {
  double share = 0;
  const bool ok = e2e::waitUntil(
      [&] {
        share = pageShare(colour, label);
        return share > 0.9;
      },
      limit, std::chrono::milliseconds(150));
  if (!ok)
    ADD_FAILURE() << "the view does not show " << e2e::describe(colour) << " (seen on "
                  << static_cast<int>(share * 100) << " % of the area)";
  return ok;
}

void IsolatedAppTest::expectAliveAndAnswering(const std::string& label) {
  EXPECT_TRUE(app().running()) << "the program ended";
  EXPECT_TRUE(app().viewable()) << "the window is not mapped";
  // Gives each call a path of its own, so a request left over from an earlier call can't satisfy
  // the wait for one request below.
  static int serial = 0;
  const std::string path = "/alive-" + std::to_string(++serial);
  const Rgb colour{20, 120, 200};
  m_server.route(path, e2e::pages::fixed(colourPage("Alive", colour)));
  go(m_server.url(path));
  EXPECT_TRUE(m_server.waitForRequests(path, 1, std::chrono::seconds(20)))
      << "a GO after " << label << " reached no server";
  waitForPage(colour, label + "-alive");
}

// The assertions end this function only, so the caller has to check HasFatalFailure() before it
// waits for the program's end.
void IsolatedAppTest::expectRunTimeErrorAndTakeIt(const std::string& message) {
  // Found before the window shows, or once it has and the engine is about to be made (the
  // sandbox check runs beside the engine's load): either way the message box, which carries
  // the program's caption too, is then all that shows.
  ASSERT_TRUE(e2e::waitUntil(
      [&] { return app().stderrText().find(message) != std::string::npos; },
      std::chrono::seconds(20)))
      << "stderr:\n"
      << app().stderrTail();
  std::vector<e2e::Rect> shown;
  const bool onlyTheBox = e2e::waitUntil(
      [&] {
        // One window alone is not proof, as it could be the browser's; it must also be narrower
        // than the browser's window.
        shown = e2e::viewableTopLevels();
        return shown.size() == 1 && shown.front().width < e2e::controls::kWidth;
      },
      std::chrono::seconds(5));
  ASSERT_TRUE(onlyTheBox) << "the browser's window showed: " << shown.size()
                          << " windows on the screen, the first "
                          << (shown.empty() ? 0 : shown.front().width) << " wide";
  // The box's only button answers Enter.
  ASSERT_TRUE(e2e::input::key("Return"));
}

}  // namespace isolation
