// The process table: what it reads of /proc, and that it never takes a process that got the id
// of one it saw for that one.
#include "system/process_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "proc_tree.h"

namespace vitrel {
namespace {

TEST(ProcessTable, PrivateResidentIsResidentLessShared) {
  struct Row {
    const char* statm;
    std::optional<std::uint64_t> bytes;
  };
  for (const Row& r :
       {Row{"1000 300 100 10 0 500 0\n", 200 * 4096}, Row{"1000 300 300 10 0 500 0", 0},
        Row{"1000 100 300 10 0 500 0", 0},  // counters read at different moments
        Row{"5 4", std::nullopt}, Row{"", std::nullopt}, Row{"x 1 2", std::nullopt}}) {
    const auto memory = ParseProcessMemory(r.statm, 4096);
    EXPECT_EQ(memory ? std::optional(memory->privateResident) : std::nullopt, r.bytes) << r.statm;
  }
  EXPECT_EQ(ParseProcessMemory("1000 300 100 10 0 500 0", 4096)->resident, 300u * 4096);
}

TEST(ProcessTable, ReadsTheChildrenList) {
  EXPECT_EQ(ParseChildren("12 345 6789 "), (std::vector<pid_t>{12, 345, 6789}));
  EXPECT_EQ(ParseChildren(""), std::vector<pid_t>{});
  EXPECT_EQ(ParseChildren("7\n"), std::vector<pid_t>{7});
}

TEST(ProcessTable, ReadsStatWhateverTheNameHolds) {
  const std::string line =
      "4242 (Web) (x) y) S 17 4242 4242 0 -1 4194560 100 0 0 0 5 6 0 0 20 0 9 0 123456 "
      "1000000 2000 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 17 3 0 0 0 0 0\n";
  const auto fields = ParseProcessStat(line);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->name, "Web) (x) y");
  EXPECT_EQ(fields->ppid, 17);
  EXPECT_EQ(fields->state, 'S');
  EXPECT_EQ(fields->cpuTicks, 11u);  // user 5 and system 6
  EXPECT_EQ(fields->startTime, 123456u);
  EXPECT_FALSE(ParseProcessStat("4242 (cut short) S 17 1 2"));
  EXPECT_FALSE(ParseProcessStat("no parentheses"));
}

TEST(ProcessTable, DescendantsAreFoundAtAnyDepthAndNoOneElse) {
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

TEST(ProcessTable, FindsWebProcessesBelowItsProcessOnly) {
  // The kernel cuts the name to 15 bytes, as it does the engine's "WebKitWebProcess".
  const pid_t direct = startNamed("WebKitWebProcess", false);
  const pid_t launcher = startNamed("WebKitWebProcess", true);
  const pid_t other = startNamed("WebKitNetworkProcess", false);
  const ProcessTable table;
  std::vector<ProcessId> found;
  // The children need a moment to take their names.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    found = table.webProcessesBelow(getpid());
    if (found.size() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<pid_t> pids;
  for (const ProcessId& p : found) {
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
  EXPECT_TRUE(table.webProcessesBelow(other).empty());
  for (pid_t p : {direct, launcher, other}) {
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
}

TEST(ProcessTable, FindsTheTreeBelowItThroughEveryThreadsChildren) {
  // A child started from another thread than the main one is that thread's child as long as the
  // thread lives (then the main thread's); its own child is found below it.
  std::promise<pid_t> started;
  std::promise<void> checked;
  std::thread starter([&] {
    started.set_value(startNamed("vitrel-kid", true));
    checked.get_future().wait();
  });
  const pid_t launcher = started.get_future().get();
  const pid_t direct = startNamed("vitrel-kid", false);
  const ProcessTable table;
  const auto below = [&](pid_t ancestor) {
    std::map<pid_t, ProcessTable::Entry> out;
    for (auto& e : table.descendantsOf(ancestor)) out.emplace(e.id.pid, std::move(e));
    return out;
  };
  // Both children, and the launcher's own (a moment after it starts).
  auto found = below(getpid());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const auto complete = [&] {
    int grandchildren = 0;
    for (const auto& [pid, e] : found) grandchildren += e.ppid == launcher && e.name == "vitrel-kid";
    return found.count(launcher) != 0 && found.count(direct) != 0 && grandchildren == 1;
  };
  while (!complete() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    found = below(getpid());
  }
  ASSERT_TRUE(complete());
  EXPECT_EQ(found.at(launcher).ppid, getpid());
  EXPECT_EQ(found.at(launcher).name, "bwrap");
  EXPECT_EQ(found.at(launcher).id, table.find(launcher));
  // The same tree as the walk over every process finds.
  std::map<pid_t, pid_t> parents;
  for (const auto& e : table.all()) parents[e.id.pid] = e.ppid;
  std::vector<pid_t> walked = DescendantsOf(getpid(), parents);
  std::vector<pid_t> listed;
  for (const auto& [pid, e] : found) listed.push_back(pid);
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(listed, walked);
  // Below the launcher only its child; below that one, nothing.
  const auto underLauncher = below(launcher);
  ASSERT_EQ(underLauncher.size(), 1u);
  EXPECT_TRUE(below(underLauncher.begin()->first).empty());
  EXPECT_TRUE(below(direct).empty());
  checked.set_value();
  starter.join();
  for (pid_t p : {direct, launcher}) {
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
}

TEST(ProcessTable, AProcessWhoseIdWentToAnotherIsNeverRead) {
  ProcTree tree;
  tree.add({.pid = 4242, .name = "WebKitWebProces", .ppid = 10, .start = 5000});
  const ProcessTable table(tree.root());
  const auto found = table.find(4242);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (ProcessId{4242, 5000}));
  EXPECT_TRUE(table.stat(*found));
  EXPECT_TRUE(table.status(*found));
  ASSERT_TRUE(table.memory(*found));
  EXPECT_EQ(table.memory(*found)->privateResident, 200 * static_cast<std::uint64_t>(getpagesize()));

  // The process ends and another takes its id: same id, a later start.
  tree.add({.pid = 4242, .name = "bash", .ppid = 10, .start = 9000});
  EXPECT_FALSE(table.stat(*found));
  EXPECT_FALSE(table.status(*found));
  EXPECT_FALSE(table.memory(*found));
  EXPECT_FALSE(table.read(*found, "statm"));
  EXPECT_EQ(table.find(4242), (ProcessId{4242, 9000}));
  // Gone altogether.
  tree.remove(4242);
  EXPECT_FALSE(table.find(4242));
  EXPECT_FALSE(table.stat(*found));
}

TEST(ProcessTable, ReadsTheTreeBelowAProcess) {
  // 10 the program; 11 its network process; 12 -> 13 -> 14 the sandbox's launchers and a web
  // process; 20 -> 21 another program's web process.
  ProcTree tree;
  tree.add({.pid = 10, .name = "vitrel", .ppid = 1, .start = 100});
  tree.add({.pid = 11, .name = "WebKitNetworkPr", .ppid = 10, .start = 110});
  tree.add({.pid = 12, .name = "bwrap", .ppid = 10, .start = 120});
  tree.add({.pid = 13, .name = "bwrap", .ppid = 12, .start = 130});
  tree.add({.pid = 14, .name = "WebKitWebProces", .ppid = 13, .start = 140});
  tree.add({.pid = 20, .name = "other", .ppid = 1, .start = 200});
  tree.add({.pid = 21, .name = "WebKitWebProces", .ppid = 20, .start = 210});
  const ProcessTable table(tree.root());
  EXPECT_EQ(table.all().size(), 7u);
  std::vector<pid_t> below;
  for (const auto& e : table.descendantsOf(10)) below.push_back(e.id.pid);
  std::sort(below.begin(), below.end());
  EXPECT_EQ(below, (std::vector<pid_t>{11, 12, 13, 14}));
  // The tree has no children files, as on a kernel without them: the walk over every process.
  EXPECT_EQ(table.webProcessesBelow(10), (std::vector<ProcessId>{{14, 140}}));
  EXPECT_EQ(table.webProcessesBelow(20), (std::vector<ProcessId>{{21, 210}}));
  EXPECT_TRUE(table.webProcessesBelow(14).empty());
}

TEST(ProcessTable, ASignalReachesOnlyTheProcessThatWasSeen) {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) pause();
  }
  const ProcessTable table;
  const auto seen = table.find(child);
  ASSERT_TRUE(seen);
  // The same id with another start is another process: nothing is sent.
  EXPECT_FALSE(table.signal({child, seen->startTime + 1}, SIGKILL));
  EXPECT_TRUE(table.stat(*seen));
  EXPECT_NE(table.stat(*seen)->state, 'Z');
  EXPECT_TRUE(table.signal(*seen, SIGKILL));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Reaped: the id names nothing, or a newer process.
  EXPECT_FALSE(table.signal(*seen, SIGKILL));
}

TEST(ProcessTable, ThisProcessIsFoundWithItsOwnStart) {
  const ProcessTable table;
  const auto self = table.find(getpid());
  ASSERT_TRUE(self);
  EXPECT_GT(self->startTime, 0u);
  const auto status = table.status(*self);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->ppid, static_cast<long>(getppid()));
}

}  // namespace
}  // namespace vitrel
