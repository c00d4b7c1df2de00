#pragma once
#include <chrono>
#include <thread>

namespace e2e::input {

template <class F>
bool drag(Point from, Point to, int button, F&& whileHeld) {
  if (!moveTo(from) || !press(button)) return false;
  // A few intermediate positions, as a hand would make; the window manager follows each one.
  constexpr int kSteps = 5;
  for (int i = 1; i <= kSteps; ++i) {
    const Point p{from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps};
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    if (!moveTo(p)) return false;
  }
  whileHeld();
  return release(button);
}

}  // namespace e2e::input
