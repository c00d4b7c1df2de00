#pragma once
// Waiting by polling: every wait in these tests has a short step and a generous upper bound, so
// a slow machine only makes a test slower, never wrong.
#include <chrono>
#include <thread>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Calls `done` every `step` until it returns true or `limit` has passed; the last call happens
// after the limit, so a condition that became true just in time still counts.
template <class F>
bool waitUntil(F&& done, milliseconds limit, milliseconds step = milliseconds(5)) {
  const auto end = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
}

inline double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace e2e
