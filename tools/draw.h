// Small drawing kit: signed distance functions for the shapes of the artwork, colour mixing and
// supersampled coverage. Only +, -, *, / and sqrt are used, which IEEE 754 rounds exactly, so the
// pictures come out the same on every conforming machine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image.h"

namespace art {

struct V2 {
  double x = 0, y = 0;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, double s) { return {a.x * s, a.y * s}; }
inline double dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline double length(V2 a) { return std::sqrt(dot(a, a)); }

// Signed distances: negative inside, positive outside.
double sdCircle(V2 p, V2 centre, double radius);
// Axis-aligned box from lo to hi with corners rounded by `radius` (0 for sharp corners).
double sdBox(V2 p, V2 lo, V2 hi, double radius = 0);
// A stroke of width 2 * radius with round caps.
double sdCapsule(V2 p, V2 a, V2 b, double radius);
// Any simple polygon, convex or not.
double sdPolygon(V2 p, const std::vector<V2>& points);

inline double sdUnion(double a, double b) { return std::min(a, b); }
inline double sdCut(double a, double b) { return std::max(a, -b); }
inline double sdIntersect(double a, double b) { return std::max(a, b); }

inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline std::uint8_t toByte(double v) {
  const double c = v < 0 ? 0 : (v > 255 ? 255 : v);
  return static_cast<std::uint8_t>(std::floor(c + 0.5));
}
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline Rgb mix(Rgb a, Rgb b, double t) {
  return {toByte(mix(a.r, b.r, t)), toByte(mix(a.g, b.g, t)), toByte(mix(a.b, b.b, t))};
}
inline Rgb grey(double v) {
  const std::uint8_t g = toByte(v);
  return {g, g, g};
}
// Smooth step from 0 (at e0) to 1 (at e1).
inline double smooth(double e0, double e1, double v) {
  const double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// Fraction of pixel (px, py) inside the shape (distance <= 0), from n x n samples.
template <typename Sdf>
double coverage(const Sdf& sdf, int px, int py, int n = 8) {
  int inside = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const V2 p{px + (i + 0.5) / n, py + (j + 0.5) / n};
      if (sdf(p) <= 0) ++inside;
    }
  return static_cast<double>(inside) / (n * n);
}

// Paints `colour` over `image` with the shape's coverage as opacity.
template <typename Sdf>
void fill(RgbImage& image, const Sdf& sdf, Rgb colour, int n = 8) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const double c = coverage(sdf, x, y, n);
      if (c > 0) image.at(x, y) = mix(image.at(x, y), colour, c);
    }
}

}  // namespace art
