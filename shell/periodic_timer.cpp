#include "shell/periodic_timer.h"

#include <glibmm/main.h>

#include <utility>

namespace vitrel {

PeriodicTimer::PeriodicTimer(std::chrono::milliseconds interval, std::function<void()> onTick)
    : m_intervalUs(std::chrono::duration_cast<std::chrono::microseconds>(interval).count()),
      m_onTick(std::move(onTick)) {}

PeriodicTimer::~PeriodicTimer() { m_source.disconnect(); }

void PeriodicTimer::setEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  m_source.disconnect();
  if (!enabled) return;
  m_startUs = g_get_monotonic_time();
  m_ran = 0;
  scheduleNext();
}

void PeriodicTimer::scheduleNext() {
  const std::int64_t dueUs = m_startUs + (m_ran + 1) * m_intervalUs;
  const std::int64_t waitUs = dueUs - g_get_monotonic_time();
  // Rounded up: a timeout that fires a little early would find no tick due yet.
  const auto waitMs = static_cast<unsigned>(waitUs > 0 ? (waitUs + 999) / 1000 : 0);
  m_source =
      Glib::signal_timeout().connect(sigc::mem_fun(*this, &PeriodicTimer::onTimeout), waitMs);
}

bool PeriodicTimer::onTimeout() {
  const std::int64_t due = (g_get_monotonic_time() - m_startUs) / m_intervalUs;
  // One tick a dispatch, the next one due at once: the window's own events take their turns
  // between the ticks that fell due in a stall. Run all in one go, a fade that fell due while
  // the window was being laid out would end before its map and activation were seen, and
  // activation would then start it again from the beginning.
  if (m_ran < due) {
    ++m_ran;
    m_onTick();
  }
  // A tick may disable the timer (the fade's last one does); none runs after that.
  if (m_enabled) scheduleNext();
  return false;  // every wait is a source of its own
}

}  // namespace vitrel
