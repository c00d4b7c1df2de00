#pragma once
// The memory limit, enforced from outside the page's process.
//
// The engine's own limit is checked by each web process on its own main thread, between tasks:
// a page that allocates inside one long script (for (;;) keep.push(new Array(1e6))) never lets
// that check run and takes the process to the machine's limit. So the window's side also looks
// at its web processes' private resident memory every kPollMs and ends one that has reached the
// limit; the view then shows the memory-limit page, and the next load starts a new process.
// Built into the engine module.
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vitrel {

namespace memwatch {

// The private (not file-backed) resident bytes from the text of /proc/<pid>/statm.
std::optional<std::uint64_t> PrivateResidentBytes(std::string_view statm, std::uint64_t pageSize);

// The process ids listed in a /proc/<pid>/task/<tid>/children file.
std::vector<pid_t> ParseChildren(std::string_view text);

struct StatFields {
  std::string_view name;  // as the kernel keeps it: 15 bytes at most
  pid_t ppid = 0;
  std::uint64_t startTime = 0;  // clock ticks after boot: with the pid, one process for good
};
// The fields of /proc/<pid>/stat that say which process it is; the name may hold spaces and
// parentheses.
std::optional<StatFields> ParseStat(std::string_view text);

struct WebProcess {
  pid_t pid = 0;
  std::uint64_t startTime = 0;
};
// The engine's web processes below `ancestor` (through the sandbox's launchers).
std::vector<WebProcess> FindWebProcesses(pid_t ancestor);

}  // namespace memwatch

class MemoryWatch {
 public:
  static constexpr int kPollMs = 100;

  // `onEnded` is told right after the watch has ended a web process, before the engine learns
  // of that end.
  MemoryWatch(std::uint32_t limitMiB, std::function<void()> onEnded);
  ~MemoryWatch();
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;

  // A load may have started a new web process: it is looked for at the next tick.
  void lookForNewProcesses() { m_ticksToRescan = 0; }

 private:
  static gboolean onTick(gpointer self);
  void look();

  std::function<void()> m_onEnded;
  std::uint64_t m_limitBytes;
  std::uint64_t m_pageSize;
  guint m_timer = 0;
  int m_ticksToRescan = 0;
  std::vector<memwatch::WebProcess> m_processes;
};

}  // namespace vitrel
