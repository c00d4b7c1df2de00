// The memory watch against processes of its own making: which it ends, and what it tells.
#include "engine/memory_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace vitrel {
namespace {

constexpr std::uint32_t kLimitMiB = 100;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::chrono::milliseconds kFewTicks{MemoryWatch::kPollMs * 4};

// Web processes and their memory, as the program's process table would give them.
class FakeProcesses : public WebProcessHost {
 public:
  std::map<int, std::uint64_t> privateBytes;  // by pid; the start time is the pid's double
  std::vector<ProcessId> ended;
  bool endFails = false;  // the process ended by itself just before
  int scans = 0;

  std::vector<ProcessId> webProcesses() override {
    ++scans;
    std::vector<ProcessId> out;
    for (const auto& [pid, bytes] : privateBytes) out.push_back(id(pid));
    return out;
  }
  std::optional<std::uint64_t> privateMemory(const ProcessId& process) override {
    const auto it = privateBytes.find(process.pid);
    if (it == privateBytes.end() || id(process.pid) != process) return std::nullopt;
    return it->second;
  }
  bool end(const ProcessId& process) override {
    if (endFails) return false;
    ended.push_back(process);
    privateBytes.erase(process.pid);
    return true;
  }
  std::optional<bool> webProcessesSandboxed() override { return true; }

  static ProcessId id(int pid) { return {pid, static_cast<std::uint64_t>(pid) * 2}; }
};

// Runs the main loop until `done` or `limit` has gone by.
template <typename F>
bool runUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
  return done();
}

TEST(MemoryWatch, EndsTheProcessAtTheLimitAndSaysSoAtOnce) {
  FakeProcesses processes;
  processes.privateBytes = {{10, 50 * kMiB}, {11, kLimitMiB * kMiB}};
  int told = 0;
  MemoryWatch watch(processes, kLimitMiB, [&] {
    ++told;
    // Told before anything else can happen to the process.
    EXPECT_EQ(processes.ended.size(), 1u);
  });
  ASSERT_TRUE(runUntil([&] { return !processes.ended.empty(); }));
  EXPECT_EQ(processes.ended, (std::vector<ProcessId>{FakeProcesses::id(11)}));
  EXPECT_EQ(told, 1);
  // The one below the limit goes on.
  runUntil([] { return false; }, kFewTicks);
  EXPECT_EQ(processes.ended.size(), 1u);
  EXPECT_EQ(told, 1);
}

TEST(MemoryWatch, AProcessThatCouldNotBeEndedIsNotToldAsEnded) {
  FakeProcesses processes;
  processes.privateBytes = {{10, 2 * kLimitMiB * kMiB}};
  processes.endFails = true;
  int told = 0;
  MemoryWatch watch(processes, kLimitMiB, [&] { ++told; });
  runUntil([] { return false; }, kFewTicks);
  EXPECT_EQ(told, 0);
  EXPECT_GT(processes.scans, 0);
}

TEST(MemoryWatch, ALoadMakesItLookForNewProcessesAtTheNextTick) {
  FakeProcesses processes;
  MemoryWatch watch(processes, kLimitMiB, [] {});
  ASSERT_TRUE(runUntil([&] { return processes.scans == 1; }));
  // A new process grows past the limit; without a load it would be found only at the next scan,
  // seconds later.
  processes.privateBytes = {{12, 3 * kLimitMiB * kMiB}};
  watch.lookForNewProcesses();
  ASSERT_TRUE(runUntil([&] { return !processes.ended.empty(); }));
  EXPECT_EQ(processes.scans, 2);
}

}  // namespace
}  // namespace vitrel
