#pragma once
// Whether the engine's sandbox can start on this machine, found out before the engine tries.
//
// The engine runs every web process, and a D-Bus proxy beside it, under bubblewrap. Where either
// fails to start, the engine aborts the whole program from inside its process launcher
// ("Failed to fully launch dbus-proxy", SIGTRAP), which no caller can catch. So start-up runs the
// proxy under bubblewrap itself, with the same programs, the same kinds of namespaces and what
// the engine binds from the environment (a fresh /tmp, the runtime folder, the folders of the
// buses' sockets), its socket's path as long as the engine's, and ends with a message that says
// why when that fails.
//
// Where the engine itself would not use bubblewrap (inside Flatpak it uses flatpak-spawn; in a
// container where bubblewrap does not work it runs pages without the sandbox), there is nothing
// to check before. Once pages run, WebProcessesSandboxed tells whether the engine did give its
// web processes the sandbox, and the engine says so on standard error when it did not.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "system/process_table.h"

namespace vitrel {

class SandboxCheck {
 public:
  // The programs the engine runs; fixed when the engine was built.
  static constexpr const char* kBubblewrap = "/usr/bin/bwrap";
  static constexpr const char* kDBusProxy = "/usr/bin/xdg-dbus-proxy";

  SandboxCheck() = default;
  ~SandboxCheck();
  SandboxCheck(const SandboxCheck&) = delete;
  SandboxCheck& operator=(const SandboxCheck&) = delete;

  // Starts the check without waiting for it, so that it runs beside the engine's load.
  void start();
  // Waits for the check (at most a few seconds); empty when the sandbox starts, otherwise the
  // reason it does not.
  std::optional<std::string> finish();

 private:
  struct Run {
    pid_t pid = -1;
    int ready = -1;   // the proxy writes a byte here once it listens
    int errors = -1;  // bubblewrap's and the proxy's standard error
  };
  // The proxy as the engine runs it; a web process's sandbox as the engine sets it up around
  // the proxy's socket; bubblewrap alone.
  enum class Kind { Proxy, WebProcess, Plain };
  Run spawn(Kind kind);
  std::optional<std::string> failure(bool withProxy, Run& run);
  void end(Run& run);
  void removeFolder();

  std::string m_folder;  // the proxy's socket goes here
  Run m_run;             // the proxy
  Run m_web;             // the web process's sandbox, beside it
  bool m_skipped = false;
  std::optional<std::string> m_startError;
};

// The run-time error's text for a sandbox that can't start.
std::string SandboxFailureMessage(const std::string& why);

// A web process runs in the engine's sandbox when it has a process namespace below its
// parent's and a system call filter.
bool LooksSandboxed(const ProcessStatus& webProcess, const ProcessStatus& self);

// Whether the web processes of this process run in the engine's sandbox; nullopt while none is
// seen (a committed page has one, so /proc may hide them).
std::optional<bool> WebProcessesSandboxed(const ProcessTable& table = ProcessTable());

// The socket whose folder the engine binds into its D-Bus proxy's sandbox for a bus `address`,
// read as the engine reads it: the first "path=" of a "unix:" address up to the next comma,
// as it stands (escapes and all). Empty when the engine binds nothing for it.
std::string EngineBusSocketPath(std::string_view address);

}  // namespace vitrel
