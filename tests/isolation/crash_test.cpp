// When the web process dies (killed as the out-of-memory killer kills, or aborted), the window
// stays, the program runs on, the view says the page stopped, the buttons keep working, and
// the next GO loads the page again in a new web process.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "harness/fixture.h"
#include "harness/input.h"
#include "isolation.h"

namespace isolation {
namespace {

const Rgb kPage{200, 40, 40};
const Rgb kErrorPage{244, 244, 244};

struct CrashCase {
  const char* name;
  int signal;
  friend void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }
};

// SIGKILL is what the out-of-memory killer sends; an abort stands for a crash (a SIGSEGV sent
// from outside is caught by the JavaScript engine's own handler, which carries on).
const CrashCase kCases[] = {{.name = "Killed", .signal = SIGKILL},
                            {.name = "Aborted", .signal = SIGABRT}};

class CrashTest : public IsolatedAppTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashTest, WindowStaysAndTheNextGoLoadsThePageAgain) {
  m_server.route("/page", e2e::pages::fixed(colourPage("Page", kPage)));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  go(m_server.url("/page"));
  ASSERT_TRUE(waitForPage(kPage, "before"));
  const pid_t pid = windowPid(app().window());
  const auto web = descendants(pid, std::string(vitrel::kWebProcessName));
  ASSERT_FALSE(web.empty()) << "no web process of the program found";
  for (const auto& p : web) ASSERT_EQ(::kill(p.pid, GetParam().signal), 0);
  ASSERT_TRUE(e2e::waitUntil(
      [&] {
        for (const auto& p : web)
          if (readProc(p.pid)) return false;
        return true;
      },
      std::chrono::seconds(10)))
      << "the web process did not end";

  // The view says what happened, and the program is still there.
  EXPECT_TRUE(waitForPage(kErrorPage, "stopped"));
  EXPECT_TRUE(app().running());
  EXPECT_TRUE(app().viewable());
  EXPECT_EQ(mappedTopLevels(pid), 1);

  // Back, forward, stop and reload are pressed on a view without its process.
  for (const auto& r : {e2e::controls::Image1, e2e::controls::Image2, e2e::controls::Image4})
    ASSERT_TRUE(clickControl(r));
  EXPECT_TRUE(app().running());

  // GO with the address that is still in the box loads the page again.
  const int before = m_server.count("/page");
  ASSERT_TRUE(clickControl(e2e::controls::Image3));
  EXPECT_TRUE(m_server.waitForRequests("/page", before + 1, std::chrono::seconds(20)))
      << "GO after the crash reached no server";
  EXPECT_TRUE(waitForPage(kPage, "again"));
  EXPECT_FALSE(descendants(pid, std::string(vitrel::kWebProcessName)).empty()) << "no new web process";
  EXPECT_TRUE(app().running());
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace isolation
