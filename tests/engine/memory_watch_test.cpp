// What the memory watch reads of /proc, and the processes it finds.
#include "engine/memory_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vitrel::memwatch {
namespace {

TEST(MemoryWatch, PrivateResidentIsResidentLessShared) {
  struct Row {
    const char* statm;
    std::optional<std::uint64_t> bytes;
  };
  for (const Row& r : {Row{"1000 300 100 10 0 500 0\n", 200 * 4096},
                       Row{"1000 300 300 10 0 500 0", 0},
                       Row{"1000 100 300 10 0 500 0", 0},  // counters read at different moments
                       Row{"5 4", std::nullopt}, Row{"", std::nullopt},
                       Row{"x 1 2", std::nullopt}}) {
    EXPECT_EQ(PrivateResidentBytes(r.statm, 4096), r.bytes) << r.statm;
  }
}

TEST(MemoryWatch, ReadsTheChildrenList) {
  EXPECT_EQ(ParseChildren("12 345 6789 "), (std::vector<pid_t>{12, 345, 6789}));
  EXPECT_EQ(ParseChildren(""), std::vector<pid_t>{});
  EXPECT_EQ(ParseChildren("7\n"), std::vector<pid_t>{7});
}

TEST(MemoryWatch, ReadsStatWhateverTheNameHolds) {
  const std::string line =
      "4242 (Web) (x) y) S 17 4242 4242 0 -1 4194560 100 0 0 0 5 6 0 0 20 0 9 0 123456 "
      "1000000 2000 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 17 3 0 0 0 0 0\n";
  const auto fields = ParseStat(line);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->name, "Web) (x) y");
  EXPECT_EQ(fields->ppid, 17);
  EXPECT_EQ(fields->startTime, 123456u);
  EXPECT_FALSE(ParseStat("4242 (cut short) S 17 1 2"));
  EXPECT_FALSE(ParseStat("no parentheses"));
}

// A child that calls itself a web process and waits to be ended.
pid_t startNamed(const char* name, bool withGrandchild) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (withGrandchild) {
    prctl(PR_SET_NAME, "bwrap");
    if (fork() == 0) {
      prctl(PR_SET_NAME, name);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) pause();
    }
  } else {
    prctl(PR_SET_NAME, name);
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (;;) pause();
}

TEST(MemoryWatch, FindsWebProcessesBelowItsProcessOnly) {
  // The kernel cuts the name to 15 bytes, as it does the engine's "WebKitWebProcess".
  const pid_t direct = startNamed("WebKitWebProcess", false);
  const pid_t launcher = startNamed("WebKitWebProcess", true);
  const pid_t other = startNamed("WebKitNetworkProcess", false);
  std::vector<WebProcess> found;
  // The children need a moment to take their names.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    found = FindWebProcesses(getpid());
    if (found.size() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<pid_t> pids;
  for (const WebProcess& p : found) {
    pids.push_back(p.pid);
    EXPECT_GT(p.startTime, 0u);
  }
  std::sort(pids.begin(), pids.end());
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(std::find(pids.begin(), pids.end(), direct) != pids.end());
  EXPECT_TRUE(std::find(pids.begin(), pids.end(), launcher) == pids.end())
      << "the launcher itself is no web process";
  EXPECT_TRUE(std::find(pids.begin(), pids.end(), other) == pids.end());
  // Nothing of ours is below another process.
  EXPECT_TRUE(FindWebProcesses(other).empty());
  for (pid_t p : {direct, launcher, other}) {
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
}

}  // namespace
}  // namespace vitrel::memwatch
