/*
 * A GLib timer calls look(), which checks a cached list of web processes and ends those at the
 * limit. The list is refetched when a countdown runs out, which a load or a kill forces by zeroing
 * it.
 */
#include "engine/memory_watch.h"

#include <cstdio>
#include <utility>

namespace vitrel {

namespace {

// Processes start and end with loads; between loads, a look for new ones now and then suffices.
constexpr int kTicksBetweenRescans = 50;

}  // namespace

// The limit is widened before multiplying: 4096 MiB is 2^32 bytes, which 32 bits would wrap to 0.
MemoryWatch::MemoryWatch(WebProcessHost& processes, std::uint32_t limitMiB,
                         std::function<void()> onEnded)
    : m_host(processes),
      m_onEnded(std::move(onEnded)),
      m_limitBytes(std::uint64_t{limitMiB} * 1024 * 1024) {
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
  // After a rescan the next 50 ticks reuse the list and the 51st refetches it, about 5.1 s later.
  if (m_ticksToRescan-- <= 0) {
    m_processes = m_host.webProcesses();
    m_ticksToRescan = kTicksBetweenRescans;
  }
  for (const ProcessId& process : m_processes) {
    const auto bytes = m_host.privateMemory(process);
    if (!bytes || *bytes < m_limitBytes) continue;
    if (!m_host.end(process)) continue;
    std::fprintf(stderr,
                 "vitrel: a page's process reached the memory limit (%llu MiB) and was ended\n",
                 static_cast<unsigned long long>(m_limitBytes >> 20));
    m_ticksToRescan = 0;
    // The loop is still running here, so the callback must not destroy the watch.
    if (m_onEnded) m_onEnded();
  }
}

}  // namespace vitrel
