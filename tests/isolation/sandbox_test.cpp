// The web process runs in the engine's bubblewrap sandbox: its own mount, process and network
// namespaces, a system call filter, no new privileges. Asking the environment to drop it does
// not; where the engine itself declines it (in a container where bubblewrap fails), the program
// runs on and says so on standard error; where bubblewrap or the D-Bus proxy fails elsewhere,
// start-up ends with a run-time error that says why.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "harness/app.h"
#include "harness/input.h"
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
    return descendants(windowPid(app().window()), std::string(vitrel::kWebProcessName));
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

// Where bubblewrap or the D-Bus proxy can't start, the engine would abort the program at its
// first web process. Start-up finds out before the engine is made and ends with the program's
// run-time error: a message box instead of the window, the same line on standard error,
// status 1, no page loaded.
struct BrokenSandboxCase {
  const char* name;
  bool bwrap;  // else the proxy
  const char* message;
  friend void PrintTo(const BrokenSandboxCase& c, std::ostream* os) { *os << c.name; }
};

const BrokenSandboxCase kBrokenCases[] = {
    {.name = "Bubblewrap",
     .bwrap = true,
     .message =
         "vitrel: run-time error: Web pages can't be shown safely on this machine: the sandbox "
         "(/usr/bin/bwrap) does not start (exit status 1).\n"},
    {.name = "DBusProxy",
     .bwrap = false,
     .message =
         "vitrel: run-time error: Web pages can't be shown safely on this machine: the D-Bus proxy "
         "(/usr/bin/xdg-dbus-proxy) does not start in the sandbox (exit status 1).\n"},
};

class BrokenSandboxTest : public IsolatedAppTest,
                          public ::testing::WithParamInterface<BrokenSandboxCase> {};

TEST_P(BrokenSandboxTest, StartUpEndsWithARunTimeError) {
  std::string why;
  if (!canIsolate(&why)) GTEST_SKIP() << why;
  m_server.route("/page", e2e::pages::fixed(colourPage("Page", kPage)));
  LaunchOptions broken;
  broken.brokenBwrap = GetParam().bwrap;
  broken.brokenDBusProxy = !GetParam().bwrap;
  m_isolation = std::make_unique<Isolation>(broken);
  m_app = std::make_unique<e2e::VitrelApp>();
  expectRunTimeErrorAndTakeIt(GetParam().message);
  if (HasFatalFailure()) return;
  const auto st = m_app->waitExit(std::chrono::seconds(10));
  ASSERT_TRUE(st) << "still running after the message was taken";
  EXPECT_TRUE(st->exited) << st->describe();
  EXPECT_EQ(st->code, 1) << st->describe();
  EXPECT_EQ(m_server.count("/page"), 0);
  for (const auto& w : m_isolation->writes(m_app->homeDir())) ADD_FAILURE() << "left: " << w;
}

INSTANTIATE_TEST_SUITE_P(Broken, BrokenSandboxTest, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace isolation
