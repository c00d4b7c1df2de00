/*
 * Measures how far a point lies from a shape's edge, so that one value serves both to fill by its
 * sign and to shade by its depth.
 */
#include "draw.h"

namespace art {

double sdCircle(V2 p, V2 centre, double radius) { return length(p - centre) - radius; }

double sdBox(V2 p, V2 lo, V2 hi, double radius) {
  const V2 c = (lo + hi) * 0.5;
  const V2 half = (hi - lo) * 0.5;
  const double qx = std::abs(p.x - c.x) - half.x + radius;
  const double qy = std::abs(p.y - c.y) - half.y + radius;
  const double outside = length({std::max(qx, 0.0), std::max(qy, 0.0)});
  // At the centre of a 10 x 10 box with radius 2, qx and qy are -3, outside is 0 and the result is
  // -5.
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double sdCapsule(V2 p, V2 a, V2 b, double radius) {
  const V2 pa = p - a, ba = b - a;
  const double h = std::clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
  return length(pa - ba * h) - radius;
}

double sdPolygon(V2 p, const std::vector<V2>& v) {
  double d = dot(p - v[0], p - v[0]);
  bool inside = false;
  for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
    const V2 e = v[j] - v[i];
    const V2 w = p - v[i];
    const V2 b = w - e * std::clamp(dot(w, e) / dot(e, e), 0.0, 1.0);
    d = std::min(d, dot(b, b));
    const bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
    // Only edges that cross p's height on one side of it flip the flag; an odd number of flips
    // means inside.
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) inside = !inside;
  }
  return (inside ? -1.0 : 1.0) * std::sqrt(d);
}

}  // namespace art
