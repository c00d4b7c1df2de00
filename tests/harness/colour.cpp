/*
 * Does the colour arithmetic for comparing screen pixels with page colours, one channel at a time.
 * The expected colour depends on whether the session has a compositor to apply the window's
 * opacity.
 */
#include "colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "x_session.h"

namespace e2e {

std::string describe(const Rgb& c) {
  return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
         ")";
}

std::string css(const Rgb& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

int distance(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

Rgb overBlack(const Rgb& c, int alpha) {
  auto f = [&](int v) { return static_cast<int>(std::lround(v * alpha / 255.0)); };
  return {f(c.r), f(c.g), f(c.b)};
}

Rgb blend(const Rgb& c, const Rgb& behind, int alpha) {
  // Adding 127 before the integer division rounds to nearest: 200 over 0 at 130 gives 26127 / 255
  // = 102, where plain division gives 101.
  auto f = [&](int v, int b) { return (v * alpha + b * (255 - alpha) + 127) / 255; };
  return {f(c.r, behind.r), f(c.g, behind.g), f(c.b, behind.b)};
}

Rgb asShown(const Rgb& c, int alpha) {
  return XSession::get().composites() ? overBlack(c, alpha) : c;
}

}  // namespace e2e
