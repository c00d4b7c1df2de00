/*
 * Draws a large palette picture, a rimmed panel with a word logo standing on its upper edge, and
 * checks the result by measuring it. `Logo` describes its shape by signed distances, `Panel` by a
 * first and last column per row, and `drawMask` combines them into the set of opaque pixels.
 * `drawSkin` then picks a palette index for each of those pixels, and `drawLitLogo` recolours the
 * logo's part of the finished picture. `measureSkin` works from the picture without the design, so
 * `verifySkin` can hold its report against fixed numbers.
 */
#include "skin.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "draw.h"

namespace art::skin {
namespace {

// Both ends are inclusive: the panel's rectangle is 979 columns by 706 rows before its corners are
// cut.
constexpr int kPanelLeft = 8, kPanelRight = 986, kPanelTop = 33, kPanelBottom = 738;
constexpr int kRimWidth = 7;
constexpr int kGradientTop = kPanelTop + kRimWidth, kGradientBottom = kPanelBottom - kRimWidth;
constexpr int kGradientSteps = 120;  // (120,120,253) down to (0,0,133), one level a step
constexpr int kGreyLevels = 132;
constexpr int kFirstGradientIndex = 2;
// The gradient's 121 colours take entries 2 to 122, so the greys start at 123 and end at 254.
// Changing either count shifts the greys and must leave the transparent entry free.
constexpr int kFirstGreyIndex = kFirstGradientIndex + kGradientSteps + 1;

std::size_t at(int x, int y) { return static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x); }

// ---------------------------------------------------------------------------------------------
// The word logo

class Logo {
 public:
  // Letters are placed from the V rightwards, each from the one before, except the l, which is
  // fixed to the right end; the e takes whatever width is left between. These positions must be
  // set before the slot search below, because that search already calls `face`.
  explicit Logo(const LogoParams& p) : p_(p) {
    xi_ = p.vLeft + p.vWidth + p.gapVi;
    xt_ = xi_ + p.stem + p.gapIt + p.tSpurLeft;
    xr_ = xt_ + p.stem + p.tSpurRight + p.gapTr;
    xe_ = xr_ + p.rWidth + p.gapRe;
    xl_ = p.right - p.stem;
    we_ = xl_ - p.gapEl - xe_;
    tip_ = xt_ + p.stem + p.tailEnd;
    // Beneath the sweep the backing is opened in a trail of slots that shrink towards its toe,
    // spread evenly over the room between the V's foot and the toe.
    const int row = static_cast<int>(p.base) - 1;
    // Starts at the V's middle column in the row just above the rim and walks right until it has
    // left the letter.
    int left = static_cast<int>(std::floor(p.vLeft + p.vWidth / 2));
    while (face({left + 0.5, row + 0.5}) <= 0) ++left;
    // Ends on the last clear column before the next face. The walk relies on meeting one, here the
    // sweep's toe.
    int right = left;
    while (face({right + 1.5, row + 0.5}) > 0) ++right;
    int used = 0;
    for (const std::vector<int>& slot : p.slots) used += slot.front();
    const int spare = right - left + 1 - used, gaps = static_cast<int>(p.slots.size()) + 1;
    // Each gap, including those at the two ends, needs at least one pixel; with less, neighbouring
    // slots would merge or touch the letters.
    if (spare < gaps) throw std::logic_error("no room for the slots beneath the sweep");
    int x = left;
    for (std::size_t k = 0; k < p.slots.size(); ++k) {
      // The difference of two rounded-down running totals spreads the remainder without losing
      // pixels. With 13 spare pixels and 5 gaps the slots are preceded by 2, 3, 2 and 3, and 3
      // remain before the toe.
      const int gapBefore = ((static_cast<int>(k) + 1) * spare) / gaps - (static_cast<int>(k) * spare) / gaps;
      x += gapBefore;
      openSlot(x, p.slots[k]);
      x += p.slots[k].front();
    }
  }

  // Distance to the letters' faces.
  double face(V2 q) const {
    const double below = p_.feet;
    double d = vee(q, below);
    d = sdUnion(d, sweep(q));
    // The stems of i and t end 0.6 below the sweep's underside, so they overlap it instead of
    // meeting it along a seam.
    const double onSweep = p_.base - p_.tailLift + 0.6;
    d = sdUnion(d, sdBox(q, {xi_, p_.xTop}, {xi_ + p_.stem, onSweep}));
    d = sdUnion(d, sdBox(q, {xi_, p_.capTop}, {xi_ + p_.stem, p_.capTop + p_.dotHeight}, 1.2));
    d = sdUnion(d, sdBox(q, {xt_, p_.capTop + p_.tRise}, {xt_ + p_.stem, onSweep}));
    d = sdUnion(d, sdBox(q, {xt_ - p_.tSpurLeft, p_.xTop}, {xt_ + p_.stem + p_.tSpurRight, p_.xTop + p_.bar}));
    d = sdUnion(d, sdBox(q, {xr_, p_.xTop}, {xr_ + p_.stem, below}));
    // The r's arm is the top strip of a taller rounded box: the box supplies the round shoulder,
    // and the intersection cuts away what lies below the bar.
    d = sdUnion(d, sdIntersect(sdBox(q, {xr_, p_.xTop}, {xr_ + p_.rWidth, p_.xTop + 2 * p_.round}, p_.round),
                               sdBox(q, {xr_, p_.xTop}, {xr_ + p_.rWidth, p_.xTop + p_.bar + 1})));
    // The e is its outer shape with both counters cut out; the bar between them is what remains.
    d = sdUnion(d, sdCut(sdCut(eOuter(q), eCounterTop(q)), eCounterBottom(q)));
    d = sdUnion(d, sdBox(q, {xl_, p_.capTop}, {xl_ + p_.stem, below}));
    return d;
  }

  // Pixel (x, y) of the picture, above the panel.
  bool opaque(int x, int y) const {
    const V2 c{x + 0.5, y + 0.5};
    if (face(c) > p_.backing) return false;
    // The letters' own counters stay open, less a one-pixel rim of backing.
    if (std::min(eCounterTop(c), eCounterBottom(c)) <= -1.0) return false;
    // The binary search depends on `openSlot` leaving the keys sorted.
    return !std::binary_search(pockets_.begin(), pockets_.end(), key(x, y));
  }
  double eWidth() const { return we_; }

 private:
  static long key(int x, int y) { return static_cast<long>(y) * kWidth + x; }

  // Opens rows of the given widths, the lowest row (just above the rim) first, each centred on
  // the first; every pixel must lie clear of the letters' faces.
  void openSlot(int left, const std::vector<int>& widths) {
    const int row = static_cast<int>(p_.base) - 1;
    for (std::size_t k = 0; k < widths.size(); ++k) {
      const int y = row - static_cast<int>(k);
      const int x0 = left + (widths[0] - widths[k]) / 2;
      for (int x = x0; x < x0 + widths[k]; ++x) {
        // Parameters that move a letter over a slot stop the construction here, rather than
        // yielding a picture with a damaged letter.
        if (face({x + 0.5, y + 0.5}) <= 0)
          throw std::logic_error("logo slot at x " + std::to_string(x) + ", y " + std::to_string(y) + " would cut into a letter");
        pockets_.push_back(key(x, y));
      }
    }
    std::sort(pockets_.begin(), pockets_.end());
  }

  // Seven corners, clockwise on screen from the upper left: the two arm tops with the notch
  // between them, then the flat foot.
  double vee(V2 q, double below) const {
    const double l = p_.vLeft, r = l + p_.vWidth, c = (l + r) / 2, t = p_.capTop;
    const std::vector<V2> outline = {{l, t},           {l + p_.vArm, t},       {c, p_.vNotch},
                                     {r - p_.vArm, t}, {r, t},                 {c + p_.vFoot / 2, below},
                                     {c - p_.vFoot / 2, below}};
    return sdPolygon(q, outline);
  }
  // The sweep leaves the V's point to the right, carries the i and the t a little clear of the
  // rim, thinning out, and sets its toe down on the rim past the t.
  double sweep(V2 q) const {
    // The band runs from the V's centre line to `tip_`, its underside level at `under`; the toe is
    // a separate capsule reaching from there down past `base`.
    const double x0 = p_.vLeft + p_.vWidth / 2, x1 = tip_, under = p_.base - p_.tailLift;
    const double toe = sdCapsule(q, {x1 - 1.0, under - 0.5}, {x1 + p_.toeReach, p_.base + 1.0}, 0.9);
    // More than 4 pixels beyond the band's ends the toe's distance alone is returned, so the value
    // jumps there and is no longer the distance to the whole sweep.
    if (q.x < x0 - 4 || q.x > x1 + 4) return toe;
    const double t = clamp01((q.x - x0) / (x1 - x0));
    // The upper edge falls in a straight line from `tailRoot` to 1.4 above the underside, which is
    // the band's thickness at its tip.
    const double top = mix(p_.tailRoot, under - 1.4, t);
    // The largest of four half-plane distances is their intersection. The slanted top is measured
    // vertically, so this is close to the true distance rather than equal to it.
    return sdUnion(toe, std::max({top - q.y, q.y - under, x0 - q.x, q.x - x1}));
  }
  double eOuter(V2 q) const {
    const double l = xe_, r = l + we_;
    // Rounded on the left and at the top right; the lower right, where the l stands close,
    // is nearly square so that the two feet join.
    return sdUnion(sdBox(q, {l, p_.xTop}, {r, p_.feet}, p_.round),
                   sdBox(q, {l + p_.round, p_.xTop + p_.round}, {r, p_.feet}, p_.eFootRound));
  }
  double eMid() const { return (p_.xTop + p_.feet) / 2; }
  // Stops a stem's width short of the e's right side, which closes this counter all round.
  double eCounterTop(V2 q) const {
    return sdBox(q, {xe_ + p_.stem, p_.xTop + p_.eBar}, {xe_ + we_ - p_.stem, eMid() - p_.eBar / 2}, p_.innerRound);
  }
  // Reaches one pixel beyond the e's right side, so the cut goes through the edge and forms the
  // letter's mouth.
  double eCounterBottom(V2 q) const {
    return sdBox(q, {xe_ + p_.stem, eMid() + p_.eBar / 2}, {xe_ + we_ + 1, p_.feet - p_.eBar}, p_.innerRound);
  }

  LogoParams p_;
  // Left edges of i, t, r, e and l, then the width of the e and the column where the sweep's band
  // ends. They are derived once in the constructor and stay fixed.
  double xi_, xt_, xr_, xe_, xl_, we_, tip_;
  // Opened slot pixels as sorted keys, row times picture width plus column.
  std::vector<long> pockets_;
};

// ---------------------------------------------------------------------------------------------
// The panel outline

struct Panel {
  std::vector<int> left, right;  // first and last opaque column of each panel row

  // Each list starts at the corner row and works towards the middle, giving the columns removed
  // per row. A first `topLeft` entry of 9 makes row 33 start at column 8 + 9 = 17; the bottom
  // lists count upwards from row 738.
  explicit Panel(const CornerCuts& c) {
    left.assign(kHeight, kPanelLeft);
    right.assign(kHeight, kPanelRight);
    for (std::size_t i = 0; i < c.topLeft.size(); ++i) left[kPanelTop + i] += c.topLeft[i];
    for (std::size_t i = 0; i < c.topRight.size(); ++i) right[kPanelTop + i] -= c.topRight[i];
    for (std::size_t i = 0; i < c.bottomLeft.size(); ++i) left[kPanelBottom - i] += c.bottomLeft[i];
    for (std::size_t i = 0; i < c.bottomRight.size(); ++i) right[kPanelBottom - i] -= c.bottomRight[i];
  }
  // The row is tested first, so the vectors are not indexed with a row outside the panel.
  bool inside(int x, int y) const {
    return y >= kPanelTop && y <= kPanelBottom && x >= left[static_cast<std::size_t>(y)] && x <= right[static_cast<std::size_t>(y)];
  }
};

// ---------------------------------------------------------------------------------------------
// Colours

Rgb gradientColour(int y) {
  const int span = kGradientBottom - kGradientTop;
  const int row = std::clamp(y, kGradientTop, kGradientBottom) - kGradientTop;
  const int k = (2 * row * kGradientSteps + span) / (2 * span);  // nearest step, halves up
  return {static_cast<std::uint8_t>(120 - k), static_cast<std::uint8_t>(120 - k), static_cast<std::uint8_t>(253 - k)};
}

// Spreads the levels evenly, rounded to nearest, from 8 at j = 0 to 248 at j = 131, so no grey is
// pure black or white.
int greyLevel(int j) { return 8 + (2 * j * 240 + (kGreyLevels - 1)) / (2 * (kGreyLevels - 1)); }

// Light falls from the upper left.
constexpr V2 kLight{-0.6, -0.8};

// Shade of the rim at depth `d` (pixels from the outside) whose outward direction is `n`.
double rimShade(double d, V2 n) {
  const double s = dot(n, kLight);
  if (d < 1.5) return 96 + 36 * s;          // crisp outer edge
  if (d < 3.5) return 180 + 58 * s;         // outer bevel, facing out
  if (d < 5.5) return 194 + 16 * s;         // flat top of the frame
  return 166 - 52 * s;                      // inner bevel, facing the panel
}

// Chrome: bright sky above a dark horizon a little below the middle, lighter ground beneath.
double chrome(double y, double top, double bottom) {
  const double t = clamp01((y - top) / (bottom - top));
  if (t < 0.52) return mix(246, 196, smooth(0.0, 0.52, t));
  if (t < 0.60) return mix(196, 118, smooth(0.52, 0.60, t));
  return mix(118, 206, smooth(0.60, 1.0, t));
}

}  // namespace

// The cuts remove 24 + 28 + 32 + 32 = 116 pixels from 979 x 706 = 691174, leaving 691058.
// `verifySkin` expects 694181 opaque pixels, so the logo must supply the other 3123; a change to
// either shape has to be balanced by the other.
SkinDesign defaultDesign() {
  SkinDesign d;
  // The corners are cut just so far that, with the logo, the picture holds its agreed number of
  // opaque pixels.
  d.corners.topLeft = {9, 5, 3, 2, 1, 1, 1, 1, 1};
  d.corners.topRight = {10, 5, 3, 2, 2, 1, 1, 1, 1, 1, 1};
  d.corners.bottomLeft = {12, 6, 4, 3, 2, 1, 1, 1, 1, 1};
  d.corners.bottomRight = {12, 6, 4, 2, 2, 1, 1, 1, 1, 1, 1};
  return d;
}

// One byte per pixel, row by row, 1 for opaque. A design whose slots do not fit makes the `Logo`
// constructor throw from here.
std::vector<std::uint8_t> drawMask(const SkinDesign& design) {
  const Logo logo(design.logo);
  const Panel panel(design.corners);
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(kWidth) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      bool o = panel.inside(x, y);
      // The logo is asked only above the panel and in columns 1 to 299, which spares the costly
      // distance for the rest. A wider logo would be cut off at column 299.
      if (!o && y < kPanelTop && x > 0 && x < 300) o = logo.opaque(x, y);
      mask[at(x, y)] = o ? 1 : 0;
    }
  return mask;
}

IndexedImage drawSkin(const SkinDesign& design) {
  const Logo logo(design.logo);
  const Panel panel(design.corners);
  const std::vector<std::uint8_t> mask = drawMask(design);

  IndexedImage out;
  out.width = kWidth;
  out.height = kHeight;
  out.transparentIndex = kTransparentIndex;
  // Entries 0 and 1 hold pure black and white but are given to no pixel, a rule `verifySkin`
  // checks.
  out.palette.assign(256, Rgb{});
  out.palette[0] = {0, 0, 0};
  out.palette[1] = {255, 255, 255};
  for (int k = 0; k <= kGradientSteps; ++k)
    out.palette[static_cast<std::size_t>(kFirstGradientIndex + k)] = {
        static_cast<std::uint8_t>(120 - k), static_cast<std::uint8_t>(120 - k), static_cast<std::uint8_t>(253 - k)};
  for (int j = 0; j < kGreyLevels; ++j) {
    const auto v = static_cast<std::uint8_t>(greyLevel(j));
    out.palette[static_cast<std::size_t>(kFirstGreyIndex + j)] = {v, v, v};
  }
  out.palette[kTransparentIndex] = {255, 255, 255};
  // Everything starts transparent, and the loop below overwrites just the masked pixels.
  out.indices.assign(mask.size(), static_cast<std::uint8_t>(kTransparentIndex));

  // Picks the nearest grey, the darker one on a tie. Shades below 8 or above 248 land on the end
  // levels, so callers need not clamp.
  auto greyIndex = [](double v) {
    int best = 0;
    for (int j = 1; j < kGreyLevels; ++j)
      if (std::abs(greyLevel(j) - v) < std::abs(greyLevel(best) - v)) best = j;
    return static_cast<std::uint8_t>(kFirstGreyIndex + best);
  };
  // Red falls by one per gradient step, so 120 minus red gives the step back: row 40 yields entry
  // 2 and row 731 entry 122.
  auto gradientIndex = [](int y) {
    return static_cast<std::uint8_t>(kFirstGradientIndex + (120 - gradientColour(y).r));
  };

  // Half the width of the search window around a pixel. It must exceed the rim width, or the rim's
  // inner limit could not be found.
  const int reach = 9;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (!mask[at(x, y)]) continue;
      if (panel.inside(x, y)) {
        // Pixels at least 21 columns and 20 rows in from the panel's sides are beyond the rim,
        // even near the cut corners, and skip the search of 361 neighbours.
        const bool nearEdge = x < kPanelLeft + reach + 12 || x > kPanelRight - reach - 12 || y < kPanelTop + reach + 11 ||
                              y > kPanelBottom - reach - 11;
        if (!nearEdge) {
          out.indices[at(x, y)] = gradientIndex(y);
          continue;
        }
        // Depth into the panel and the direction towards the outside, from the panel's own
        // outline (the logo above counts as outside, so the rim runs on beneath the letters).
        int best = reach * reach + 1;
        V2 n{0, 0};
        for (int dy = -reach; dy <= reach; ++dy)
          for (int dx = -reach; dx <= reach; ++dx) {
            const int qx = x + dx, qy = y + dy;
            // Positions off the picture fall through and count as outside, just as the transparent
            // surround does.
            if (qx >= 0 && qx < kWidth && qy >= 0 && qy < kHeight && panel.inside(qx, qy)) continue;
            const int d2 = dx * dx + dy * dy;
            best = std::min(best, d2);
            // Dividing by the squared distance makes near outside pixels weigh more, and along a
            // straight edge the sideways parts cancel. `d2` cannot be zero, since the pixel itself
            // is inside the panel and was skipped above.
            if (d2 <= 25) n = n + V2{static_cast<double>(dx), static_cast<double>(dy)} * (1.0 / d2);
          }
        // Depth runs from pixel centre to pixel centre, so row 33 has depth 1 and row 39 depth 7.
        // Row 40 has depth 8, past the limit of 7.5, and is the first of the gradient.
        const double depth = std::sqrt(static_cast<double>(best));
        if (depth >= kRimWidth + 0.5) {
          out.indices[at(x, y)] = gradientIndex(y);
          continue;
        }
        const double len = length(n);
        // A zero sum has no direction and is left alone to avoid dividing by zero.
        if (len > 0) n = n * (1.0 / len);
        out.indices[at(x, y)] = greyIndex(rimShade(depth, n));
        continue;
      }
      // The logo: chrome faces on a dark backing, the faces antialiased against it.
      const int n = 4;
      // Sums the shades of those of the 16 samples that hit a face; `inside` counts them.
      double faceShade = 0;
      int inside = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const V2 q{x + (i + 0.5) / n, y + (j + 0.5) / n};
          const double d = logo.face(q);
          if (d > 0) continue;
          ++inside;
          const double h = 0.35;
          // Central differences of the distance give its gradient, which points out of the letter.
          // Its length is divided out below, so the missing 1 / 2h does not matter.
          V2 g{logo.face({q.x + h, q.y}) - logo.face({q.x - h, q.y}), logo.face({q.x, q.y + h}) - logo.face({q.x, q.y - h})};
          const double gl = length(g);
          double v = chrome(q.y, design.logo.capTop, design.logo.feet);
          if (gl > 0 && d > -1.6) {
            const double s = dot(g * (1.0 / gl), kLight);  // > 0 where the edge faces the light
            // The bevel fades from full strength at the edge to nothing 1.6 pixels in. An edge
            // turned straight to the light gains 40, or 20 at d = -0.8, and one turned straight
            // away loses 56 at the edge.
            v += (s > 0 ? 40 : 56) * s * (1 + d / 1.6);
          }
          faceShade += v;
        }
      // The backing is lit a little along its outer edge, so the outline shows on dark desktops.
      const V2 c{x + 0.5, y + 0.5};
      const double h = 0.35;
      V2 g{logo.face({c.x + h, c.y}) - logo.face({c.x - h, c.y}), logo.face({c.x, c.y + h}) - logo.face({c.x, c.y - h})};
      const double gl = length(g);
      // Rises from 0 to 1 over the outermost 1.4 pixels of the backing, so the light leaves its
      // inner part at 54.
      const double rim = smooth(design.logo.backing - 1.4, design.logo.backing, logo.face(c));
      const double backing = 54 + (gl > 0 ? 34 * dot(g * (1.0 / gl), kLight) * rim : 0);
      const double cover = static_cast<double>(inside) / (n * n);
      // Coverage blends the mean face shade into the backing: 4 samples averaging 200 over a
      // backing of 54 give 54 + 0.25 * 146 = 90.5. Without a hit the mean would divide by zero,
      // hence the choice.
      const double v = inside ? mix(backing, faceShade / inside, cover) : backing;
      out.indices[at(x, y)] = greyIndex(v);
    }
  return out;
}

// Needs a picture from `drawSkin`, as `kLogoBox` is given in its coordinates. The result is
// relative to the box's upper left corner.
RgbaImage drawLitLogo(const IndexedImage& skin) {
  const int x0 = kLogoBox[0], y0 = kLogoBox[1];
  RgbaImage out(kLogoBox[2], kLogoBox[3]);
  // Clamping comes before the rounding half, so 255 becomes 255.5 and still truncates to 255.
  auto channel = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); };
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const std::uint8_t index = skin.at(x0 + x, y0 + y);
      if (index == skin.transparentIndex) continue;
      // The chrome's grey becomes a warm glow of the same lightness: the dark backing a deep
      // brown, the faces orange to yellow, unlike anything else of the skin at any opacity.
      const double g = skin.palette[index].r;
      // The backing's grey 54 becomes (149, 60, 6); the brightest grey, 248, becomes (255, 188,
      // 30), its red held by the clamp.
      out.at(x, y) = {channel(90 + 1.1 * g), channel(24 + 0.66 * g), channel(0.12 * g), 255};
    }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Measuring

SkinReport measureSkin(const IndexedImage& image) {
  SkinReport r;
  r.width = image.width;
  r.height = image.height;
  r.paletteSize = image.palette.size();
  r.transparentIndex = image.transparentIndex;
  if (r.transparentIndex >= 0 && static_cast<std::size_t>(r.transparentIndex) < image.palette.size())
    r.transparentColour = image.palette[static_cast<std::size_t>(r.transparentIndex)];
  // The remaining measurements index with the fixed width and height, so a picture of another size
  // returns here with those fields at their defaults.
  if (image.width != kWidth || image.height != kHeight) return r;

  auto clear = [&](int x, int y) { return image.at(x, y) == image.transparentIndex; };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t v = image.at(x, y);
      if (clear(x, y)) {
        ++r.transparent;
        continue;
      }
      ++r.opaque;
      if (v <= 1) r.paletteEndsUsed = true;
      const Rgb c = image.palette[v];
      if (c == Rgb{0, 0, 0} || c == Rgb{255, 255, 255}) r.pureBlackOrWhite = true;
    }

  r.panelRowsSingle = true;
  for (int y = 0; y < kHeight; ++y) {
    int runs = 0;
    for (int x = 0; x < kWidth; ++x) {
      if (clear(x, y)) continue;
      // A run is counted at its first pixel, the one whose left neighbour is clear or off the
      // picture.
      if (x == 0 || clear(x - 1, y)) ++runs;
      // A negative minimum means no pixel has been seen yet.
      if (r.minX < 0 || x < r.minX) r.minX = x;
      r.maxX = std::max(r.maxX, x);
      if (y <= kPanelTop - 1) {
        if (r.logoMinX < 0 || x < r.logoMinX) r.logoMinX = x;
        r.logoMaxX = std::max(r.logoMaxX, x);
        if (r.logoMinY < 0) r.logoMinY = y;
        r.logoMaxY = y;
      }
    }
    if (runs == 0) continue;
    if (r.firstRow < 0) r.firstRow = y;
    r.lastRow = y;
    r.rectangles += runs;
    if (y < kPanelTop) {
      r.logoRuns += runs;
      r.logoMaxRuns = std::max(r.logoMaxRuns, runs);
    } else if (runs != 1) {
      r.panelRowsSingle = false;
    }
  }

  r.borderClear = true;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool border = y <= 8 || y >= 739 || x <= 7 || x >= 987;
      if (border && !clear(x, y)) r.borderClear = false;
    }

  // The corner cuts: transparent pixels inside the panel's rectangle, one box per quadrant.
  struct Box {
    int x0, x1, y0, y1;
  };
  // Inclusive boxes in the order upper left, upper right, lower left, lower right. They follow
  // from the default cuts: 9 columns and 9 entries at the upper left give columns 8 to 16, rows 33
  // to 41.
  const Box expected[4] = {{8, 16, 33, 41}, {977, 986, 33, 43}, {8, 19, 729, 738}, {975, 986, 728, 738}};
  for (int c = 0; c < 4; ++c) {
    // Starts inside out, so the first clear pixel sets all four sides and a corner without a cut
    // cannot match.
    Box found{kWidth, -1, kHeight, -1};
    const bool rightSide = c == 1 || c == 3, lower = c >= 2;
    for (int y = kPanelTop; y <= kPanelBottom; ++y)
      for (int x = kPanelLeft; x <= kPanelRight; ++x) {
        if (!clear(x, y) || (x > 497) != rightSide || (y > 385) != lower) continue;
        found = {std::min(found.x0, x), std::max(found.x1, x), std::min(found.y0, y), std::max(found.y1, y)};
      }
    r.cornerBoxesExact[static_cast<std::size_t>(c)] = found.x0 == expected[c].x0 && found.x1 == expected[c].x1 &&
                                                      found.y0 == expected[c].y0 && found.y1 == expected[c].y1;
  }

  // Transparent pixels that cannot be reached from the picture's edge (4-neighbourhood).
  std::vector<int> label(static_cast<std::size_t>(kWidth) * kHeight, 0);
  std::vector<int> stack;
  // Fills from one seed, giving clear pixels the label `id`; 0 means not yet visited. A pixel may
  // be pushed several times, but the test after popping lets it count once. The explicit stack
  // keeps large areas from exhausting the call stack.
  auto flood = [&](int seedX, int seedY, int id, Pocket* pocket) {
    stack.assign(1, static_cast<int>(at(seedX, seedY)));
    while (!stack.empty()) {
      const int k = stack.back();
      stack.pop_back();
      const int x = k % kWidth, y = k / kWidth;
      if (label[static_cast<std::size_t>(k)] != 0 || !clear(x, y)) continue;
      label[static_cast<std::size_t>(k)] = id;
      if (pocket) {
        ++pocket->size;
        pocket->minX = std::min(pocket->minX, x);
        pocket->maxX = std::max(pocket->maxX, x);
        pocket->minY = std::min(pocket->minY, y);
        pocket->maxY = std::max(pocket->maxY, y);
        // A pocket touches the panel when an opaque panel pixel lies directly below one of its
        // own.
        if (y + 1 < kHeight && y + 1 >= kPanelTop && !clear(x, y + 1)) pocket->touchesPanel = true;
      }
      if (x > 0) stack.push_back(k - 1);
      if (x + 1 < kWidth) stack.push_back(k + 1);
      if (y > 0) stack.push_back(k - kWidth);
      if (y + 1 < kHeight) stack.push_back(k + kWidth);
    }
  };
  // Seeding the whole border with label 1 marks the surround first, so clear pixels still at 0
  // afterwards must be enclosed.
  for (int x = 0; x < kWidth; ++x) {
    flood(x, 0, 1, nullptr);
    flood(x, kHeight - 1, 1, nullptr);
  }
  for (int y = 0; y < kHeight; ++y) {
    flood(0, y, 1, nullptr);
    flood(kWidth - 1, y, 1, nullptr);
  }
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (clear(x, y) && label[at(x, y)] == 0) {
        // The box starts at the seed and the size at 0, because the flood counts the seed itself.
        Pocket p{0, x, x, y, y, false};
        flood(x, y, 2 + static_cast<int>(r.enclosed.size()), &p);
        r.enclosed.push_back(p);
      }

  // The same flood, stepping diagonally as well: the pockets and counters must stay closed.
  std::vector<std::uint8_t> reached(label.size(), 0);
  // `stack` is empty again after the last flood, so it can be reused here.
  for (int x = 0; x < kWidth; ++x)
    for (int y : {0, kHeight - 1}) stack.push_back(static_cast<int>(at(x, y)));
  for (int y = 0; y < kHeight; ++y)
    for (int x : {0, kWidth - 1}) stack.push_back(static_cast<int>(at(x, y)));
  while (!stack.empty()) {
    const int k = stack.back();
    stack.pop_back();
    const int x = k % kWidth, y = k / kWidth;
    if (reached[static_cast<std::size_t>(k)] || !clear(x, y)) continue;
    reached[static_cast<std::size_t>(k)] = 1;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if ((dx || dy) && nx >= 0 && ny >= 0 && nx < kWidth && ny < kHeight) stack.push_back(static_cast<int>(at(nx, ny)));
      }
  }
  r.closedDiagonally = true;
  // A pixel reached now but not labelled 1 belongs to an enclosed area that leaks through a
  // diagonal step.
  for (std::size_t k = 0; k < label.size(); ++k)
    if (reached[k] && label[k] != 1) r.closedDiagonally = false;

  const int centre = (kPanelLeft + kPanelRight) / 2;
  // In the gradient blue exceeds red by 133 at each step, while greys have no difference, so a
  // margin of 60 tells gradient from rim.
  auto blue = [&](int y) {
    const Rgb c = image.palette[image.at(centre, y)];
    return !clear(centre, y) && c.b > c.r + 60;
  };
  for (int y = kPanelTop; y <= kPanelBottom; ++y)
    if (blue(y)) {
      r.gradientTop = image.palette[image.at(centre, y)];
      break;
    }
  for (int y = kPanelBottom; y >= kPanelTop; --y)
    if (blue(y)) {
      r.gradientBottom = image.palette[image.at(centre, y)];
      break;
    }
  return r;
}

// Each check is made and printed even after a failure, so one run shows the full list; the result
// is true only if they all hold.
bool verifySkin(const SkinReport& r, std::ostream& out) {
  bool all = true;
  auto line = [&](bool ok, const std::string& what) {
    out << (ok ? "  ok    " : "  FAIL  ") << what << '\n';
    all = all && ok;
  };
  auto rgb = [](Rgb c) {
    // Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string&& (an insert at
    // the front) as an overlapping copy and warns under -Wrestrict.
    std::string text = "(";
    text += std::to_string(c.r);
    text += ',';
    text += std::to_string(c.g);
    text += ',';
    text += std::to_string(c.b);
    text += ')';
    return text;
  };
  line(r.width == kWidth && r.height == kHeight, "size " + std::to_string(r.width) + " x " + std::to_string(r.height));
  line(r.paletteSize == 256, "colour table of " + std::to_string(r.paletteSize) + " entries");
  line(r.transparentIndex == kTransparentIndex && r.transparentColour == Rgb{255, 255, 255},
       "transparent index " + std::to_string(r.transparentIndex) + ", stored as " + rgb(r.transparentColour));
  line(!r.paletteEndsUsed, "entries 0 and 1 used by no pixel");
  line(!r.pureBlackOrWhite, "no opaque pixel pure black or pure white");
  // The two counts add up to 750000, the whole of 1000 x 750.
  line(r.transparent == 55819 && r.opaque == 694181,
       std::to_string(r.transparent) + " transparent, " + std::to_string(r.opaque) + " opaque pixels");
  line(r.borderClear, "border rows 0-8, 739-749 and columns 0-7, 987-999 transparent");
  // The 804 runs are the logo's 98 plus one for each of the 706 panel rows.
  line(r.rectangles == 804 && r.firstRow == 9 && r.lastRow == 738 && r.minX == 8 && r.maxX == 986,
       std::to_string(r.rectangles) + " runs in rows " + std::to_string(r.firstRow) + "-" + std::to_string(r.lastRow) +
           ", x " + std::to_string(r.minX) + "-" + std::to_string(r.maxX));
  line(r.logoRuns == 98 && r.logoMaxRuns <= 9,
       "logo rows 9-32: " + std::to_string(r.logoRuns) + " runs, at most " + std::to_string(r.logoMaxRuns) + " a row");
  line(r.logoMinX == 21 && r.logoMaxX == 187 && r.logoMinY == 9 && r.logoMaxY == 32,
       "logo spans x " + std::to_string(r.logoMinX) + "-" + std::to_string(r.logoMaxX) + ", y " +
           std::to_string(r.logoMinY) + "-" + std::to_string(r.logoMaxY));
  line(r.panelRowsSingle, "every panel row 33-738 is one run");
  line(r.cornerBoxesExact[0] && r.cornerBoxesExact[1] && r.cornerBoxesExact[2] && r.cornerBoxesExact[3],
       "corner cuts fill their boxes exactly");
  // `touchesPanel` separates the slots beneath the sweep from the letters' counters, which are
  // held to different rules.
  std::vector<int> pockets;
  bool pocketsPlaced = true, countersClear = true;
  for (const Pocket& p : r.enclosed) {
    if (p.touchesPanel) {
      pockets.push_back(p.size);
      pocketsPlaced = pocketsPlaced && p.minX >= 32 && p.maxX <= 82 && p.minY >= 27 && p.maxY <= 32;
    } else {
      // Counters inside a letter: they must keep out of the pockets' window.
      countersClear = countersClear && (p.maxX < 32 || p.minX > 82 || p.maxY < 27);
    }
  }
  // Sorting from the largest down makes the comparison independent of the order in which the
  // pockets were found.
  std::sort(pockets.rbegin(), pockets.rend());
  std::string sizes;
  for (int s : pockets) sizes += (sizes.empty() ? "" : ", ") + std::to_string(s);
  line(pockets == std::vector<int>{27, 8, 4, 2} && pocketsPlaced && countersClear,
       "pockets on the panel edge: " + sizes + " pixels, within x 32-82, y 27-32");
  line(r.closedDiagonally, "pockets and counters closed to diagonal steps as well");
  line(r.gradientTop == Rgb{120, 120, 253} && r.gradientBottom == Rgb{0, 0, 133},
       "gradient " + rgb(r.gradientTop) + " to " + rgb(r.gradientBottom));
  return all;
}

}  // namespace art::skin
