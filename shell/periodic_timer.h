#pragma once
// Timer1: a periodic timer whose ticks keep to the clock. Tick n falls due n intervals after the
// timer was enabled; when the GUI thread was held up (the web engine being made right after the
// window maps, a page's first layout), the ticks that fell due meanwhile run as soon as it is
// free, one a main-loop turn, with whatever else is waiting between them. A plain GLib timeout
// counts each interval from its last dispatch, so every stall would push the rest of the fade
// later.
#include <glib.h>
#include <sigc++/sigc++.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace vitrel {

class PeriodicTimer {
 public:
  PeriodicTimer(std::chrono::milliseconds interval, std::function<void()> onTick);
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Enabling an enabled timer changes nothing; disabling drops every tick not yet run.
  void setEnabled(bool enabled);
  bool enabled() const { return m_enabled; }

 private:
  void scheduleNext();
  bool onTimeout();

  const std::int64_t m_intervalUs;
  std::function<void()> m_onTick;
  bool m_enabled = false;
  std::int64_t m_startUs = 0;  // monotonic time when it was enabled
  std::int64_t m_ran = 0;      // ticks run since then
  sigc::connection m_source;
};

}  // namespace vitrel
