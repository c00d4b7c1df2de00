#pragma once
// A process for good: its id together with the moment it started. An id is given to a new
// process once the old one has gone, so the id alone may name another process by the time it
// is used; with the start time, a process that took the id since is never taken for this one.
#include <cstdint>

namespace vitrel {

struct ProcessId {
  int pid = 0;                  // pid_t on Linux
  std::uint64_t startTime = 0;  // clock ticks after boot, as /proc/<pid>/stat gives it
  bool operator==(const ProcessId&) const = default;
};

}  // namespace vitrel
