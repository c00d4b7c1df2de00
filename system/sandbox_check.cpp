#include "system/sandbox_check.h"

#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "system/engine_processes.h"
#include "system/private_env.h"

extern char** environ;

namespace vitrel {

namespace {

using Clock = std::chrono::steady_clock;

// The proxy's socket in the check's folder; see start().
constexpr const char* kSocketName = "socket";
// A file in its place for the web process's sandbox.
constexpr const char* kSocketStandIn = "socket-stand-in";

// Far more than the few milliseconds it takes; a sandbox that needs longer is broken too.
constexpr auto kLimit = std::chrono::seconds(5);

bool Exists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

// The engine's own tests for where it does not use bubblewrap.
bool InsideFlatpak() { return Exists("/.flatpak-info"); }
// (Docker's /.dockerenv is not one of them: there the engine runs bubblewrap as anywhere else.)
bool InsideContainer() { return Exists("/run/.containerenv"); }

// A pipe end above the standard descriptors and fd 3, closed on exec.
int HighFd(int fd) {
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

bool Pipe(int ends[2]) {
  int raw[2];
  if (::pipe2(raw, O_CLOEXEC) != 0) return false;
  ends[0] = HighFd(raw[0]);
  ends[1] = HighFd(raw[1]);
  return ends[0] >= 0 && ends[1] >= 0;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// The first line the programs wrote, for the message.
std::string FirstLine(const std::string& text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto end = text.find('\n', begin);
    std::string line =
        text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (line.find_first_not_of(" \t\r") != std::string::npos) {
      constexpr std::size_t kLongest = 300;
      if (line.size() > kLongest) line = line.substr(0, kLongest) + "...";
      return line;
    }
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return {};
}

void ReadAvailable(int fd, std::string& out) {
  char buf[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (out.size() < 8192) out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace

std::string SandboxFailureMessage(const std::string& why) {
  return "Web pages can't be shown safely on this machine: " + why + ".";
}

std::string EngineBusSocketPath(std::string_view address) {
  if (address.substr(0, 5) != "unix:") return {};
  const auto at = address.find("path=");
  if (at == std::string_view::npos) return {};
  const std::string_view rest = address.substr(at + 5);
  return std::string(rest.substr(0, rest.find(',')));
}

SandboxCheck::~SandboxCheck() {
  end(m_run);
  end(m_web);
  removeFolder();
}

void SandboxCheck::removeFolder() {
  if (m_folder.empty()) return;
  // The proxy may still be on its way out and take its socket with it while the folder is being
  // emptied, which stops remove_all short of the folder itself; it goes on the next try.
  std::error_code ec;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::filesystem::remove_all(m_folder, ec);
    if (!std::filesystem::exists(m_folder, ec) && !ec) {
      ForgetFolderAtEnd(m_folder);
      break;
    }
  }
  m_folder.clear();
}

namespace {

// The root the engine gives each of its sandboxes, in its order: the system's read-only parts,
// fresh /dev, /proc and /tmp, the runtime folder made in it.
void AddEngineRoot(std::vector<std::string>& args, const char* runtime) {
  args.insert(args.end(),
              {"--ro-bind", "/etc", "/etc", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
  if (runtime != nullptr && runtime[0] == '/') args.insert(args.end(), {"--dir", runtime});
  args.insert(args.end(), {"--symlink", "../run", "/var/run", "--symlink", "../tmp", "/var/tmp"});
  for (const char* dir : {"/sys/block", "/sys/bus", "/sys/class", "/sys/dev", "/sys/devices"})
    args.insert(args.end(), {"--ro-bind", dir, dir});
  for (const char* dir : {"/usr/share", "/usr/local/share", "/lib", "/usr/lib", "/usr/local/lib",
                          "/lib64", "/usr/lib64", "/usr/local/lib64"})
    args.insert(args.end(), {"--ro-bind-try", dir, dir});
}

// What the engine binds into a web process's sandbox from the environment: the X server's
// socket and cookie, the sound servers' sockets and settings, the fonts' settings, folders and
// cache, the cache folder, the toolkit's settings, themes and icons. All of them are "-try"
// binds, skipped where the path does not exist, but not where it can't be followed (a file
// where a folder is expected).
void AddWebProcessBinds(std::vector<std::string>& args) {
  const std::string home = g_get_home_dir();
  const std::string config = g_get_user_config_dir();
  const std::string cache = g_get_user_cache_dir();
  const std::string data = g_get_user_data_dir();
  const std::string runtime = g_get_user_runtime_dir();
  constexpr const char* rw = "--bind-try";
  constexpr const char* ro = "--ro-bind-try";
  const char* cookie = std::getenv("XAUTHORITY");
  std::vector<std::pair<const char*, std::string>> binds = {
      {ro, cookie != nullptr && cookie[0] != '\0' ? cookie : home + "/.Xauthority"},
      {rw, runtime + "/pulse"},
      {ro, config + "/pulse"},
      {ro, home + "/.pulse"},
      {ro, home + "/.asoundrc"},
      {rw, home + "/.sndio"},
      {ro, config + "/fontconfig"},
      {ro, home + "/.fontconfig"},
      {rw, cache + "/fontconfig"},
      {ro, home + "/.fonts.conf"},
      {ro, config + "/.fonts.conf.d"},
      {ro, data + "/fonts"},
      {ro, home + "/.fonts"},
      {rw, cache},
      {ro, config + "/gtk-3.0"},
      {ro, data + "/themes"},
      {ro, home + "/.themes"},
      {ro, home + "/.icons"},
  };
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && display[0] == ':')
    binds.insert(binds.begin(), {rw, "/tmp/.X11-unix/X" +
                                         std::string(display + 1, std::strcspn(display + 1, "."))});
  for (const auto& [how, path] : binds) args.insert(args.end(), {how, path, path});
}

}  // namespace

SandboxCheck::Run SandboxCheck::spawn(Kind kind) {
  Run run;
  int ready[2] = {-1, -1};
  int errors[2] = {-1, -1};
  if ((kind == Kind::Proxy && !Pipe(ready)) || !Pipe(errors)) {
    m_startError = std::string("no pipe for the check: ") + std::strerror(errno);
    return run;
  }
  // The options the engine gives bubblewrap for its processes: their own process, IPC, host
  // name and network namespaces, a new session, and an end with their parent.
  std::vector<std::string> args = {kBubblewrap,     "--die-with-parent",   "--new-session",
                                   "--unshare-pid", "--unshare-ipc",       "--unshare-uts",
                                   "--unshare-net", "--unshare-cgroup-try"};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string socket = m_folder + "/" + kSocketName;
  // A program that can't fail, bound in where the engine's root has none.
  const auto addTrue = [&] {
    char resolved[PATH_MAX];
    const std::string program =
        ::realpath("/bin/true", resolved) != nullptr ? resolved : "/bin/true";
    args.insert(args.end(), {"--ro-bind", program, program, "--", program});
  };
  switch (kind) {
    case Kind::Proxy: {
      // The engine's proxy sandbox: its root, the proxies' socket folder bound in the runtime
      // folder, and the folder of each bus socket the environment names, as the engine reads
      // the address.
      AddEngineRoot(args, runtime);
      args.insert(args.end(), {"--ro-bind", kDBusProxy, kDBusProxy, "--bind", m_folder, m_folder});
      for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"}) {
        const char* value = std::getenv(variable);
        const std::string bus = EngineBusSocketPath(value != nullptr ? value : "");
        if (bus.empty()) continue;
        g_autofree char* folder = g_path_get_dirname(bus.c_str());
        args.insert(args.end(), {"--bind", folder, folder});
      }
      const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      // The proxy connects to the bus only for a client, so an address without a bus behind
      // it still shows whether the proxy starts.
      const std::string address = bus != nullptr && std::strncmp(bus, "unix:", 5) == 0
                                      ? std::string(bus)
                                      : "unix:path=" + m_folder + "/no-bus";
      args.insert(args.end(), {"--", kDBusProxy, "--fd=3", address, socket, "--filter"});
      break;
    }
    case Kind::WebProcess:
      // The engine's web process sandbox: its root, the proxy's socket bound in as the
      // process's bus (a file standing in for it here, so that this runs beside the proxy
      // rather than after it), and what it binds from the environment.
      AddEngineRoot(args, runtime);
      args.insert(args.end(), {"--ro-bind", m_folder + "/" + kSocketStandIn, m_folder + "/bus"});
      AddWebProcessBinds(args);
      addTrue();
      break;
    case Kind::Plain:
      args.insert(args.end(), {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"});
      addTrue();
      break;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  if (kind == Kind::Proxy) posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, kBubblewrap, &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  CloseFd(ready[1]);
  CloseFd(errors[1]);
  if (rc != 0) {
    CloseFd(ready[0]);
    CloseFd(errors[0]);
    m_startError =
        std::string("the sandbox (") + kBubblewrap + ") can't be run: " + std::strerror(rc);
    return run;
  }
  run.pid = pid;
  run.ready = ready[0];
  run.errors = errors[0];
  ::fcntl(run.errors, F_SETFL, O_NONBLOCK);
  return run;
}

void SandboxCheck::start() {
  if (InsideFlatpak()) {
    m_skipped = true;
    return;
  }
  std::string base = RuntimeDir();
  if (base.empty()) base = "/tmp";
  // Joined as the engine joins its socket's path, and as long: "vitrel-check-XXXXXX/socket"
  // against "webkitgtk/bus-proxy-XXXXXX", so that a runtime folder too deep for a socket's
  // path (108 bytes) fails here too.
  g_autofree char* folder = g_build_filename(base.c_str(), "vitrel-check-XXXXXX", nullptr);
  std::string templ = folder;
  if (::mkdtemp(templ.data()) == nullptr) {
    m_startError = "no folder for the check in " + base + ": " + std::strerror(errno);
    return;
  }
  m_folder = templ;
  RemoveFolderAtEnd(m_folder);
  m_run = spawn(Kind::Proxy);
  const std::string standIn = m_folder + "/" + kSocketStandIn;
  const int fd = ::open(standIn.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    m_startError = "no file for the check in " + m_folder + ": " + std::strerror(errno);
    return;
  }
  ::close(fd);
  m_web = spawn(Kind::WebProcess);
}

void SandboxCheck::end(Run& run) {
  if (run.pid > 0) {
    ::kill(-run.pid, SIGKILL);
    ::kill(run.pid, SIGKILL);
    int status = 0;
    while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  run.pid = -1;
  CloseFd(run.ready);
  CloseFd(run.errors);
}

// Waits for the run; empty when it did what it should (the proxy listens, or bubblewrap ran its
// program), else why not.
std::optional<std::string> SandboxCheck::failure(bool withProxy, Run& run) {
  if (run.pid <= 0) return m_startError.value_or("the check did not start");
  const auto deadline = Clock::now() + kLimit;
  std::string errors;
  bool listening = false;
  bool ended = false;
  int status = 0;
  while (!listening && !ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[2] = {{run.errors, POLLIN, 0}, {run.ready, POLLIN, 0}};
    const int nfds = withProxy ? 2 : 1;
    // Without the proxy there is no sign to wait for but the end; look every few milliseconds.
    const int wait = withProxy ? static_cast<int>(left) : static_cast<int>(std::min<long>(left, 5));
    if (::poll(fds, static_cast<nfds_t>(nfds), wait) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) ReadAvailable(run.errors, errors);
    if (withProxy && (fds[1].revents & POLLIN) != 0) {
      char byte = 0;
      if (::read(run.ready, &byte, 1) == 1) listening = true;
    }
    if (!listening && ::waitpid(run.pid, &status, WNOHANG) == run.pid) {
      ended = true;
      run.pid = -1;
    }
  }
  ReadAvailable(run.errors, errors);
  if (listening) {
    // The proxy says it listens even where its socket went elsewhere (a path too long for a
    // socket is cut short), which leaves the engine's web process without its bus.
    struct stat st {};
    const std::string socket = m_folder + "/" + kSocketName;
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return std::nullopt;
    return "its socket was not made at " + socket;
  }
  if (ended && !withProxy && WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  std::string why;
  if (!ended)
    why = "did not answer within " + std::to_string(kLimit.count()) + " s";
  else
    why = DescribeStatus(status);
  const std::string said = FirstLine(errors);
  if (!said.empty()) why += ": " + said;
  return why;
}

std::optional<std::string> SandboxCheck::finish() {
  if (m_skipped) return std::nullopt;
  if (m_startError) return m_startError;
  const auto proxy = failure(true, m_run);
  const auto web = failure(false, m_web);
  end(m_run);
  end(m_web);
  removeFolder();
  if (!proxy) {
    if (!web) return std::nullopt;
    return "the web process's sandbox can't be set up (" + *web + ")";
  }
  // Which of the two failed: bubblewrap alone, with a program that can't fail.
  Run plain = spawn(Kind::Plain);
  const auto sandbox = failure(false, plain);
  end(plain);
  if (sandbox) {
    // In a container where bubblewrap does not work the engine runs pages without it, and says
    // so once they run (WebProcessesSandboxed): not this check's business.
    if (InsideContainer()) return std::nullopt;
    return std::string("the sandbox (") + kBubblewrap + ") does not start (" + *sandbox + ")";
  }
  return std::string("the D-Bus proxy (") + kDBusProxy + ") does not start in the sandbox (" +
         *proxy + ")";
}

bool LooksSandboxed(const ProcessStatus& webProcess, const ProcessStatus& self) {
  return webProcess.pidNamespaceDepth > self.pidNamespaceDepth && webProcess.seccomp == 2;
}

std::optional<bool> WebProcessesSandboxed(const ProcessTable& table) {
  const auto me = table.find(::getpid());
  const auto self = me ? table.status(*me) : std::nullopt;
  if (!self) return std::nullopt;
  std::optional<bool> sandboxed;
  for (const ProcessId& web : table.webProcessesBelow(::getpid())) {
    const auto status = table.status(web);
    if (!status) continue;
    if (!LooksSandboxed(*status, *self)) return false;
    sandboxed = true;
  }
  return sandboxed;
}

}  // namespace vitrel
