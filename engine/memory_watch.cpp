#include "engine/memory_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>

namespace vitrel {

namespace memwatch {

namespace {

// Small files of /proc, read whole; empty when the process is gone.
std::string readProcFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

template <typename T>
bool parseNumber(std::string_view& text, T& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// The kernel keeps the first 15 bytes of the program's name.
constexpr std::string_view kWebProcessName = "WebKitWebProces";

std::optional<StatFields> statOf(pid_t pid, std::string& storage) {
  storage = readProcFile("/proc/" + std::to_string(pid) + "/stat");
  return ParseStat(storage);
}

void collect(pid_t pid, int depth, std::vector<WebProcess>& out) {
  // Our process, the sandbox's launcher, the web process: a few levels at most.
  if (depth > 4) return;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    for (pid_t child : ParseChildren(readProcFile(tasks + "/" + entry->d_name + "/children"))) {
      std::string storage;
      const auto stat = statOf(child, storage);
      if (!stat) continue;
      if (stat->name == kWebProcessName) {
        out.push_back({child, stat->startTime});
      } else {
        collect(child, depth + 1, out);
      }
    }
  }
  ::closedir(dir);
}

}  // namespace

std::optional<std::uint64_t> PrivateResidentBytes(std::string_view statm, std::uint64_t pageSize) {
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  std::uint64_t shared = 0;
  if (!parseNumber(statm, size) || !parseNumber(statm, resident) || !parseNumber(statm, shared)) {
    return std::nullopt;
  }
  return (resident > shared ? resident - shared : 0) * pageSize;
}

std::vector<pid_t> ParseChildren(std::string_view text) {
  std::vector<pid_t> pids;
  for (;;) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    if (text.empty()) break;
    pid_t pid = 0;
    if (!parseNumber(text, pid)) break;
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

std::optional<StatFields> ParseStat(std::string_view text) {
  // pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
  // stime cutime cstime priority nice threads itrealvalue starttime ...
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  StatFields fields;
  fields.name = text.substr(open + 1, close - open - 1);
  std::string_view rest = text.substr(close + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  rest.remove_prefix(1);  // the state letter
  if (!parseNumber(rest, fields.ppid)) return std::nullopt;
  // 16 more fields up to the start time, which is field 22 of the line.
  std::int64_t skipped = 0;
  for (int i = 0; i < 17; ++i) {
    if (!parseNumber(rest, skipped)) return std::nullopt;
  }
  if (!parseNumber(rest, fields.startTime)) return std::nullopt;
  return fields;
}

std::vector<WebProcess> FindWebProcesses(pid_t ancestor) {
  std::vector<WebProcess> found;
  // The children files cost a few reads; a kernel built without them leaves only a walk over
  // every process's stat file.
  if (::access(("/proc/self/task/" + std::to_string(::gettid()) + "/children").c_str(), R_OK) ==
      0) {
    collect(ancestor, 0, found);
    return found;
  }
  struct Entry {
    pid_t ppid;
    std::uint64_t startTime;
    bool web;
  };
  std::vector<std::pair<pid_t, Entry>> all;
  if (DIR* dir = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
      std::string storage;
      if (const auto stat = statOf(pid, storage)) {
        all.push_back({pid, {stat->ppid, stat->startTime, stat->name == kWebProcessName}});
      }
    }
    ::closedir(dir);
  }
  auto parentOf = [&](pid_t pid) -> pid_t {
    for (const auto& [p, e] : all) {
      if (p == pid) return e.ppid;
    }
    return 0;
  };
  for (const auto& [pid, entry] : all) {
    if (!entry.web) continue;
    pid_t up = entry.ppid;
    for (int hops = 0; hops < 5 && up > 1 && up != ancestor; ++hops) up = parentOf(up);
    if (up == ancestor) found.push_back({pid, entry.startTime});
  }
  return found;
}

}  // namespace memwatch

namespace {

// Processes start and end with loads; between loads, a look for new ones now and then suffices.
constexpr int kTicksBetweenRescans = 50;

}  // namespace

MemoryWatch::MemoryWatch(std::uint32_t limitMiB, std::function<void()> onEnded)
    : m_onEnded(std::move(onEnded)),
      m_limitBytes(std::uint64_t{limitMiB} * 1024 * 1024),
      m_pageSize(static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE))) {
  m_timer = g_timeout_add(kPollMs, onTick, this);
}

MemoryWatch::~MemoryWatch() {
  if (m_timer != 0) g_source_remove(m_timer);
}

gboolean MemoryWatch::onTick(gpointer self) {
  static_cast<MemoryWatch*>(self)->look();
  return G_SOURCE_CONTINUE;
}

void MemoryWatch::look() {
  if (m_ticksToRescan-- <= 0) {
    m_processes = memwatch::FindWebProcesses(::getpid());
    m_ticksToRescan = kTicksBetweenRescans;
  }
  for (const memwatch::WebProcess& process : m_processes) {
    const std::string proc = "/proc/" + std::to_string(process.pid);
    const auto bytes =
        memwatch::PrivateResidentBytes(memwatch::readProcFile(proc + "/statm"), m_pageSize);
    if (!bytes || *bytes < m_limitBytes) continue;
    // The same process as found, not one that took its number since.
    std::string storage;
    const auto stat = memwatch::statOf(process.pid, storage);
    if (!stat || stat->startTime != process.startTime) continue;
    ::kill(process.pid, SIGKILL);
    std::fprintf(stderr,
                 "vitrel: a page's process reached the memory limit (%llu MiB) and was ended\n",
                 static_cast<unsigned long long>(m_limitBytes >> 20));
    m_ticksToRescan = 0;
    if (m_onEnded) m_onEnded();
  }
}

}  // namespace vitrel
