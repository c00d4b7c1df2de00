/*
 * Draws the icon as a function of position: a rounded plate with a bevelled rim, a blue gradient
 * inside it and a V on top, each part chosen by its signed distance.
 */
#include "icon.h"

#include <vector>

#include "paint.h"

namespace art::icon {

RgbaImage draw(int size) {
  const std::vector<V2> vee = {{7.2, 7.6},   {13.0, 7.6},  {16.0, 17.2}, {19.0, 7.6},
                               {24.8, 7.6},  {18.6, 25.4}, {13.4, 25.4}};
  const V2 light{-0.6, -0.8};
  // At size 16 the unit is 2, so output point 8 lands on design point 16.
  const double unit = static_cast<double>(kSize) / size;
  return render(size, size, [&](V2 q) {
    const V2 p = q * unit;
    const double d = sdBox(p, {0.5, 0.5}, {31.5, 31.5}, 6.0);
    if (d > 0) return Colour{0, 0, 0, 0};
    // Rim: a dark outer line, a bevel lit from the upper left, then the panel.
    Colour c;
    if (d > -3.2) {
      const double h = 0.02;
      // Differences across a small step give the edge's outward direction. The top rim faces the
      // light with s = 0.8, so its bevel gets 230.8.
      const V2 n{sdBox({p.x + h, p.y}, {0.5, 0.5}, {31.5, 31.5}, 6.0) - sdBox({p.x - h, p.y}, {0.5, 0.5}, {31.5, 31.5}, 6.0),
                 sdBox({p.x, p.y + h}, {0.5, 0.5}, {31.5, 31.5}, 6.0) - sdBox({p.x, p.y - h}, {0.5, 0.5}, {31.5, 31.5}, 6.0)};
      const double len = length(n);
      const double s = len > 0 ? dot(n * (1.0 / len), light) : 0;
      const double v = d > -1.0 ? 92 + 34 * s : 186 + 56 * s;
      c = rgb(v, v, v);
    } else {
      const double t = clamp01((p.y - 3.2) / 25.6);
      c = rgb(mix(120, 0, t), mix(120, 0, t), mix(253, 133, t));
      // A soft sheen over the top of the glass.
      c = lerp(c, rgb(255, 255, 255), 0.18 * (1 - smooth(3.0, 15.0, p.y)));
    }
    const double v = sdPolygon(p, vee);
    if (v <= 1.1) {
      if (v > 0) return over(rgb(24, 26, 60), c);  // dark outline round the V
      const double t = clamp01((p.y - 7.6) / 17.8);
      double g = t < 0.55 ? mix(250, 206, t / 0.55) : mix(150, 224, (t - 0.55) / 0.45);
      // Without this ramp the grey would jump from 206 to 150 at t = 0.55.
      if (t > 0.5 && t < 0.6) g = mix(206, 150, (t - 0.5) / 0.1);
      return rgb(g, g, std::min(255.0, g + 8));
    }
    return c;
  });
}

}  // namespace art::icon
