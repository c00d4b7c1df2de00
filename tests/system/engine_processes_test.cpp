// The parts of the end-of-run clean-up that read no system state: which processes are ours,
// which sandbox folders, and which sockets.
#include "system/engine_processes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vitrel::cleanup {
namespace {

TEST(EngineProcessesTest, DescendantsAreFoundAtAnyDepthAndNoOneElse) {
  // 10 is the program; 11 the network process; 12 -> 13 -> 14 a bubblewrap pair and its web
  // process; 20 -> 21 another program's; 1 is init, and 30 a process whose parent is gone.
  const std::map<pid_t, pid_t> parents = {{10, 1},  {11, 10}, {12, 10}, {13, 12},
                                          {14, 13}, {20, 1},  {21, 20}, {30, 1}};
  auto found = DescendantsOf(10, parents);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<pid_t>{11, 12, 13, 14}));
  EXPECT_TRUE(DescendantsOf(14, parents).empty());
  // A table with a loop (ids reused while it was read) ends all the same.
  EXPECT_EQ(DescendantsOf(40, {{40, 41}, {41, 40}}), (std::vector<pid_t>{41}));
}

TEST(EngineProcessesTest, OnlyThisProcesssSandboxFoldersAreItsOwn) {
  const struct {
    const char* name;
    bool ours;
  } cases[] = {
      {"webkit-4242-4", true}, {"webkit-4242-10", true}, {"webkit-42420-4", false},
      {"webkit-424-4", false}, {"webkit-4242-", false},  {"webkit-4242-4x", false},
      {"webkit-4242", false},  {"other-4242-4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSandboxInfoFolderOf(c.name, 4242), c.ours) << c.name;
}

TEST(EngineProcessesTest, SocketPathsComeFromTheInodesAsked) {
  const char* table =
      "Num       RefCount Protocol Flags    Type St Inode Path\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 100527 "
      "/run/user/1/webkitgtk/bus-proxy-A\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 100528 "
      "/run/user/1/webkitgtk/a11y-proxy-B\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 100529 @/tmp/.X11-unix/X0\n"
      "0000000000000000: 00000003 00000000 00000000 0001 03 100530\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 200000 "
      "/run/user/1/webkitgtk/bus-proxy-C\n";
  EXPECT_EQ(BoundSocketPaths(table, {100527, 100528, 100529, 100530}),
            (std::vector<std::string>{"/run/user/1/webkitgtk/bus-proxy-A",
                                      "/run/user/1/webkitgtk/a11y-proxy-B"}));
  EXPECT_TRUE(BoundSocketPaths(table, {}).empty());
  EXPECT_TRUE(BoundSocketPaths("", {100527}).empty());
}

}  // namespace
}  // namespace vitrel::cleanup
