#pragma once
// A folder laid out as /proc, with the few files the process table reads, for tests that need
// processes of a given kind, parent and start.
#include <stdlib.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace vitrel {

class ProcTree {
 public:
  struct Process {
    pid_t pid = 0;
    std::string name;
    pid_t ppid = 0;
    std::uint64_t start = 0;
    int pidNamespaces = 1;  // entries on the NSpid line
    int seccomp = 0;
  };

  ProcTree() {
    char templ[] = "/tmp/vitrel-proc-tree-XXXXXX";
    m_root = mkdtemp(templ);
  }
  ~ProcTree() { std::filesystem::remove_all(m_root); }
  ProcTree(const ProcTree&) = delete;
  ProcTree& operator=(const ProcTree&) = delete;
  const std::string& root() const { return m_root; }

  // Adds `p`, or replaces the process that had its id.
  void add(const Process& p) {
    const auto dir = std::filesystem::path(m_root) / std::to_string(p.pid);
    std::filesystem::create_directories(dir);
    write(dir / "stat", std::to_string(p.pid) + " (" + p.name + ") S " + std::to_string(p.ppid) +
                            " 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 " + std::to_string(p.start) +
                            " 1000 100\n");
    write(dir / "statm", "1000 300 100 10 0 500 0\n");
    std::string nspid;
    for (int i = 0; i < p.pidNamespaces; ++i) {
      nspid += '\t';
      nspid += std::to_string(p.pid + i);
    }
    write(dir / "status", "Name:\t" + p.name + "\nPPid:\t" + std::to_string(p.ppid) + "\nNSpid:" +
                              nspid + "\nSeccomp:\t" + std::to_string(p.seccomp) + "\n");
  }
  void remove(pid_t pid) {
    std::filesystem::remove_all(std::filesystem::path(m_root) / std::to_string(pid));
  }

 private:
  static void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  std::string m_root;
};

}  // namespace vitrel
