#pragma once
// Places on the screen and in the window, in pixels.
#include <string>

namespace e2e {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

std::string describe(const Rect& r);
std::string describe(const Point& p);

inline Point centreOf(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

}  // namespace e2e
