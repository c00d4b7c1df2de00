// The web process runs in the engine's bubblewrap sandbox: its own mount, process and network
// namespaces, a system call filter, no new privileges. Asking the environment to drop it does
// not; where the engine itself declines it (in a container where bubblewrap fails), the program
// runs on and says so on standard error; where bubblewrap fails elsewhere, no page is ever
// shown without the sandbox unless the program said so.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <iostream>
#include <memory>
#include <string>

#include "harness/app.h"
#include "isolation.h"

namespace isolation {
namespace {

const Rgb kPage{200, 40, 40};
constexpr const char* kNoSandboxMessage = "does not sandbox its web process";

class SandboxTest : public IsolatedAppTest {
 protected:
  void TearDown() override {
    ::unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    IsolatedAppTest::TearDown();
  }

  std::vector<Proc> webProcesses() {
    m_server.route("/page", e2e::pages::fixed(colourPage("Page", kPage)));
    go(m_server.url("/page"));
    EXPECT_TRUE(waitForPage(kPage, "page"));
    return descendants(windowPid(app().window()), "WebKitWebProces");
  }

  void expectSandboxed(const std::vector<Proc>& web) {
    const pid_t pid = windowPid(app().window());
    ASSERT_FALSE(web.empty()) << "no web process of the program found";
    for (const auto& p : web) {
      SCOPED_TRACE("web process " + std::to_string(p.pid));
      for (const char* ns : {"mnt", "pid", "net"})
        EXPECT_FALSE(sameNamespace(pid, p.pid, ns)) << "shares the program's " << ns << " namespace";
      EXPECT_EQ(p.seccomp, 2) << "no system call filter";
      EXPECT_TRUE(p.noNewPrivs);
      EXPECT_GT(p.nsDepth, 1);
      const auto parent = readProc(p.ppid);
      ASSERT_TRUE(parent);
      EXPECT_EQ(parent->name, "bwrap");
    }
    EXPECT_EQ(app().stderrText().find(kNoSandboxMessage), std::string::npos);
  }
};

TEST_F(SandboxTest, TheWebProcessRunsInTheSandbox) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  expectSandboxed(webProcesses());
}

TEST_F(SandboxTest, AskingTheEnvironmentToDropTheSandboxDoesNot) {
  ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  expectSandboxed(webProcesses());
  EXPECT_NE(app().stderrText().find("ignoring WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"),
            std::string::npos);
}

TEST_F(SandboxTest, WhereTheEngineDeclinesTheSandboxTheProgramSaysSo) {
  LaunchOptions refuses;
  refuses.engineRefusesSandbox = true;
  start(refuses);
  if (IsSkipped() || HasFatalFailure()) return;
  const auto web = webProcesses();
  ASSERT_FALSE(web.empty());
  // The engine's own choice: the web process shares the program's namespaces.
  EXPECT_TRUE(sameNamespace(windowPid(app().window()), web.front().pid, "mnt"));
  EXPECT_TRUE(e2e::waitUntil(
      [&] { return app().stderrText().find(kNoSandboxMessage) != std::string::npos; },
      std::chrono::seconds(5)))
      << "stderr:\n" << app().stderrTail();
  EXPECT_TRUE(app().running());
}

TEST_F(SandboxTest, WhenBubblewrapFailsNoPageShowsUnsandboxedSilently) {
  std::string why;
  if (!canIsolate(&why)) GTEST_SKIP() << why;
  m_server.route("/page", e2e::pages::fixed(colourPage("Page", kPage)));
  LaunchOptions broken;
  broken.brokenBwrap = true;
  m_isolation = std::make_unique<Isolation>(broken);
  m_app = std::make_unique<e2e::VitrelApp>();
  // The window may show before the engine tries its first web process.
  if (m_app->waitUntilShown(std::chrono::seconds(20))) go(m_server.url("/page"));
  const auto st = m_app->waitExit(std::chrono::seconds(20));
  std::cout << "[isolation] program " << (st ? "ended: " + st->describe() : "still running")
            << "; requests for the page: " << m_server.count("/page") << std::endl;
  if (m_server.count("/page") > 0) {
    EXPECT_NE(m_app->stderrText().find(kNoSandboxMessage), std::string::npos)
        << "a page was loaded without the sandbox, and nothing said so";
  }
  if (st) {
    EXPECT_FALSE(st->success()) << "ended as if all was well";
  }
}

}  // namespace
}  // namespace isolation
