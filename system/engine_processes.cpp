#include "system/engine_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "system/private_env.h"
#include "system/process_table.h"

namespace vitrel {

namespace cleanup {

bool IsSandboxInfoFolderOf(std::string_view name, pid_t pid) {
  const std::string prefix = "webkit-" + std::to_string(static_cast<long>(pid)) + "-";
  if (name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = name.substr(prefix.size());
  return !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string> BoundSocketPaths(std::string_view text,
                                          const std::vector<unsigned long>& inodes) {
  // "Num RefCount Protocol Flags Type St Inode Path", the path optional.
  const std::set<unsigned long> wanted(inodes.begin(), inodes.end());
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state;
    unsigned long inode = 0;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode)) continue;
    // The rest of the line after one space, as it stands: a path may hold spaces of its own.
    std::string path;
    std::getline(fields, path);
    if (path.size() < 2 || path[0] != ' ' || path[1] != '/') continue;
    if (wanted.count(inode) != 0) out.push_back(path.substr(1));
  }
  return out;
}

}  // namespace cleanup

namespace {

namespace fs = std::filesystem;

// The shared folders of the runtime folder that the engine fills.
constexpr const char* kSandboxInfoFolder = ".flatpak";
constexpr const char* kProxySocketFolder = "webkitgtk";

struct State {
  std::mutex mutex;
  std::string runtimeDir;
  bool hadSandboxInfoFolder = true;  // until known otherwise, never remove a shared folder
  bool hadProxySocketFolder = true;
  std::vector<std::string> folders;
  std::vector<void (*)()> calls;
  std::set<std::string> sockets;  // the proxies' sockets seen bound by our processes
  bool prepared = false;
  bool cleaned = false;
};

State& state() {
  static State* s = new State;  // never destroyed: used from atexit and a signal thread
  return *s;
}

int g_signalPipe[2] = {-1, -1};

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool OwnedByUs(const std::string& path, mode_t type) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type &&
         st.st_uid == ::geteuid();
}

std::vector<unsigned long> SocketInodes(pid_t pid) {
  std::vector<unsigned long> out;
  const std::string dir = "/proc/" + std::to_string(static_cast<long>(pid)) + "/fd";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec) continue;
    unsigned long inode = 0;
    if (std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1) out.push_back(inode);
  }
  return out;
}

// Stopped first, so that none of them can start another process while the tree is walked; a
// child forked just before its parent stopped is found on the next walk, still below it.
std::vector<ProcessId> StopDescendants(const ProcessTable& table) {
  std::set<pid_t> stopped;
  std::vector<ProcessId> out;
  for (int walk = 0; walk < 50; ++walk) {
    bool found = false;
    for (const ProcessTable::Entry& e : table.descendantsOf(::getpid())) {
      if (stopped.count(e.id.pid) != 0) continue;
      table.signal(e.id, SIGSTOP);
      stopped.insert(e.id.pid);
      out.push_back(e.id);
      found = true;
    }
    if (!found) break;
  }
  return out;
}

std::vector<ProcessId> Descendants(const ProcessTable& table) {
  std::vector<ProcessId> out;
  for (const ProcessTable::Entry& e : table.descendantsOf(::getpid())) out.push_back(e.id);
  return out;
}

std::vector<unsigned long> InodesHeldBy(const std::vector<ProcessId>& processes) {
  std::vector<unsigned long> inodes;
  for (const ProcessId& p : processes) {
    const auto own = SocketInodes(p.pid);
    inodes.insert(inodes.end(), own.begin(), own.end());
  }
  return inodes;
}

// The sockets under `socketDir` that `processes` hold.
std::vector<std::string> SocketsHeldBy(const ProcessTable& table,
                                       const std::vector<ProcessId>& processes,
                                       const std::string& socketDir) {
  const auto inodes = InodesHeldBy(processes);
  std::vector<std::string> out;
  if (inodes.empty()) return out;
  const auto self = table.find(::getpid());
  const auto sockets = self ? table.read(*self, "net/unix") : std::nullopt;
  for (const auto& path : cleanup::BoundSocketPaths(sockets.value_or(""), inodes))
    if (path.compare(0, socketDir.size(), socketDir) == 0) out.push_back(path);
  return out;
}

// A folder of the runtime folder as the engine names it (g_build_filename, which drops the
// slashes at the join): the paths seen in /proc are the engine's strings, so ours must be the
// same strings, whatever slashes the variable ends in.
std::string EngineFolder(const std::string& runtimeDir, const char* name) {
  g_autofree char* path = g_build_filename(runtimeDir.c_str(), name, nullptr);
  return path;
}

void RemoveSandboxInfoFolders(const std::string& runtimeDir) {
  const std::string dir = EngineFolder(runtimeDir, kSandboxInfoFolder);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!cleanup::IsSandboxInfoFolderOf(name, ::getpid())) continue;
    if (!OwnedByUs(e.path().string(), S_IFDIR)) continue;
    fs::remove_all(e.path(), ec);
  }
}

void CleanNow(State& s) {
  const ProcessTable table;
  const std::vector<ProcessId> processes = StopDescendants(table);
  // The proxies' sockets have random names in a folder shared with every other program using
  // the engine: the ones to remove are those our own processes hold, now or when they were made
  // (a Ctrl+C reaches the proxies too, and they may be gone already).
  std::set<std::string> sockets = s.sockets;
  if (!s.runtimeDir.empty())
    for (auto& path :
         SocketsHeldBy(table, processes, EngineFolder(s.runtimeDir, kProxySocketFolder) + "/"))
      sockets.insert(std::move(path));
  for (const ProcessId& p : processes) table.signal(p, SIGKILL);

  if (!s.runtimeDir.empty()) {
    for (const auto& path : sockets)
      if (OwnedByUs(path, S_IFSOCK)) ::unlink(path.c_str());
    RemoveSandboxInfoFolders(s.runtimeDir);
    // rmdir removes only an empty folder: another program's entries keep it.
    if (!s.hadSandboxInfoFolder) ::rmdir(EngineFolder(s.runtimeDir, kSandboxInfoFolder).c_str());
    if (!s.hadProxySocketFolder) ::rmdir(EngineFolder(s.runtimeDir, kProxySocketFolder).c_str());
  }
  std::error_code ec;
  for (const auto& folder : s.folders) fs::remove_all(folder, ec);
  for (const auto call : s.calls) call();
}

void OnExit() { EndProcessesAndClean(); }

void OnSignal(int sig) {
  const unsigned char byte = static_cast<unsigned char>(sig);
  const int saved = errno;
  if (::write(g_signalPipe[1], &byte, 1) < 0) {
    // Nothing to do from here; the watcher is gone.
  }
  errno = saved;
}

// Notes the sockets that our own processes bind in the proxies' folder, as they appear.
class SocketWatch {
 public:
  explicit SocketWatch(std::string runtimeDir) : m_runtimeDir(std::move(runtimeDir)) {
    if (m_runtimeDir.empty()) return;
    m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_fd < 0) return;
    m_top = ::inotify_add_watch(m_fd, m_runtimeDir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    watchSocketFolder();
  }
  int fd() const { return m_fd; }

  void onReadable() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = ::read(m_fd, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        const std::string name = e->len > 0 ? e->name : "";
        if (e->wd == m_top && name == kProxySocketFolder)
          watchSocketFolder();
        else if (e->wd == m_sockets && !name.empty())
          note({socketFolder() + name});
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  std::string socketFolder() const { return EngineFolder(m_runtimeDir, kProxySocketFolder) + "/"; }

  void watchSocketFolder() {
    if (m_sockets >= 0) return;
    m_sockets = ::inotify_add_watch(m_fd, socketFolder().c_str(), IN_CREATE | IN_ONLYDIR);
    if (m_sockets < 0) return;
    // Entries made before the watch was in place.
    std::vector<std::string> present;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(socketFolder(), ec)) present.push_back(e.path());
    note(present);
  }

  void note(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const ProcessTable table;
    const auto ours = SocketsHeldBy(table, Descendants(table), socketFolder());
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& path : ours)
      for (const auto& p : paths)
        if (p == path) s.sockets.insert(path);
  }

  std::string m_runtimeDir;
  int m_fd = -1;
  int m_top = -1;
  int m_sockets = -1;
};

[[noreturn]] void EndBySignal(int sig) {
  EndProcessesAndClean();
  // Ended by the same signal, so that whoever waits for the program learns how it ended.
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::kill(::getpid(), sig);
  for (;;) ::pause();
}

// The end is carried out on the GUI thread: there the engine can't start another process (to
// replace one the signal ended) between the sweep and the end. Should the GUI thread not get to
// it soon, the watching thread does it itself.
struct SignalEnd {
  std::mutex mutex;
  std::condition_variable taken;
  bool started = false;
  int sig = 0;
};

gboolean EndOnGuiThread(gpointer data) {
  auto* end = static_cast<SignalEnd*>(data);
  {
    std::lock_guard<std::mutex> lock(end->mutex);
    if (end->started) return G_SOURCE_REMOVE;
    end->started = true;
  }
  end->taken.notify_all();
  EndBySignal(end->sig);
}

[[noreturn]] void EndSoonBySignal(int sig) {
  static SignalEnd end;
  end.sig = sig;
  g_main_context_invoke(nullptr, EndOnGuiThread, &end);
  std::unique_lock<std::mutex> lock(end.mutex);
  if (!end.taken.wait_for(lock, std::chrono::seconds(1), [] { return end.started; })) {
    end.started = true;
    lock.unlock();
    EndBySignal(sig);
  }
  lock.unlock();
  for (;;) ::pause();
}

// Signals are watched on a thread of their own, outside the signal handler, where only a few
// calls are allowed.
void WatchSignalsAndSockets(std::string runtimeDir) {
  SocketWatch sockets(std::move(runtimeDir));
  for (;;) {
    pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {sockets.fd(), POLLIN, 0}};
    if (::poll(fds, sockets.fd() >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) sockets.onReadable();
    if (fds[0].revents != 0) {
      unsigned char byte = 0;
      const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
      if (n == 1) EndSoonBySignal(byte);
      if (n == 0) return;
    }
  }
}

void InstallSignalHandling(const std::string& runtimeDir) {
  if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
  std::thread(WatchSignalsAndSockets, runtimeDir).detach();
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  // The terminal the program was started from closed, or the session ended; unless it was
  // started to outlive that (nohup leaves the signal ignored).
  struct sigaction hangUp {};
  if (::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
    ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

void PrepareProcessCleanup() {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.prepared) return;
    s.prepared = true;
    s.runtimeDir = RuntimeDir();
    if (!s.runtimeDir.empty()) {
      s.hadSandboxInfoFolder = IsDirectory(EngineFolder(s.runtimeDir, kSandboxInfoFolder));
      s.hadProxySocketFolder = IsDirectory(EngineFolder(s.runtimeDir, kProxySocketFolder));
    }
  }
  std::atexit(OnExit);
  std::at_quick_exit(OnExit);
  InstallSignalHandling(s.runtimeDir);
}

void RemoveFolderAtEnd(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.folders.push_back(path);
}

void RunAtEnd(void (*call)()) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls.push_back(call);
}

void ForgetFolderAtEnd(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::erase(s.folders, path);
}

void EndProcessesAndClean() {
  // A second caller (a signal during the close) waits until the first is done.
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.cleaned) return;
  s.cleaned = true;
  CleanNow(s);
}

}  // namespace vitrel
