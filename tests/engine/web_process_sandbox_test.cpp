// The reading of /proc status text for the check of the web processes' sandbox.
#include <gtest/gtest.h>

#include <string>

#include "engine/web_process_sandbox.h"

namespace vitrel::policy {
namespace {

// The process is 4250 in the outer pid namespace and 2 in its own, so its depth is 2.
constexpr const char* kSandboxed =
    "Name:\tWebKitWebProces\nUmask:\t0022\nState:\tS (sleeping)\nPPid:\t4242\n"
    "NSpid:\t4250\t2\nNoNewPrivs:\t1\nSeccomp:\t2\nSeccomp_filters:\t1\n";
// The program itself has one id on its NSpid line, which gives the depth that the other is
// measured against.
constexpr const char* kPlain =
    "Name:\tvitrel\nPPid:\t1\nNSpid:\t4200\nNoNewPrivs:\t0\nSeccomp:\t0\n";

TEST(ParseProcStatus, ReadsTheFieldsTheSandboxCheckUses) {
  const auto web = ParseProcStatus(kSandboxed);
  ASSERT_TRUE(web);
  EXPECT_EQ(web->name, "WebKitWebProces");
  EXPECT_EQ(web->ppid, 4242);
  EXPECT_EQ(web->pidNamespaceDepth, 2);
  EXPECT_EQ(web->seccomp, 2);
  EXPECT_TRUE(web->noNewPrivs);
  // A status without a name and a parent gives no result at all, rather than one with default
  // values.
  EXPECT_FALSE(ParseProcStatus("Umask:\t0022\n"));  // no name, no parent
}

TEST(LooksSandboxed, NeedsBothItsOwnProcessNamespaceAndAFilter) {
  const auto self = *ParseProcStatus(kPlain);
  const auto web = *ParseProcStatus(kSandboxed);
  EXPECT_TRUE(LooksSandboxed(web, self));
  auto noFilter = web;
  noFilter.seccomp = 0;
  EXPECT_FALSE(LooksSandboxed(noFilter, self));
  // The filter is still in place here, so the equal depth alone must be enough for a refusal.
  auto sameNamespace = web;
  sameNamespace.pidNamespaceDepth = self.pidNamespaceDepth;
  EXPECT_FALSE(LooksSandboxed(sameNamespace, self));
}

}  // namespace
}  // namespace vitrel::policy
