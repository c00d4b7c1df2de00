/*
 * Reads a /proc-style tree into typed records and walks it to find the processes below a given
 * one. The free functions only turn text into values, so they work without a live process; the
 * class fetches the files and hands the text to them. Walks produce a process id paired with its
 * start time, and a caller passes that pair back to the later reads and to the signal, which give
 * nothing or false if the id has moved on. The object holds just the root path, so each call looks
 * at the tree afresh and nothing is cached between calls.
 */
#include "system/process_table.h"

#include <dirent.h>
#include <glib.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

namespace vitrel {

namespace {

// Takes one number off the front of `text`, so successive calls walk along a line of fields. Only
// spaces are skipped, not newlines or tabs. On a missing or overflowing number `value` is
// untouched. An unsigned T refuses a minus sign.
template <typename T>
bool parseNumber(std::string_view& text, T& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// Called through syscall(): the C library's header for them lacks C linkage in C++.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
// A null siginfo makes the kernel fill in the sender's details as it does for kill().
bool PidfdSendSignal(int pidfd, int sig) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

// Tells numeric folders from entries such as "self" or "..", and serves for thread folders under
// task/ as well. An empty name or a leading zero is refused by the first test.
bool isProcessFolder(const char* name) {
  if (name[0] < '1' || name[0] > '9') return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

}  // namespace

std::optional<ProcessStat> ParseProcessStat(std::string_view text) {
  // pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
  // stime cutime cstime priority nice threads itrealvalue starttime ...
  const std::size_t open = text.find('(');
  // The name may itself contain parentheses, so it runs from the first '(' to the last ')': "42
  // (a) b) S 1" gives the name "a) b". No later field has a parenthesis.
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcessStat stat;
  stat.name = text.substr(open + 1, close - open - 1);
  std::string_view rest = text.substr(close + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  stat.state = rest.front();
  rest.remove_prefix(1);
  if (!parseNumber(rest, stat.ppid)) return std::nullopt;
  // Fields 5 to 21; utime and stime are 14 and 15.
  for (int field = 5; field <= 21; ++field) {
    // Signed, because some of the skipped fields can be negative: tpgid is -1 for a process
    // without a terminal.
    std::int64_t value = 0;
    if (!parseNumber(rest, value)) return std::nullopt;
    if (field == 14 || field == 15) stat.cpuTicks += static_cast<std::uint64_t>(value);
  }
  // The loop has stepped over field 21, so the next number is field 22, the start time. Text cut
  // short before it gives nullopt, never a record with a zero start time.
  if (!parseNumber(rest, stat.startTime)) return std::nullopt;
  return stat;
}

// Goes line by line, and keys may come in any order. Name and PPid are required; the others keep
// their defaults when their line is absent, so a seccomp of -1 means it was not reported.
std::optional<ProcessStatus> ParseProcessStatus(std::string_view text) {
  ProcessStatus s;
  bool haveName = false;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    // A copy, since strtol needs a terminated string and a string_view into the text has no end of
    // its own.
    std::string value(line.substr(colon + 1));
    const auto first = value.find_first_not_of(" \t");
    value.erase(0, first == std::string::npos ? value.size() : first);
    if (key == "Name") {
      s.name = value;
      haveName = true;
    } else if (key == "PPid") {
      s.ppid = std::strtol(value.c_str(), nullptr, 10);
    } else if (key == "NSpid") {
      // One id per nested pid namespace, outermost first: "4021 7" counts as 2, a process outside
      // any nested namespace as 1.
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
  if (!haveName || s.ppid < 0) return std::nullopt;
  return s;
}

std::optional<ProcessMemory> ParseProcessMemory(std::string_view statm, std::uint64_t pageSize) {
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  std::uint64_t shared = 0;
  // statm counts in pages, and its first number, the total size, is read only to get past it. With
  // 4096-byte pages, "500 120 80" gives 491520 bytes resident and (120 - 80) * 4096 = 163840
  // private.
  if (!parseNumber(statm, size) || !parseNumber(statm, resident) || !parseNumber(statm, shared)) {
    return std::nullopt;
  }
  // The counters are read at slightly different moments: shared may exceed resident.
  return ProcessMemory{resident * pageSize, (resident > shared ? resident - shared : 0) * pageSize};
}

std::vector<pid_t> ParseChildren(std::string_view text) {
  std::vector<pid_t> pids;
  for (;;) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    if (text.empty()) break;
    pid_t pid = 0;
    // Text that isn't a number ends the list; the ids read before it are kept.
    if (!parseNumber(text, pid)) break;
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

// Turns the table round into parent -> children, then works through a stack from `root`. With 2
// and 3 under 1, and 4 under 2, the result for 1 is 2, 3, 4: a parent comes before its own
// children, and `root` itself is left out.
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
      // Each id is taken once, so the walk ends even if the table holds a loop.
      if (!seen.insert(c).second) continue;
      out.push_back(c);
      next.push_back(c);
    }
  }
  return out;
}

ProcessTable::ProcessTable(std::string root) : m_root(std::move(root)) {}

std::string ProcessTable::folderOf(pid_t pid) const {
  return m_root + "/" + std::to_string(static_cast<long>(pid));
}

// Reads whatever process has the id at this moment, with no check of its identity; callers that
// need one compare start times themselves. `name` may be a path below the folder, as childrenOf
// uses it.
std::optional<std::string> ProcessTable::readNow(pid_t pid, const std::string& name) const {
  const std::string path = folderOf(pid) + "/" + name;
  g_autofree gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return std::nullopt;
  // Built with the length, so text with NUL bytes inside isn't cut at the first one.
  return std::string(text, length);
}

std::optional<ProcessId> ProcessTable::find(pid_t pid) const {
  const auto text = readNow(pid, "stat");
  const auto stat = text ? ParseProcessStat(*text) : std::nullopt;
  if (!stat) return std::nullopt;
  return ProcessId{pid, stat->startTime};
}

std::optional<ProcessStat> ProcessTable::stat(const ProcessId& process) const {
  const auto text = readNow(process.pid, "stat");
  auto stat = text ? ParseProcessStat(*text) : std::nullopt;
  // The start time comes from the same text as the other fields, so one read both answers and
  // checks, where read() needs a second look.
  if (!stat || stat->startTime != process.startTime) return std::nullopt;
  return stat;
}

std::optional<std::string> ProcessTable::read(const ProcessId& process,
                                              const std::string& name) const {
  auto text = readNow(process.pid, name);
  // Still the same process afterwards, so it was the same one while the file was read.
  if (!text || find(process.pid) != process) return std::nullopt;
  return text;
}

std::optional<ProcessStatus> ProcessTable::status(const ProcessId& process) const {
  const auto text = read(process, "status");
  return text ? ParseProcessStatus(*text) : std::nullopt;
}

std::optional<ProcessMemory> ProcessTable::memory(const ProcessId& process) const {
  const auto text = read(process, "statm");
  return text ? ParseProcessMemory(*text, static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)))
              : std::nullopt;
}

bool ProcessTable::signal(const ProcessId& process, int sig) const {
  // Zero and negative ids mean process groups or every process to kill().
  if (process.pid <= 0) return false;
  // The descriptor holds on to the process that has the id now, whatever happens to the id.
  const int pidfd = PidfdOpen(process.pid);
  if (pidfd < 0) {
    // Any other error, such as no process with this id, means there is nothing to signal.
    if (errno != ENOSYS) return false;
    // A kernel before 5.3: only the check right before the signal.
    return find(process.pid) == process && ::kill(process.pid, sig) == 0;
  }
  // Checked after the descriptor is open: a match now means the id hadn't changed hands when it
  // was opened, so the descriptor is of this very process. Checked before, the id could pass to
  // another process in between.
  const bool same = find(process.pid) == process;
  const bool sent = same && PidfdSendSignal(pidfd, sig);
  ::close(pidfd);
  return sent;
}

std::vector<ProcessTable::Entry> ProcessTable::all() const {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(m_root.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* e = ::readdir(dir)) {
    if (!isProcessFolder(e->d_name)) continue;
    const auto pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
    const auto text = readNow(pid, "stat");
    // A process that ended after the folder was listed has no stat text left and is passed over.
    if (auto stat = text ? ParseProcessStat(*text) : std::nullopt)
      entries.push_back({{pid, stat->startTime}, stat->ppid, std::move(stat->name)});
  }
  ::closedir(dir);
  return entries;
}

bool ProcessTable::hasChildrenFiles() const {
  // Asks about the calling thread's own file, which is there whenever the kernel offers such
  // files. A tree laid out without it makes the walks use the stat files instead.
  const std::string own =
      m_root + "/self/task/" + std::to_string(static_cast<long>(::gettid())) + "/children";
  return ::access(own.c_str(), R_OK) == 0;
}

std::vector<pid_t> ProcessTable::childrenOf(pid_t pid) const {
  // A child belongs to the thread that started it: every thread's list.
  std::vector<pid_t> out;
  DIR* dir = ::opendir((folderOf(pid) + "/task").c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isProcessFolder(entry->d_name)) continue;
    const auto children = readNow(pid, std::string("task/") + entry->d_name + "/children");
    // A thread that ended since the listing has no file, and counts as having no children.
    for (const pid_t child : ParseChildren(children.value_or(""))) out.push_back(child);
  }
  ::closedir(dir);
  return out;
}

std::vector<ProcessTable::Entry> ProcessTable::descendantsOf(pid_t ancestor) const {
  // The children files read only the tree itself, where the walk over every process's stat
  // file grows with the desktop; this runs while the engine starts its processes, and again at
  // the end.
  if (hasChildrenFiles()) {
    std::vector<Entry> out;
    std::set<pid_t> seen{ancestor};
    std::vector<pid_t> next{ancestor};
    while (!next.empty()) {
      const pid_t parent = next.back();
      next.pop_back();
      for (const pid_t child : childrenOf(parent)) {
        if (!seen.insert(child).second) continue;
        const auto text = readNow(child, "stat");
        auto stat = text ? ParseProcessStat(*text) : std::nullopt;
        // Ended since the list was read, or its id already another's: not below this one.
        if (!stat || stat->ppid != parent) continue;
        out.push_back({{child, stat->startTime}, stat->ppid, std::move(stat->name)});
        next.push_back(child);
      }
    }
    return out;
  }
  std::vector<Entry> every = all();
  std::map<pid_t, pid_t> parents;
  // Parents and names come from the one snapshot, so the tree is worked out without reading again.
  // The result keeps the order of the folder listing, not parent first as above.
  for (const Entry& e : every) parents[e.id.pid] = e.ppid;
  const auto below = DescendantsOf(ancestor, parents);
  const std::set<pid_t> wanted(below.begin(), below.end());
  std::vector<Entry> out;
  for (Entry& e : every)
    if (wanted.count(e.id.pid) != 0) out.push_back(std::move(e));
  return out;
}

// Depth 0 lists the children of the starting process, so depth 4 reaches five levels below it. The
// search doesn't go on beneath a web process once it has found one.
void ProcessTable::collectWebProcesses(pid_t pid, int depth, std::vector<ProcessId>& out) const {
  // Our process, the sandbox's launcher, the web process: a few levels at most.
  if (depth > 4) return;
  for (const pid_t child : childrenOf(pid)) {
    const auto text = readNow(child, "stat");
    const auto stat = text ? ParseProcessStat(*text) : std::nullopt;
    if (!stat) continue;
    if (stat->name == kWebProcessName) {
      out.push_back({child, stat->startTime});
    } else {
      collectWebProcesses(child, depth + 1, out);
    }
  }
}

std::vector<ProcessId> ProcessTable::webProcessesBelow(pid_t ancestor) const {
  std::vector<ProcessId> found;
  // The children files cost a few reads; a kernel built without them leaves only a walk over
  // every process's stat file.
  if (hasChildrenFiles()) {
    collectWebProcesses(ancestor, 0, found);
    return found;
  }
  const std::vector<Entry> every = all();
  auto parentOf = [&](pid_t pid) -> pid_t {
    for (const Entry& e : every) {
      if (e.id.pid == pid) return e.ppid;
    }
    // Zero for a parent that isn't in the snapshot, which ends the climb below.
    return 0;
  };
  for (const Entry& e : every) {
    if (e.name != kWebProcessName) continue;
    pid_t up = e.ppid;
    // Climbs from each web process towards `ancestor` instead of down from it. It stops at ids 1
    // and 0, above which there is nothing to find, and the limit on hops bounds it should the
    // snapshot's parents form a loop.
    for (int hops = 0; hops < 5 && up > 1 && up != ancestor; ++hops) up = parentOf(up);
    if (up == ancestor) found.push_back(e.id);
  }
  return found;
}

}  // namespace vitrel
