// The check of the web processes' sandbox: the reading of /proc status text, and what counts
// as sandboxed.
#include "system/sandbox_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "proc_tree.h"

namespace vitrel {
namespace {

constexpr const char* kSandboxed =
    "Name:\tWebKitWebProces\nUmask:\t0022\nState:\tS (sleeping)\nPPid:\t4242\n"
    "NSpid:\t4250\t2\nNoNewPrivs:\t1\nSeccomp:\t2\nSeccomp_filters:\t1\n";
constexpr const char* kPlain =
    "Name:\tvitrel\nPPid:\t1\nNSpid:\t4200\nNoNewPrivs:\t0\nSeccomp:\t0\n";

TEST(ParseProcessStatus, ReadsTheFieldsTheSandboxCheckUses) {
  const auto web = ParseProcessStatus(kSandboxed);
  ASSERT_TRUE(web);
  EXPECT_EQ(web->name, "WebKitWebProces");
  EXPECT_EQ(web->ppid, 4242);
  EXPECT_EQ(web->pidNamespaceDepth, 2);
  EXPECT_EQ(web->seccomp, 2);
  EXPECT_TRUE(web->noNewPrivs);
  EXPECT_FALSE(ParseProcessStatus("Umask:\t0022\n"));  // no name, no parent
}

TEST(LooksSandboxed, NeedsBothItsOwnProcessNamespaceAndAFilter) {
  const auto self = *ParseProcessStatus(kPlain);
  const auto web = *ParseProcessStatus(kSandboxed);
  EXPECT_TRUE(LooksSandboxed(web, self));
  auto noFilter = web;
  noFilter.seccomp = 0;
  EXPECT_FALSE(LooksSandboxed(noFilter, self));
  auto sameNamespace = web;
  sameNamespace.pidNamespaceDepth = self.pidNamespaceDepth;
  EXPECT_FALSE(LooksSandboxed(sameNamespace, self));
}

TEST(WebProcessesSandboxed, EveryWebProcessBelowThisOneCounts) {
  // This process in a tree of its own, with the sandbox's launchers and web processes below
  // it, and another program's unsandboxed web process beside it.
  const pid_t self = getpid();
  ProcTree tree;
  tree.add({.pid = self, .name = "vitrel", .ppid = 1, .start = 100});
  tree.add({.pid = 1, .name = "init", .ppid = 0, .start = 1});
  const ProcessTable table(tree.root());
  EXPECT_EQ(WebProcessesSandboxed(table), std::nullopt) << "no web process yet";

  tree.add({.pid = 5000002, .name = "other", .ppid = 1, .start = 2});
  tree.add({.pid = 5000003, .name = "WebKitWebProces", .ppid = 5000002, .start = 3});
  EXPECT_EQ(WebProcessesSandboxed(table), std::nullopt) << "not below this process";

  tree.add({.pid = 5000007, .name = "bwrap", .ppid = self, .start = 107});
  tree.add({.pid = 5000008,
            .name = "WebKitWebProces",
            .ppid = 5000007,
            .start = 108,
            .pidNamespaces = 2,
            .seccomp = 2});
  EXPECT_EQ(WebProcessesSandboxed(table), true);

  tree.add({.pid = 5000009,
            .name = "WebKitWebProces",
            .ppid = 5000007,
            .start = 109,
            .pidNamespaces = 2,
            .seccomp = 0});
  EXPECT_EQ(WebProcessesSandboxed(table), false) << "one without the filter is enough";
}

// The folder the engine binds for a bus comes from the address's text as it stands.
TEST(EngineBusSocketPathTest, ReadsTheAddressAsTheEngineDoes) {
  const struct {
    const char* address;
    const char* socket;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", "/run/user/1000/bus"},
      {"unix:path=/tmp/dbus-x,guid=0123", "/tmp/dbus-x"},
      {"unix:path=/home/a%20b/run/bus", "/home/a%20b/run/bus"},
      // Another address after a first one without a path: the engine still finds the path.
      {"unix:abstract=/tmp/x;unix:path=/gone/bus", "/gone/bus"},
      {"unix:abstract=/tmp/dbus-x,guid=0123", ""},
      {"tcp:host=127.0.0.1,port=4", ""},
      {"disabled:", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineBusSocketPath(c.address), c.socket) << c.address;
}

}  // namespace
}  // namespace vitrel
