// A redirect to a scheme the program does not load ends in the program's error page, which
// names the address refused, in the same web process; the next GO works as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "isolation.h"

namespace isolation {
namespace {

const Rgb kPage{200, 40, 40};
const Rgb kErrorPage{244, 244, 244};

std::vector<pid_t> webProcesses(pid_t program) {
  std::vector<pid_t> pids;
  for (const auto& p : descendants(program, std::string(vitrel::kWebProcessName)))
    pids.push_back(p.pid);
  std::sort(pids.begin(), pids.end());
  return pids;
}

TEST_F(IsolatedAppTest, ARedirectToAnotherSchemeEndsInTheErrorPageInTheSameProcess) {
  m_server.route("/page", e2e::pages::fixed(colourPage("Page", kPage)));
  m_server.route("/elsewhere", raw(302, "text/plain", "", {"Location: vitrel-test://refused/x"}));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  const pid_t pid = windowPid(app().window());

  go(m_server.url("/page"));
  ASSERT_TRUE(waitForPage(kPage, "before"));
  const auto before = webProcesses(pid);
  ASSERT_FALSE(before.empty());
  go(m_server.url("/elsewhere"));
  ASSERT_TRUE(m_server.waitForRequests("/elsewhere", 1, std::chrono::seconds(10)));
  EXPECT_TRUE(waitForPage(kErrorPage, "refused")) << "no error page";
  EXPECT_EQ(webProcesses(pid), before) << "the web process was ended";
  EXPECT_EQ(app().stderrText().find("stopped working"), std::string::npos);
  expectAliveAndAnswering("after-refused-redirect");
}

}  // namespace
}  // namespace isolation
