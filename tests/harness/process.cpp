/*
 * Starts children with fork and exec, follows them by polling and ends them by process group; the
 * pipe, file and environment helpers serve the same tests. The constructor learns through a pipe
 * whether exec worked before it returns. After that, running() is the one place that calls
 * waitpid: it keeps the result in m_status, and waitExit and stop rely on it, so a child is reaped
 * once.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "poll.h"

namespace e2e {

std::string ExitStatus::describe() const {
  return exited ? "exit status " + std::to_string(code) : "killed by signal " + std::to_string(code);
}

namespace {

// The pointers lead into the strings of `v`, which must outlive the result unchanged. The closing
// nullptr marks the end of the list for exec.
std::vector<char*> cStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

int openOutput(const std::string& path) {
  const char* p = path.empty() ? "/dev/null" : path.c_str();
  const int fd = ::open(p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + std::string(p) + ": " + std::strerror(errno));
  return fd;
}

}  // namespace

Process::Process(const SpawnOptions& options) {
  if (options.argv.empty()) throw std::runtime_error("no program to run");
  m_name = options.argv.front();
  // Built before the fork, since allocating memory is not async-signal-safe in the child.
  auto argv = cStrings(options.argv);
  auto envp = cStrings(options.env);
  const int out = openOutput(options.stdoutPath);
  const int err = openOutput(options.stderrPath);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would send no death signal; a changed parent pid
    // shows that case.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The flag is cleared in the child only, so the test's own copy stays close-on-exec and does
    // not leak into other children.
    if (options.keepFd >= 0) {
      const int flags = ::fcntl(options.keepFd, F_GETFD);
      ::fcntl(options.keepFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    // A blocked-signal mask survives exec; with SIGTERM blocked the program would not react to
    // stop().
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(argv[0], argv.data(), envp.data());
    // Saved at once, before write can change errno.
    const int e = errno;
    [[maybe_unused]] auto n = ::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from here, so the group exists before we might signal it
  ::close(report[1]);
  ::close(in);
  ::close(out);
  ::close(err);
  int childErrno = 0;
  // Blocks until the child's write end is closed, which is why the parent closed its own copy
  // above. No bytes means that exec succeeded, a whole int is its errno.
  const auto n = ::read(report[0], &childErrno, sizeof childErrno);
  ::close(report[0]);
  m_pid = pid;
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    // Reaped here because the destructor does not run when the constructor throws.
    waitExit(std::chrono::milliseconds(2000));
    throw std::runtime_error("cannot run " + m_name + ": " + std::strerror(childErrno));
  }
}

Process::~Process() { stop(); }

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The process held so far is ended first; otherwise its pid would be lost and nothing would
    // stop it.
    stop();
    m_pid = other.m_pid;
    m_name = std::move(other.m_name);
    m_status = other.m_status;
    m_groupKilled = other.m_groupKilled;
    // Makes the destructor of the moved-from object do nothing.
    other.m_pid = -1;
    other.m_status.reset();
  }
  return *this;
}

// An exit(3) becomes exited true with code 3, a death by SIGKILL exited false with code 9.
void Process::reap(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.code = WTERMSIG(raw);
  }
  m_status = s;
}

bool Process::running() {
  if (m_pid < 0 || m_status) return false;
  int raw = 0;
  const pid_t r = ::waitpid(m_pid, &raw, WNOHANG);
  if (r == m_pid) {
    reap(raw);
    return false;
  }
  // Zero means still alive; an error also counts as not running, but leaves m_status empty.
  return r == 0;
}

std::optional<ExitStatus> Process::waitExit(std::chrono::milliseconds limit) {
  if (m_pid < 0) return std::nullopt;
  waitUntil([&] { return !running(); }, limit, std::chrono::milliseconds(2));
  return m_status;
}

void Process::stop(std::chrono::milliseconds grace) {
  if (m_pid < 0) return;
  // stop() can run again from the destructor. By then the group number may belong to other
  // processes, so it is signalled in one call only.
  if (!m_groupKilled) {
    // The group may outlive its leader (helper processes), so it is signalled even when the
    // leader has already ended.
    if (running()) {
      ::kill(-m_pid, SIGTERM);
      // Returns as soon as the leader ends, so `grace` is only the upper bound.
      waitExit(grace);
    }
    ::kill(-m_pid, SIGKILL);
    m_groupKilled = true;
  }
  if (!m_status) waitExit(std::chrono::milliseconds(5000));
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

// Single quotes cannot hold a single quote, so each one closes the quoting, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `limit` covers the whole line, not each byte. Reading byte by byte leaves whatever follows the
// newline in `fd`; a line cut off by end of file is dropped.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto end = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char c = 0;
    const auto n = ::read(fd, &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

LinePipe::LinePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  m_read = fds[0];
  m_write = fds[1];
}

LinePipe::~LinePipe() {
  if (m_write >= 0) ::close(m_write);
  if (m_read >= 0) ::close(m_read);
}

std::optional<std::string> LinePipe::readLine(std::chrono::milliseconds limit) {
  // Start the child before this call: afterwards writeEnd() is -1.
  if (m_write >= 0) ::close(m_write);
  m_write = -1;
  return e2e::readLine(m_read, limit);
}

std::string makeTempDir(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X in place, so templ then holds the real name.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return templ;
}

void removeTree(const std::string& path) {
  // Errors land in `ec` and are ignored, so a failed cleanup does not throw.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> environmentOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> variables;
  // Entries end in a zero byte, not a newline, so values with line breaks stay whole.
  for (std::string entry; std::getline(file, entry, '\0');) variables.push_back(entry);
  return variables;
}

}  // namespace e2e
