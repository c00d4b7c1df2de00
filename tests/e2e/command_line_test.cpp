// The program's command line, run for real: what it prints and returns without a window, and
// the first page it shows with an address.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "harness/fixture.h"
#include "harness/http_server.h"

namespace e2e {
namespace {

// The two colours differ clearly from each other and from white, so a blank page or the other
// test's page can't pass for the one awaited.
const Rgb kColourA{200, 40, 40};
const Rgb kColourFile{40, 160, 60};

// Any window of the program's class on the session's screen (the tests run one at a time).
bool vitrelWindowShown() {
  // Goes through all descendants of the root, not just its direct children, because a window
  // manager may put a program's window inside a frame of its own. Either half of the class is
  // enough for a match.
  for (XWindow w : descendantsOf(rootWindow())) {
    const WmClass c = wmClass(w);
    if (c.name == "vitrel" || c.className == "vitrel") return true;
  }
  return false;
}

// What one finished run left behind. windowSeen stays true once a window has been seen, even if it
// is gone by the end.
struct Answer {
  ExitStatus status;
  std::string out;
  std::string err;
  bool windowSeen = false;
};

// Runs the program to its end, with the session's display or none, watching for a window of
// its own while it runs.
Answer runToEnd(const std::vector<std::string>& args, bool withDisplay) {
  // One folder serves as HOME and holds both output files, so it may go only after they are read.
  const std::string dir = makeTempDir("vitrel-e2e-cl-");
  SpawnOptions o;
  o.argv = {vitrelPath()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  // The list is built from nothing, so DISPLAY is in it only when withDisplay asks for it. The
  // last two entries keep the toolkit off the accessibility bus and its settings in memory.
  o.env = {"PATH=" + envOr("PATH", "/usr/bin:/bin"), "LANG=C.UTF-8", "HOME=" + dir,
           "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"};
  if (withDisplay) o.env.push_back("DISPLAY=" + XSession::get().display());
  // Library path and sanitizer settings are handed on only when they have a value; unset and empty
  // count as the same.
  for (const char* pass : {"LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const std::string v = envOr(pass, "");
    if (!v.empty()) o.env.push_back(std::string(pass) + "=" + v);
  }
  o.stdoutPath = dir + "/out.txt";
  o.stderrPath = dir + "/err.txt";
  Answer a;
  {
    // The inner block ends p's life before the output files are read and their folder is removed.
    Process p(o);
    std::optional<ExitStatus> status;
    // Each round looks for a window first and polls the exit second, with a zero timeout so that
    // the watching goes on. After the first sighting the window search is skipped.
    waitUntil(
        [&] {
          if (withDisplay && !a.windowSeen) a.windowSeen = vitrelWindowShown();
          status = p.waitExit(std::chrono::milliseconds(0));
          return status.has_value();
        },
        std::chrono::seconds(20));
    // A run that hangs is stopped and recorded as a non-fatal failure, so the function still
    // collects the output, cleans up and returns an Answer.
    if (!status) {
      p.stop();
      ADD_FAILURE() << "the program did not end by itself";
      status = p.status();
    }
    if (status) a.status = *status;
  }
  a.out = readFile(o.stdoutPath);
  a.err = readFile(o.stderrPath);
  removeTree(dir);
  return a;
}

// One row of the table. Rows name only the fields that differ from these defaults, and must name
// them in the order declared here.
struct Case {
  const char* name;
  std::vector<std::string> args;
  bool withDisplay = false;  // the session's display in the environment
  int exitCode = 0;
  std::string outStarts = "";  // what standard output starts with ("" for nothing)
  std::string errStarts = "";  // what standard error starts with ("" for nothing)
};

// Shown by name in the test list.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLineAnswers : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_TRUE(XSession::get().healthy()); }
};

TEST_P(CommandLineAnswers, AnswersWithoutAWindow) {
  const Case& c = GetParam();
  const Answer a = runToEnd(c.args, c.withDisplay);
  EXPECT_TRUE(a.status.exited) << a.status.describe();
  EXPECT_EQ(a.status.code, c.exitCode) << a.err;
  EXPECT_FALSE(a.windowSeen) << "a window showed";
  // Nothing expected needs a check of its own: every string starts with "", so the prefix test
  // below would accept any output.
  if (c.outStarts.empty()) {
    EXPECT_EQ(a.out, "");
  } else {
    // rfind with position 0 tries only the very start, which makes it a starts-with test.
    EXPECT_EQ(a.out.rfind(c.outStarts, 0), 0u) << a.out;
  }
  if (c.errStarts.empty()) {
    EXPECT_EQ(a.err, "");
  } else {
    EXPECT_EQ(a.err.rfind(c.errStarts, 0), 0u) << a.err;
    // One line of error, then the usage.
    const std::size_t firstLineEnd = a.err.find('\n');
    // Must be fatal: npos + 1 wraps to 0, and the next check would then read the error line as the
    // usage. With "vitrel: Unknown option --kiosk" the newline is at 30 and "Usage:" is looked for
    // at 31.
    ASSERT_NE(firstLineEnd, std::string::npos) << a.err;
    EXPECT_EQ(a.err.compare(firstLineEnd + 1, 6, "Usage:"), 0) << a.err;
    EXPECT_NE(a.err.find("--memory-limit=MIB"), std::string::npos) << a.err;
  }
}

// Has to stand before kCases, whose rows copy it during start-up. The closing newline keeps a
// longer version string from passing as a match.
const std::string kVersion = std::string("vitrel ") + VITREL_VERSION + "\n";

// The opacity rows take one value from each side of the rule: 35 is on the steps of ten but under
// 125, 200 falls between 195 and 205, and 256 is just past the top.
const Case kCases[] = {
    {.name = "help_without_display", .args = {"--help"}, .outStarts = "Usage:\n  vitrel [OPTION"},
    {.name = "help_with_display",
     .args = {"-h"},
     .withDisplay = true,
     .outStarts = "Usage:\n  vitrel [OPTION"},
    {.name = "version_without_display", .args = {"--version"}, .outStarts = kVersion},
    {.name = "version_with_display",
     .args = {"--version"},
     .withDisplay = true,
     .outStarts = kVersion},
    {.name = "unknown_option",
     .args = {"--kiosk"},
     .withDisplay = true,
     .exitCode = 2,
     .errStarts = "vitrel: Unknown option --kiosk\n"},
    {.name = "unknown_option_without_display",
     .args = {"--kiosk"},
     .exitCode = 2,
     .errStarts = "vitrel: Unknown option --kiosk\n"},
    {.name = "two_addresses",
     .args = {"a.example", "b.example"},
     .withDisplay = true,
     .exitCode = 2,
     .errStarts = "vitrel: one address"},
    {.name = "bad_memory_limit",
     .args = {"--memory-limit=lots", "a.example"},
     .withDisplay = true,
     .exitCode = 2,
     .errStarts = "vitrel: --memory-limit wants"},
    {.name = "geometry_with_a_size",
     .args = {"--geometry=640x480+0+0"},
     .withDisplay = true,
     .exitCode = 2,
     .errStarts = "vitrel: --geometry wants [+-]X[+-]Y"},
    {.name = "geometry_without_signs",
     .args = {"--on-top", "--geometry=10x20"},
     .withDisplay = true,
     .exitCode = 2,
     .errStarts = "vitrel: --geometry wants"},
    {.name = "geometry_beyond_any_screen",
     .args = {"--geometry=-99999-0"},
     .exitCode = 2,
     .errStarts = "vitrel: --geometry wants"},
    {.name = "opacity_below_the_buttons",
     .args = {"--opacity=35"},
     .withDisplay = true,
     .exitCode = 2,
     .errStarts = "vitrel: --opacity wants one of 125, 135, ..., 245, 255, not \"35\""},
    {.name = "opacity_between_levels",
     .args = {"--click-through", "--opacity=200"},
     .withDisplay = true,
     .exitCode = 2,
     .errStarts = "vitrel: --opacity wants"},
    {.name = "opacity_above_opaque",
     .args = {"--opacity=256"},
     .exitCode = 2,
     .errStarts = "vitrel: --opacity wants"},
    {.name = "opacity_not_a_number",
     .args = {"--opacity=half"},
     .withDisplay = true,
     .exitCode = 2,
     .errStarts = "vitrel: --opacity wants"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineAnswers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                           // Becomes part of the test's name, so each row's name must be unique
                           // and hold only letters, digits and underscores.
                           return std::string(row.param.name);
                         });

// The address given is the first page: activation's first navigation goes there.
class CommandLineAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XSession::get().healthy());
    m_server.route("/a", pages::fixed(pages::coloured("Page A", css(kColourA), "A")));
    m_dir = makeTempDir("vitrel-e2e-page-");
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cout << "[e2e] server log: " << m_server.describeLog() << std::endl;
      if (m_app) std::cout << "[e2e] program stderr:\n" << m_app->stderrTail() << std::endl;
    }
    // The program ends before its folder goes, since the page it shows may be a file in there.
    m_app.reset();
    removeTree(m_dir);
  }

  void start(const std::vector<std::string>& args) {
    input::park();
    // m_app is set before the check, so TearDown can still print the program's stderr when the
    // window never shows.
    m_app = std::make_unique<VitrelApp>(args);
    ASSERT_TRUE(m_app->waitUntilShown()) << m_app->stderrTail();
  }

  // Polls until over nine tenths of the page's middle has the colour, which leaves room for the
  // letter on it. The window may be see-through, so the colour is first mixed with black at the
  // current opacity: at 245 of 255 a red of 200 becomes about 192. A picture taken in mid-fade may
  // miss and is simply tried again.
  bool waitForPage(const Rgb& colour, const std::string& label) {
    std::optional<Shot> last;
    const bool ok = waitUntil(
        [&] {
          input::park();
          last = screenshot(label, false);
          const auto area = m_app->toScreen(kMiddleOfThePage);
          if (!last || !area) return false;
          const Rgb want = overBlack(colour, m_app->opacity());
          return last->image.shareNear(*area, want, 6) > 0.9;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(150));
    if (last) std::cout << "[e2e] screenshot " << last->path << std::endl;
    return ok;
  }

  // Declared before m_app, so it is destroyed after the program that loads pages from it.
  HttpServer m_server;
  std::string m_dir;
  std::unique_ptr<VitrelApp> m_app;
};

TEST_F(CommandLineAddress, AnAddressIsTheFirstPage) {
  const std::string port = std::to_string(m_server.port());
  // The server's log runs on through the loop, so the count awaited rises to 1, 2 and 3. The page
  // looks the same each time; only the count shows that this run asked for it.
  int requests = 0;
  // As given; without a scheme; a host name and a port, which the typed-address rule reads as
  // a host and port, not as a scheme.
  for (const std::string& argument :
       {m_server.url("/a"), "127.0.0.1:" + port + "/a", "localhost:" + port + "/a"}) {
    SCOPED_TRACE(argument);
    start({argument});
    ++requests;
    EXPECT_TRUE(m_server.waitForRequests("/a", requests, std::chrono::seconds(20)));
    EXPECT_TRUE(waitForPage(kColourA, "first-page"));
    // Ends this run before the next start(), which would otherwise launch the new program while
    // the old window is still up.
    m_app.reset();
  }
}

TEST_F(CommandLineAddress, AFilePathOpensAsItsFileAddress) {
  // The space in the name makes the path one that can't be used as an address unchanged.
  const std::string page = m_dir + "/local page.html";
  writeFile(page, pages::coloured("Local", css(kColourFile), "F"));
  start({page});
  EXPECT_TRUE(waitForPage(kColourFile, "file-page"));
  // The server is new for each test, so an empty log means that this run asked it for nothing.
  EXPECT_TRUE(m_server.log().empty()) << m_server.describeLog();
}

TEST_F(CommandLineAddress, WithoutAnAddressTheBlankPageAndNoRequest) {
  start({});
  // about:blank is white.
  EXPECT_TRUE(waitForPage({255, 255, 255}, "blank"));
  EXPECT_TRUE(m_server.log().empty()) << m_server.describeLog();
}

}  // namespace
}  // namespace e2e
