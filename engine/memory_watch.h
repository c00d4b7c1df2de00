#pragma once
// The memory limit, enforced from outside the page's process.
//
// The engine's own limit is checked by each web process on its own main thread, between tasks:
// a page that allocates inside one long script (for (;;) keep.push(new Array(1e6))) never lets
// that check run and takes the process to the machine's limit. So the window's side also looks
// at its web processes' private resident memory every kPollMs and ends one that has reached the
// limit; the view then shows the memory-limit page, and the next load starts a new process.
// Built into the engine module; the processes are read by the program (WebProcessHost).
#include <glib.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/web_engine.h"

namespace vitrel {

class MemoryWatch {
 public:
  static constexpr int kPollMs = 100;

  // `onEnded` is told right after the watch has ended a web process, before the engine learns
  // of that end. `processes` must outlive the watch.
  MemoryWatch(WebProcessHost& processes, std::uint32_t limitMiB, std::function<void()> onEnded);
  ~MemoryWatch();
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;

  // A load may have started a new web process: it is looked for at the next tick.
  void lookForNewProcesses() { m_ticksToRescan = 0; }

 private:
  static gboolean onTick(gpointer self);
  void look();

  WebProcessHost& m_host;
  std::function<void()> m_onEnded;
  std::uint64_t m_limitBytes;
  guint m_timer = 0;
  int m_ticksToRescan = 0;
  std::vector<ProcessId> m_processes;
};

}  // namespace vitrel
