#pragma once
// The opacity of every window the program makes, as the X server tells it, from the moment
// each top-level window is made.
//
// A poll of the property finds the window first, and a walk of the window tree waits behind
// whatever else the server is doing, such as the first frame of a large window: by then the
// fade may be some steps on. This watch runs on a connection and a thread of its own, started
// before the program, and is told of each new top-level window at once. It reads the opacity
// as soon as it is told of the window, and again at each change: each value read is the one
// the server held then, so under a busy server two quick steps can come as one.
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "poll.h"

namespace e2e {

class OpacityWatch {
 public:
  struct Sample {
    Clock::time_point at;
    std::optional<int> value;  // nullopt: the property is not set
  };

  // Watches the session's display; a failure to connect fails the test that made it.
  OpacityWatch();
  ~OpacityWatch();
  OpacityWatch(const OpacityWatch&) = delete;
  OpacityWatch& operator=(const OpacityWatch&) = delete;

  bool connected() const { return m_connection != nullptr; }
  // What was read of `window` so far, in order.
  std::vector<Sample> samples(unsigned long window) const;

 private:
  void run();
  void read(xcb_window_t window);

  xcb_connection_t* m_connection = nullptr;
  xcb_atom_t m_opacity = 0;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::vector<std::pair<xcb_window_t, Sample>> m_samples;
  std::thread m_thread;
};

// The fade-in of `window` as `watch` saw it, once 245 has held for `hold` (at most 10 s): each
// value with its time in seconds from the first thing read of the window.
std::vector<std::pair<double, std::optional<int>>> WatchedFade(const OpacityWatch& watch,
                                                               unsigned long window,
                                                               std::chrono::milliseconds hold);

}  // namespace e2e
