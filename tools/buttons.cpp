#include "buttons.h"

#include <vector>

#include "paint.h"

namespace art::buttons {
namespace {

const Colour kGround = rgb(192, 192, 192);
const Colour kWhite = rgb(255, 255, 255);

// Turns a shape drawn pointing up about `centre` to point the given way.
V2 turn(V2 p, V2 centre, Direction d) {
  const V2 v = p - centre;
  switch (d) {
    case Direction::Up: return p;
    case Direction::Down: return centre + V2{-v.x, -v.y};
    case Direction::Right: return centre + V2{-v.y, v.x};
    case Direction::Left: return centre + V2{v.y, -v.x};
  }
  return p;
}

std::vector<V2> turned(const std::vector<V2>& points, V2 centre, Direction d) {
  std::vector<V2> out;
  for (const V2& p : points) out.push_back(turn(p, centre, d));
  return out;
}

// A glossy lozenge: a dark edge, a vertical gradient and a soft highlight over its upper part.
// `d` is the distance to the shape, `top`/`bottom` its extent.
Colour glossy(V2 p, double d, double top, double bottom, Colour light, Colour dark, Colour edge, double gloss) {
  const double t = clamp01((p.y - top) / (bottom - top));
  Colour c = lerp(light, dark, smooth(0.0, 1.0, t));
  // A brighter band near the bottom edge, as if lit through the glass.
  c = lerp(c, light, 0.35 * smooth(0.72, 1.0, t) * smooth(-2.5, -1.0, d));
  if (gloss > 0) c = lerp(c, kWhite, gloss);
  return lerp(c, edge, smooth(-1.35, -0.65, d));
}

Colour greenFill(V2 p, double d, double top, double bottom, double gloss) {
  return glossy(p, d, top, bottom, rgb(124, 214, 92), rgb(30, 132, 36), rgb(22, 88, 26), gloss);
}

// An arrow pointing up, centred on (cx, cy), about `size` tall.
std::vector<V2> arrowUp(V2 c, double head, double headHalf, double shaftHalf, double tail) {
  return {{c.x, c.y - head},           {c.x + headHalf, c.y - head + headHalf + 0.2},
          {c.x + shaftHalf, c.y - head + headHalf + 0.2}, {c.x + shaftHalf, c.y + tail},
          {c.x - shaftHalf, c.y + tail}, {c.x - shaftHalf, c.y - head + headHalf + 0.2},
          {c.x - headHalf, c.y - head + headHalf + 0.2}};
}

// Paints a white symbol with a faint shadow beneath, for crisp edges on a coloured ground.
Colour symbol(double d, double shadowD, Colour shadow, Colour under) {
  if (shadowD <= 0) under = over(withAlpha(shadow, 0.5), under);
  return paintIf(d, kWhite, under);
}

RgbImage opaque(const RgbaImage& image) { return flatten(image, kBarGrey); }

// The page shared by reload and stop: a sheet with its upper right corner folded over.
Colour page(V2 p, Colour under) {
  const std::vector<V2> sheet = {{3.5, 1.5}, {11.0, 1.5}, {15.5, 6.0}, {15.5, 17.5}, {3.5, 17.5}};
  const double d = sdPolygon(p, sheet);
  if (d > 0.5) return under;
  const double t = clamp01((p.y - 1.5) / 16.0);
  Colour c = lerp(rgb(255, 255, 255), rgb(226, 230, 236), t);
  // A few faint lines of text.
  for (double line : {5.0, 7.5, 10.0})
    if (p.x > 5.2 && p.x < (line < 6 ? 9.6 : 13.8) && std::abs(p.y - line) < 0.45) c = lerp(c, rgb(150, 158, 170), 0.55);
  const double fold = sdPolygon(p, {{11.0, 1.5}, {11.0, 6.0}, {15.5, 6.0}});
  if (fold <= 0) c = lerp(rgb(236, 238, 242), rgb(186, 190, 198), clamp01((p.x - 11.0) / 4.5 + (6.0 - p.y) / 9.0));
  if (std::abs(fold) < 0.5 && p.x < 15.4 && p.y > 1.6) c = rgb(120, 124, 132);
  if (d > -0.9) c = rgb(96, 100, 108);
  return d <= 0 ? over(c, under) : under;
}

}  // namespace

RgbImage arrowSquare(Direction dir) {
  const V2 centre{10, 10};
  const std::vector<V2> arrow = turned(arrowUp(centre, 6.6, 5.9, 2.5, 6.2), centre, dir);
  const std::vector<V2> shadow = [&] {
    std::vector<V2> s = arrow;
    for (V2& v : s) v.y += 0.75;
    return s;
  }();
  return opaque(render(20, 20, [&](V2 p) {
    Colour c = kGround;
    const double d = sdBox(p, {0.5, 0.5}, {19.5, 19.5}, 4.5);
    if (d > 0) return c;
    const double gloss = p.y < 9.5 ? 0.36 * (1 - smooth(1.5, 9.5, p.y)) * smooth(0.0, 1.0, -sdBox(p, {1.5, 1.5}, {18.5, 9.5}, 3.5)) : 0;
    c = greenFill(p, d, 0.5, 19.5, gloss);
    return symbol(sdPolygon(p, arrow), sdPolygon(p, shadow), rgb(10, 70, 14), c);
  }));
}

RgbImage arrowRound(Direction dir) {
  const V2 centre{9.5, 9.5};
  // Drawn pointing up and turned; the arrow sits a little forward of the middle.
  const std::vector<V2> arrow = turned(arrowUp(centre + V2{0, 0.3}, 5.9, 5.1, 2.1, 5.5), centre, dir);
  std::vector<V2> shadow = arrow;
  for (V2& v : shadow) v.y += 0.7;
  return opaque(render(19, 19, [&](V2 p) {
    const double d = sdCircle(p, centre, 8.7);
    if (d > 0) return kGround;
    const double hl = sdCircle({p.x, 4.9 + (p.y - 4.9) * 1.7}, {9.5, 4.9}, 6.0);
    const double gloss = 0.42 * smooth(0.0, 1.5, -hl) * (1 - smooth(2.0, 9.0, p.y));
    const Colour c = greenFill(p, d, 0.8, 18.2, gloss);
    return symbol(sdPolygon(p, arrow), sdPolygon(p, shadow), rgb(10, 70, 14), c);
  }));
}

RgbImage reloadPage() {
  const V2 c{9.5, 11.0};
  const double ro = 5.6, ri = 3.5, mid = (ro + ri) / 2;
  return opaque(render(19, 19, [&](V2 p) {
    Colour col = page(p, kGround);
    const V2 v = p - c;
    // Two arcs with gaps at the right (just below the middle) and at the left (just above it);
    // each ends in an arrowhead, so the pair chases clockwise round the circle.
    double ring = std::max(length(v) - ro, ri - length(v));
    if ((v.x > 0 && v.y > -0.3 && v.y < 3.4) || (v.x < 0 && v.y < 0.3 && v.y > -3.4)) ring = std::max(ring, 0.35);
    const double headRight = sdPolygon(p, {{c.x + mid - 2.7, c.y - 0.3}, {c.x + mid + 2.7, c.y - 0.3}, {c.x + mid, c.y + 2.9}});
    const double headLeft = sdPolygon(p, {{c.x - mid + 2.7, c.y + 0.3}, {c.x - mid - 2.7, c.y + 0.3}, {c.x - mid, c.y - 2.9}});
    const double d = std::min({ring, headRight, headLeft});
    if (d <= 0) col = over(glossy(p, d, c.y - ro, c.y + ro, rgb(118, 222, 88), rgb(32, 150, 38), rgb(18, 92, 22), 0), col);
    return col;
  }));
}

RgbImage stopPage() {
  const V2 a{6.6, 8.4}, b{12.6, 14.4}, e{12.6, 8.4}, f{6.6, 14.4};
  return opaque(render(19, 19, [&](V2 p) {
    Colour col = page(p, kGround);
    const double d = std::min(sdCapsule(p, a, b, 1.75), sdCapsule(p, e, f, 1.75));
    if (d <= 0) {
      const double t = clamp01((p.y - 7.0) / 9.0);
      Colour red = lerp(rgb(238, 74, 62), rgb(178, 20, 16), t);
      red = lerp(red, rgb(112, 8, 6), smooth(-1.0, -0.45, d));
      col = over(red, col);
    }
    return col;
  }));
}

RgbaImage exitButton() {
  const V2 c{8, 8};
  return render(16, 16, [&](V2 p) {
    const double d = sdCircle(p, c, 7.55);
    if (d > 0) return Colour{0, 0, 0, 0};
    const double hl = sdCircle({p.x, 4.2 + (p.y - 4.2) * 1.8}, {8.0, 4.2}, 5.0);
    const double gloss = 0.40 * smooth(0.0, 1.4, -hl) * (1 - smooth(1.5, 7.5, p.y));
    const Colour red = glossy(p, d, 0.45, 15.55, rgb(246, 104, 90), rgb(172, 22, 16), rgb(104, 10, 8), gloss);
    const double x = std::min(sdCapsule(p, {5.3, 5.3}, {10.7, 10.7}, 1.3), sdCapsule(p, {10.7, 5.3}, {5.3, 10.7}, 1.3));
    const double shade = std::min(sdCapsule(p, {5.3, 6.0}, {10.7, 11.4}, 1.3), sdCapsule(p, {10.7, 6.0}, {5.3, 11.4}, 1.3));
    return symbol(x, shade, rgb(90, 6, 4), red);
  });
}

}  // namespace art::buttons
