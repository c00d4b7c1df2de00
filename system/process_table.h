#pragma once
// The processes of the machine as /proc tells of them, read in one place for the program and
// its tests. A process is named by its ProcessId (id and start time), and nothing is read of it
// or done to it once its id has gone to another process: every read checks the start time after
// it, and a signal goes through a descriptor of the process itself (pidfd) opened while the
// start time still matched.
//
// Only GLib and the C library: used from any thread, also at the very end of the program.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/process_id.h"

namespace vitrel {

static_assert(sizeof(pid_t) == sizeof(ProcessId::pid));

// The engine's web process, as the kernel names it: the first 15 bytes of "WebKitWebProcess".
inline constexpr std::string_view kWebProcessName = "WebKitWebProces";

// What /proc/<pid>/stat says of a process.
struct ProcessStat {
  std::string name;  // 15 bytes at most, and may hold spaces and parentheses
  char state = 0;    // R, S, D, T, ...; Z and X: dead, only waiting to be reaped
  pid_t ppid = 0;
  std::uint64_t cpuTicks = 0;  // user and system time so far, in clock ticks
  std::uint64_t startTime = 0;
};
std::optional<ProcessStat> ParseProcessStat(std::string_view text);

// What /proc/<pid>/status says of a process's confinement.
struct ProcessStatus {
  std::string name;
  long ppid = -1;
  int pidNamespaceDepth = 0;  // entries on the NSpid line
  int seccomp = -1;           // 0 none, 1 strict, 2 filter
  bool noNewPrivs = false;
};
std::optional<ProcessStatus> ParseProcessStatus(std::string_view text);

// What /proc/<pid>/statm says of a process's memory, in bytes.
struct ProcessMemory {
  std::uint64_t resident = 0;
  std::uint64_t privateResident = 0;  // resident and not file-backed
};
std::optional<ProcessMemory> ParseProcessMemory(std::string_view statm, std::uint64_t pageSize);

// The process ids listed in a /proc/<pid>/task/<tid>/children file.
std::vector<pid_t> ParseChildren(std::string_view text);

// Every process below `root` in a table of process -> parent (any depth).
std::vector<pid_t> DescendantsOf(pid_t root, const std::map<pid_t, pid_t>& parents);

class ProcessTable {
 public:
  // `root` holds a folder per process, as /proc does (tests lay out trees of their own).
  explicit ProcessTable(std::string root = "/proc");

  // The process that has id `pid` now; nullopt when there is none.
  std::optional<ProcessId> find(pid_t pid) const;
  // Each of these is nullopt once `process` has ended or its id names another process.
  std::optional<ProcessStat> stat(const ProcessId& process) const;
  std::optional<ProcessStatus> status(const ProcessId& process) const;
  std::optional<ProcessMemory> memory(const ProcessId& process) const;
  // The text of the file `name` in the process's folder.
  std::optional<std::string> read(const ProcessId& process, const std::string& name) const;

  // Sends `signal` to `process`; false, and nothing sent, when it has ended or its id names
  // another process now.
  bool signal(const ProcessId& process, int signal) const;

  // A process as a walk over the table finds it.
  struct Entry {
    ProcessId id;
    pid_t ppid = 0;
    std::string name;
  };
  // Every process there is now.
  std::vector<Entry> all() const;
  // Every process below `ancestor`, at any depth.
  std::vector<Entry> descendantsOf(pid_t ancestor) const;
  // The engine's web processes below `ancestor`, through the sandbox's launchers (a few levels).
  std::vector<ProcessId> webProcessesBelow(pid_t ancestor) const;

 private:
  std::string folderOf(pid_t pid) const;
  std::optional<std::string> readNow(pid_t pid, const std::string& name) const;
  // Whether the kernel lists each thread's children (CONFIG_PROC_CHILDREN).
  bool hasChildrenFiles() const;
  // The children of every thread of `pid`, as the children files list them.
  std::vector<pid_t> childrenOf(pid_t pid) const;
  void collectWebProcesses(pid_t pid, int depth, std::vector<ProcessId>& out) const;

  std::string m_root;
};

}  // namespace vitrel
