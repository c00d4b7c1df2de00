#include "platform/engine_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace vitrel {

namespace cleanup {

std::vector<pid_t> DescendantsOf(pid_t root, const std::map<pid_t, pid_t>& parents) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& [pid, ppid] : parents) children[ppid].push_back(pid);
  std::vector<pid_t> out;
  std::set<pid_t> seen{root};
  std::vector<pid_t> next{root};
  while (!next.empty()) {
    const pid_t p = next.back();
    next.pop_back();
    const auto it = children.find(p);
    if (it == children.end()) continue;
    for (const pid_t c : it->second) {
      if (!seen.insert(c).second) continue;
      out.push_back(c);
      next.push_back(c);
    }
  }
  return out;
}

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
    std::string num, refs, protocol, flags, type, state, path;
    unsigned long inode = 0;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode)) continue;
    if (!(fields >> path) || path.empty() || path[0] != '/') continue;
    if (wanted.count(inode) != 0) out.push_back(path);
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

std::map<pid_t, pid_t> ReadParents() {
  std::map<pid_t, pid_t> parents;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return parents;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string text;
    if (!std::getline(in, text)) continue;
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char st = 0;
    long ppid = 0;
    if (rest >> st >> ppid) parents[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
  }
  ::closedir(proc);
  return parents;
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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Stopped first, so that none of them can start another process while the tree is walked; a
// child forked just before its parent stopped is found on the next walk, still below it.
std::vector<pid_t> StopDescendants() {
  std::set<pid_t> stopped;
  for (int walk = 0; walk < 50; ++walk) {
    bool found = false;
    for (const pid_t p : cleanup::DescendantsOf(::getpid(), ReadParents())) {
      if (stopped.count(p) != 0) continue;
      ::kill(p, SIGSTOP);
      stopped.insert(p);
      found = true;
    }
    if (!found) break;
  }
  return {stopped.begin(), stopped.end()};
}

void RemoveSandboxInfoFolders(const std::string& runtimeDir) {
  const std::string dir = runtimeDir + "/" + kSandboxInfoFolder;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!cleanup::IsSandboxInfoFolderOf(name, ::getpid())) continue;
    if (!OwnedByUs(e.path().string(), S_IFDIR)) continue;
    fs::remove_all(e.path(), ec);
  }
}

void CleanNow(State& s) {

  const std::vector<pid_t> processes = StopDescendants();
  // The proxies' sockets have random names in a folder shared with every other program using
  // the engine: the ones to remove are those our own processes hold.
  std::vector<unsigned long> inodes;
  for (const pid_t p : processes) {
    const auto own = SocketInodes(p);
    inodes.insert(inodes.end(), own.begin(), own.end());
  }
  std::vector<std::string> sockets;
  if (!inodes.empty() && !s.runtimeDir.empty()) {
    const std::string socketDir = s.runtimeDir + "/" + kProxySocketFolder + "/";
    for (const auto& path : cleanup::BoundSocketPaths(ReadAll("/proc/self/net/unix"), inodes))
      if (path.compare(0, socketDir.size(), socketDir) == 0) sockets.push_back(path);
  }
  for (const pid_t p : processes) ::kill(p, SIGKILL);

  if (!s.runtimeDir.empty()) {
    for (const auto& path : sockets)
      if (OwnedByUs(path, S_IFSOCK)) ::unlink(path.c_str());
    RemoveSandboxInfoFolders(s.runtimeDir);
    // rmdir removes only an empty folder: another program's entries keep it.
    if (!s.hadSandboxInfoFolder)
      ::rmdir((s.runtimeDir + "/" + kSandboxInfoFolder).c_str());
    if (!s.hadProxySocketFolder)
      ::rmdir((s.runtimeDir + "/" + kProxySocketFolder).c_str());
  }
  std::error_code ec;
  for (const auto& folder : s.folders) fs::remove_all(folder, ec);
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

// The work is done on a thread of its own, so that it happens even while the GUI thread is busy,
// and outside the signal handler, where only a few calls are allowed.
void WatchSignals() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    const int sig = byte;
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
}

void InstallSignalHandling() {
  if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
  std::thread(WatchSignals).detach();
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

void PrepareProcessCleanup() {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.prepared) return;
    s.prepared = true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
      s.runtimeDir = runtime;
      s.hadSandboxInfoFolder = IsDirectory(s.runtimeDir + "/" + kSandboxInfoFolder);
      s.hadProxySocketFolder = IsDirectory(s.runtimeDir + "/" + kProxySocketFolder);
    }
  }
  std::atexit(OnExit);
  std::at_quick_exit(OnExit);
  InstallSignalHandling();
}

void RemoveFolderAtEnd(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.folders.push_back(path);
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
