// Compositing for the small pictures: a scene is a function from a point to a colour with
// opacity, painted back to front; `render` supersamples it into pixels.
#pragma once

#include "draw.h"
#include "image.h"

namespace art {

struct Colour {
  double r = 0, g = 0, b = 0, a = 1;
};

inline Colour rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
inline Colour withAlpha(Colour c, double a) { return {c.r, c.g, c.b, c.a * a}; }
inline Colour lerp(Colour x, Colour y, double t) {
  return {mix(x.r, y.r, t), mix(x.g, y.g, t), mix(x.b, y.b, t), mix(x.a, y.a, t)};
}
// `top` painted over `bottom`.
inline Colour over(Colour top, Colour bottom) {
  const double a = top.a + bottom.a * (1 - top.a);
  if (a <= 0) return {0, 0, 0, 0};
  auto ch = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
  return {ch(top.r, bottom.r), ch(top.g, bottom.g), ch(top.b, bottom.b), a};
}
// Paints `c` where the distance `d` is inside (<= 0).
inline Colour paintIf(double d, Colour c, Colour under) { return d <= 0 ? over(c, under) : under; }

template <typename Scene>
RgbaImage render(int width, int height, const Scene& scene, int n = 8) {
  RgbaImage out(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const Colour c = scene(V2{x + (i + 0.5) / n, y + (j + 0.5) / n});
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      Rgba& p = out.at(x, y);
      if (a > 0) {
        p.r = toByte(r / a);
        p.g = toByte(g / a);
        p.b = toByte(b / a);
      }
      p.a = toByte(255 * a / (n * n));
    }
  return out;
}

// Lays the picture on an opaque ground (the colour it will be seen on).
RgbImage flatten(const RgbaImage& image, Rgb ground);

// A palette picture for a GIF: pixels under half opacity become the transparent colour, the
// rest are laid on `ground`. Colours are kept exactly when they fit the table, otherwise reduced
// by median cut. `tableSize` 0 picks the smallest table that holds them.
IndexedImage toIndexed(const RgbaImage& image, Rgb ground, bool transparency, int tableSize = 0);

}  // namespace art
