#pragma once
// Child processes of the tests. Each child leads a process group of its own, so ending it ends
// whatever it started in that group; each also dies with the test binary (parent-death signal),
// so a crashed or killed test leaves no X server or browser behind.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <vector>

namespace e2e {

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise by a signal
  int code = 0;         // exit code, or the signal number
  bool success() const { return exited && code == 0; }
  std::string describe() const;
};

struct SpawnOptions {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // the child's whole environment, NAME=value
  std::string stdoutPath;        // empty: /dev/null
  std::string stderrPath;        // empty: /dev/null
  int keepFd = -1;               // a descriptor the child inherits (for -displayfd and the like)
};

class Process {
 public:
  Process() = default;
  explicit Process(const SpawnOptions& options);  // throws std::runtime_error when exec fails
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return m_pid; }
  const std::string& name() const { return m_name; }

  // True while the child has not ended (reaps it when it has).
  bool running();
  // The exit status once the child has ended, waiting at most `limit`.
  std::optional<ExitStatus> waitExit(std::chrono::milliseconds limit);
  std::optional<ExitStatus> status() const { return m_status; }

  // SIGTERM to the group, then SIGKILL to the group after `grace`; reaps the leader.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  void reap(int raw);
  pid_t m_pid = -1;
  std::string m_name;
  std::optional<ExitStatus> m_status;
  bool m_groupKilled = false;
};

// The current environment's value of `name`, or `fallback`.
std::string envOr(const char* name, const std::string& fallback);

// `text` as one word of a shell command line, whatever it holds.
std::string shellQuoted(const std::string& text);

// Reads one line (without its newline) from `fd`, waiting at most `limit`; nullopt on timeout
// or end of file.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds limit);

// A pipe on which a child tells one line once it is ready (Xvfb's display number, the bus's
// address): the child keeps the write end (SpawnOptions::keepFd), the test reads the line.
class LinePipe {
 public:
  LinePipe();  // throws std::runtime_error when no pipe can be made
  ~LinePipe();
  LinePipe(const LinePipe&) = delete;
  LinePipe& operator=(const LinePipe&) = delete;

  int writeEnd() const { return m_write; }
  // Closes the test's own copy of the write end, so that a child that ends unheard is end of
  // file, then reads one line as readLine does.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);

 private:
  int m_read = -1;
  int m_write = -1;
};

// A fresh directory under the system's temporary directory; removed with its contents by
// removeTree.
std::string makeTempDir(const std::string& prefix);
void removeTree(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// The variables of a process's environment as it was started ("NAME=value" each).
std::vector<std::string> environmentOf(pid_t pid);

}  // namespace e2e
