// The parts of the end-of-run clean-up that read no system state: which sandbox folders are
// ours, and which sockets.
#include "system/engine_processes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vitrel::cleanup {
namespace {

// A name counts only as "webkit-", the whole process id, a hyphen and then digits to the end. With
// id 4242, "webkit-42420-4" and "webkit-424-4" fail because the id must match in full, not as a
// prefix.
TEST(EngineProcessesTest, OnlyThisProcesssSandboxFoldersAreItsOwn) {
  const struct {
    const char* name;
    bool ours;
  } cases[] = {
      {"webkit-4242-4", true}, {"webkit-4242-10", true}, {"webkit-42420-4", false},
      {"webkit-424-4", false}, {"webkit-4242-", false},  {"webkit-4242-4x", false},
      {"webkit-4242", false},  {"other-4242-4", false},
  };
  // The expectation compares two booleans, so the name is streamed to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(IsSandboxInfoFolderOf(c.name, 4242), c.ours) << c.name;
}

TEST(EngineProcessesTest, SocketPathsComeFromTheInodesAsked) {
  // Laid out as /proc/net/unix: a heading row, then one socket a row with its inode before an
  // optional path.
  const char* table =
      "Num       RefCount Protocol Flags    Type St Inode Path\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 100527 "
      "/run/user/1/webkitgtk/bus-proxy-A\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 100528 "
      "/run/user/1/webkitgtk/a11y-proxy-B\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 100529 @/tmp/.X11-unix/X0\n"
      "0000000000000000: 00000003 00000000 00000000 0001 03 100530\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 200000 "
      "/run/user/1/webkitgtk/bus-proxy-C\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 100531 "
      "/home/a b/run time/webkitgtk/bus-proxy-D\n";
  // Of the five inodes asked, 100529 yields nothing because "@" marks an abstract name with no
  // file, and 100530 has no path. 200000 has a path but wasn't asked for. The last path holds
  // spaces, so it must be read to the line's end.
  EXPECT_EQ(BoundSocketPaths(table, {100527, 100528, 100529, 100530, 100531}),
            (std::vector<std::string>{"/run/user/1/webkitgtk/bus-proxy-A",
                                      "/run/user/1/webkitgtk/a11y-proxy-B",
                                      "/home/a b/run time/webkitgtk/bus-proxy-D"}));
  EXPECT_TRUE(BoundSocketPaths(table, {}).empty());
  EXPECT_TRUE(BoundSocketPaths("", {100527}).empty());
}

}  // namespace
}  // namespace vitrel::cleanup
