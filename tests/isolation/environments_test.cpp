// The program's folders are wherever the user's environment puts them: HOME, the XDG folders
// and the runtime folder with spaces, other scripts' and shells' special characters or letters
// beyond ASCII in their names, behind symbolic links, read-only, missing, unset, relative, on
// /tmp or in /dev/shm, and the session bus's address as odd as they make it. In each the program
// shows a page from the test's server and ends by its exit button with status 0, or (where the
// engine's sandbox can't be set up) ends at start with its run-time error before the engine
// starts a process; either way every one of those folders, /tmp, /var/tmp and /dev/shm list the
// same entries afterwards as before the start.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "harness/input.h"
#include "isolation.h"

namespace isolation {
namespace {

const Rgb kPage{40, 160, 90};

enum class Outcome { ShowsPages, RunTimeError };

struct EnvironmentCase {
  const char* name;
  // Shell lines run in the program's namespace just before it starts, with $A a folder of
  // this run's own (under /tmp): they make the folders and export the variables.
  const char* setup;
  Outcome outcome = Outcome::ShowsPages;
  // For a run-time error: the start of the line it prints on standard error.
  const char* message = "";
  friend void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }
};

// Every folder of the environment set to `$1`-prefixed names under $A, made (the runtime
// folder private, as its rules ask) unless the case says otherwise.
constexpr const char* kHelpers = R"sh(A=$(dirname "$HOME")
folders() {
  export HOME="$1home$2" XDG_CONFIG_HOME="$1config$2" XDG_CACHE_HOME="$1cache$2" \
    XDG_DATA_HOME="$1data$2" XDG_STATE_HOME="$1state$2" XDG_RUNTIME_DIR="$1runtime$2"
}
make() {
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" \
    "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}
# An address of the session bus for a socket path, escaped as D-Bus addresses escape.
bus_address() {
  python3 -c 'import sys, urllib.parse; print("unix:path=" + urllib.parse.quote(sys.argv[1], safe="/-_.*"))' "$1"
}
# A session bus of this run's own at $1 (the test ends it with the run), with its
# accessibility bus already up, as in a desktop session (it keeps its socket in the runtime
# folder, which is the session's, not the program's).
start_bus() {
  dbus-daemon --session --nofork --nopidfile --address="$(bus_address "$1")" >/dev/null 2>&1 &
  n=0; while [ ! -S "$1" ] && [ $n -lt 400 ]; do sleep 0.01; n=$((n + 1)); done
  export DBUS_SESSION_BUS_ADDRESS="$(bus_address "$1")"
  gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.a11y.Bus.GetAddress >/dev/null
}
)sh";

const EnvironmentCase kCases[] = {
    {"Usual", R"sh(folders "$A/usual/" ""; make)sh"},
    {"Spaces", R"sh(folders "$A/with spaces/my " " folder"; make)sh"},
    {"Unicode", R"sh(folders "$A/ünïcødé ☃/" " ñ日本"; make)sh"},
    {"ShellCharacters",
     R"sh(folders "$A/it's \"a\" \$HOME & (b); #1 *?[x] \`c\` ~d/" " %u %%"; make)sh"},
    {"Symlinks",
     R"sh(folders "$A/real/" ""; make
mkdir -p "$A/links"
for v in HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_RUNTIME_DIR; do
  eval "ln -s \"\$$v\" \"$A/links/$v\"; export $v=\"$A/links/$v\""
done)sh"},
    {"TrailingAndDoubleSlashes",
     R"sh(folders "$A/slashes//" "/"; make; export XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR//")sh"},
    {"ReadOnlyButTheRuntimeFolder",
     R"sh(folders "$A/read-only/" ""; make
for d in "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"; do
  mount --bind -o ro "$d" "$d"
done)sh"},
    {"ReadOnlyRuntimeFolder",
     R"sh(folders "$A/read-only-runtime/" ""; make; mount --bind -o ro "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR")sh"},
    {"RuntimeFolderOfAnotherUser",
     R"sh(folders "$A/others/" ""; make; chown 65534 "$XDG_RUNTIME_DIR")sh"},
    {"Missing", R"sh(folders "$A/missing/never-made-" "")sh"},
    {"XdgUnset",
     R"sh(export HOME="$A/only-home"; mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_RUNTIME_DIR)sh"},
    {"Relative", R"sh(mkdir -p "$A/relative"; cd "$A/relative"; folders "" ""; make)sh"},
    {"OnTmp", R"sh(folders "/tmp/env-tmp-" ""; make)sh"},
    {"UnderDevShm", R"sh(folders "/dev/shm/env-shm-" ""; make)sh"},
    {"RuntimeFolderTooDeepForASocket",
     R"sh(folders "$A/deep/" ""
export XDG_RUNTIME_DIR="$A/deep/a-runtime-folder-so-deep-that/the-engine's-socket-paths/would-not-fit-in-a-socket-address"
make)sh"},
    {"SessionBusInAFolderWithSpaces",
     R"sh(folders "$A/bus with spaces/" " ünï"; make; start_bus "$XDG_RUNTIME_DIR/bus")sh"},
    {"SessionBusOfAnEndedSession",
     R"sh(folders "$A/ended/" ""; make; export DBUS_SESSION_BUS_ADDRESS="unix:path=$A/ended/gone/bus")sh"},
    {"SessionBusAbstract",
     R"sh(folders "$A/abstract/" ""; make; export DBUS_SESSION_BUS_ADDRESS="unix:abstract=/tmp/dbus-gone,guid=0123456789abcdef0123456789abcdef")sh"},
    // A file where the engine's sandbox expects a folder: the paths it binds below it can't be
    // followed, which start-up finds out and says.
    {"HomeIsAFile", R"sh(folders "$A/home-file/" ""; make; rmdir "$HOME"; : >"$HOME")sh",
     Outcome::RunTimeError,
     "vitrel: run-time error: Web pages can't be shown safely on this machine: the web "
     "process's sandbox can't be set up (exit status 1: bwrap: Can't find source path "},
    {"CacheIsAFile",
     R"sh(folders "$A/cache-file/" ""; make; rmdir "$XDG_CACHE_HOME"; : >"$XDG_CACHE_HOME")sh",
     Outcome::RunTimeError,
     "vitrel: run-time error: Web pages can't be shown safely on this machine: the web "
     "process's sandbox can't be set up (exit status 1: bwrap: Can't find source path "},
    // A comma can't stand unescaped in an address, and the engine reads the escaped path as a
    // folder's name: its sandbox can't be set up, which start-up finds out and says.
    {"SessionBusInAFolderWithAComma",
     R"sh(folders "$A/comma/" ""; make; mkdir -p "$A/comma/a,b"; start_bus "$A/comma/a,b/bus")sh",
     Outcome::RunTimeError,
     "vitrel: run-time error: Web pages can't be shown safely on this machine: the D-Bus proxy "
     "(/usr/bin/xdg-dbus-proxy) does not start in the sandbox (exit status 1: bwrap: Can't find "
     "source path "},
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class EnvironmentTest : public IsolatedAppTest,
                        public ::testing::WithParamInterface<EnvironmentCase> {
 protected:
  void expectNothingLeft() {
    const std::string before = m_isolation->foldersBefore();
    const std::string after = m_isolation->foldersAfter();
    std::cout << "[isolation] folders before the start:\n" << before << std::flush;
    ASSERT_FALSE(before.empty()) << "no listing before the start";
    ASSERT_FALSE(after.empty()) << "no listing after the end";
    const auto b = linesOf(before), a = linesOf(after);
    const std::set<std::string> was(b.begin(), b.end()), is(a.begin(), a.end());
    for (const auto& l : a)
      if (was.count(l) == 0) ADD_FAILURE() << "left: " << l;
    for (const auto& l : b)
      if (is.count(l) == 0) ADD_FAILURE() << "removed: " << l;
  }
};

TEST_P(EnvironmentTest, ShowsPagesOrSaysWhyAndLeavesNothing) {
  const EnvironmentCase& c = GetParam();
  std::string why;
  if (!canIsolate(&why)) GTEST_SKIP() << why;
  m_server.route("/page", e2e::pages::fixed(colourPage("Page", kPage)));
  LaunchOptions o;
  o.privateShm = true;
  o.listFolders = true;
  o.setup = std::string(kHelpers) + c.setup;
  m_isolation = std::make_unique<Isolation>(o);
  m_app = std::make_unique<e2e::VitrelApp>();
  ASSERT_TRUE(m_app->waitUntilShown(std::chrono::seconds(30))) << m_app->stderrTail();

  if (c.outcome == Outcome::ShowsPages) {
    const auto g = m_app->geometry();
    ASSERT_TRUE(g);
    ASSERT_EQ(g->width, e2e::controls::kWidth) << "not the browser's window:\n"
                                               << m_app->stderrTail();
    ASSERT_TRUE(waitFadeDone());
    go(m_server.url("/page"));
    EXPECT_TRUE(waitForPage(kPage, std::string("page-") + c.name)) << m_app->stderrTail();
    ASSERT_TRUE(e2e::input::moveTo(at(e2e::centreOf(e2e::controls::Image6))));
    ASSERT_TRUE(e2e::input::click(1));
  } else {
    expectRunTimeErrorAndTakeIt(c.message);
    if (HasFatalFailure()) return;
  }
  const auto status = m_app->waitExit(std::chrono::seconds(10));
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->exited) << status->describe() << "\n" << m_app->stderrTail();
  EXPECT_EQ(status->code, c.outcome == Outcome::ShowsPages ? 0 : 1) << status->describe();
  if (c.outcome == Outcome::RunTimeError) {
    EXPECT_EQ(m_server.count("/page"), 0);
  }
  // Never the engine's own abort.
  EXPECT_EQ(m_app->stderrText().find("ERROR **"), std::string::npos) << m_app->stderrTail();
  expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Environments, EnvironmentTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace isolation
