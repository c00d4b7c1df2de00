#include "find_box.h"

#include "buttons.h"
#include "paint.h"

namespace art::find_box {
namespace {

// Light falls from the upper left, as on the skin.
constexpr V2 kLight{-0.6, -0.8};
constexpr double kRound = 6.0;

// The panel's outline: its top lies above the picture, so only the lower corners are rounded.
double outline(V2 p) { return sdBox(p, {0, -2 * kRound}, {kPanelWidth, kPanelHeight}, kRound); }

// Outward direction of the outline near `p`, from the distance's slope.
V2 outward(V2 p) {
  constexpr double h = 0.25;
  const V2 g{outline(p + V2{h, 0}) - outline(p - V2{h, 0}), outline(p + V2{0, h}) - outline(p - V2{0, h})};
  const double l = length(g);
  return l > 0 ? g * (1.0 / l) : V2{0, 1};
}

// The skin's rim, narrowed to the box's size: a crisp edge, a bevel facing out, a flat top and
// a bevel facing in, then the bar's grey.
double shade(double depth, V2 n) {
  const double s = dot(n, kLight);
  if (depth < 1.0) return 96 + 36 * s;
  if (depth < 2.5) return 180 + 58 * s;
  if (depth < 3.5) return 194 + 16 * s;
  if (depth < 4.5) return 166 - 52 * s;
  return buttons::kBarGrey.r;
}

}  // namespace

RgbaImage panel() {
  return render(kPanelWidth, kPanelHeight, [](V2 p) {
    const double d = outline(p);
    if (d > 0) return Colour{0, 0, 0, 0};
    const double g = shade(-d, outward(p));
    return rgb(g, g, g);
  });
}

RgbaImage cross() {
  const double c = kCrossSize / 2.0, arm = 4.0;
  return render(kCrossSize, kCrossSize, [&](V2 p) {
    const double d = sdUnion(sdCapsule(p, {c - arm, c - arm}, {c + arm, c + arm}, 1.1),
                             sdCapsule(p, {c - arm, c + arm}, {c + arm, c - arm}, 1.1));
    return d <= 0 ? rgb(64, 64, 64) : Colour{0, 0, 0, 0};
  });
}

}  // namespace art::find_box
