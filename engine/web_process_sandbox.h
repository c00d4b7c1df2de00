#pragma once
// Whether the engine could give its web processes the sandbox it was asked for: where bubblewrap
// is missing or does not work, the engine runs pages without it and says nothing. So once a page
// is in, this process's web processes are looked at under /proc.
#include <optional>
#include <string>
#include <string_view>

namespace vitrel::policy {

// What /proc/<pid>/status tells about a process.
struct ProcStatus {
  std::string name;
  long ppid = -1;
  int pidNamespaceDepth = 0;  // entries on the NSpid line
  int seccomp = -1;           // 0 none, 1 strict, 2 filter
  bool noNewPrivs = false;
};
std::optional<ProcStatus> ParseProcStatus(std::string_view text);

// A web process runs in the engine's sandbox when it has a process namespace below its
// parent's and a system call filter.
bool LooksSandboxed(const ProcStatus& webProcess, const ProcStatus& self);

enum class SandboxState { NoWebProcess, Sandboxed, NotSandboxed };
// Looks for this process's web processes under /proc.
SandboxState CheckWebProcessSandbox();

}  // namespace vitrel::policy
