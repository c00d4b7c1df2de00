/*
 * Judges from /proc whether the web processes below this one run sandboxed. One pass parses every
 * readable process status into a map by pid; a second picks entries by name, follows their parent
 * links through that map up to this process, and compares each match with this process's own
 * status. Nothing is kept between calls, so an answer holds only for the moment it was taken.
 */
#include "engine/web_process_sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace vitrel::policy {

std::optional<ProcStatus> ParseProcStatus(std::string_view text) {
  ProcStatus s;
  bool haveName = false;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is still parsed; emptying the text then ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::string value(line.substr(colon + 1));
    const auto first = value.find_first_not_of(" \t");
    value.erase(0, first == std::string::npos ? value.size() : first);
    if (key == "Name") {
      s.name = value;
      haveName = true;
    } else if (key == "PPid") {
      s.ppid = std::strtol(value.c_str(), nullptr, 10);
    } else if (key == "NSpid") {
      // One pid per nested namespace: "4321 7" gives depth 2.
      std::istringstream in(value);
      long pid = 0;
      int n = 0;
      while (in >> pid) ++n;
      s.pidNamespaceDepth = n;
    } else if (key == "Seccomp") {
      s.seccomp = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    } else if (key == "NoNewPrivs") {
      s.noNewPrivs = std::strtol(value.c_str(), nullptr, 10) != 0;
    }
  }
  // A missing Seccomp or NSpid line is no failure: the defaults -1 and 0 make LooksSandboxed
  // answer false.
  if (!haveName || s.ppid < 0) return std::nullopt;
  return s;
}

bool LooksSandboxed(const ProcStatus& webProcess, const ProcStatus& self) {
  return webProcess.pidNamespaceDepth > self.pidNamespaceDepth && webProcess.seccomp == 2;
}

namespace {

std::optional<ProcStatus> ReadProcStatus(const std::string& pidDir) {
  std::ifstream in(pidDir + "/status");
  // A process can end between the listing and this read; the caller skips it.
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return ParseProcStatus(text.str());
}

}  // namespace

SandboxState CheckWebProcessSandbox() {
  const auto self = ReadProcStatus("/proc/self");
  if (!self) return SandboxState::NoWebProcess;
  std::map<long, ProcStatus> all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto s = ReadProcStatus(entry.path().string()))
      all.emplace(std::strtol(name.c_str(), nullptr, 10), std::move(*s));
  }
  const long me = static_cast<long>(::getpid());
  // Ancestors count, not just the direct parent, since helper processes may stand between. The
  // entries are read at different moments, so the hop limit ends the walk even if reused pids form
  // a loop.
  auto descendsFromMe = [&](long pid) {
    for (int hops = 0; hops < 64; ++hops) {
      const auto it = all.find(pid);
      if (it == all.end()) return false;
      pid = it->second.ppid;
      if (pid == me) return true;
      if (pid <= 1) return false;
    }
    return false;
  };
  // The kernel keeps the first 15 bytes of the program's name.
  constexpr std::string_view kWebProcess = "WebKitWebProces";
  SandboxState state = SandboxState::NoWebProcess;
  for (const auto& [pid, status] : all) {
    if (std::string_view(status.name).substr(0, kWebProcess.size()) != kWebProcess) continue;
    if (!descendsFromMe(pid)) continue;
    // One unsandboxed process settles the answer; Sandboxed needs every match to pass.
    if (!LooksSandboxed(status, *self)) return SandboxState::NotSandboxed;
    state = SandboxState::Sandboxed;
  }
  return state;
}

}  // namespace vitrel::policy
