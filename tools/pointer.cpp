/*
 * Rasterises a pointing hand into a small palette picture. `Hand` holds the shape as signed
 * distances in pixel units, and `hand` samples it once at each pixel centre, without antialiasing.
 * The inside flags must be complete before colouring starts, because a pixel's outline test also
 * looks at its neighbours to the right and below.
 */
#include "pointer.h"

#include <algorithm>
#include <vector>

#include "draw.h"

namespace art::pointer {
namespace {

enum : std::uint8_t { kBlack = 0, kWhite = 1, kClear = 2 };

struct Hand {
  // Each finger is a stroke with round ends; the curled ones show only their knuckles.
  struct Finger {
    V2 top, bottom;
    double radius;
  };
  std::vector<Finger> fingers = {
      {{14.0, 6.6}, {14.0, 17.0}, 2.6},   // index, pointing up
      {{19.2, 14.0}, {19.2, 19.0}, 2.45},  // middle
      {{23.7, 15.0}, {23.7, 19.5}, 2.2},   // ring
      {{27.6, 16.4}, {27.6, 20.0}, 1.95},  // little
  };
  Finger thumb{{6.2, 16.6}, {12.6, 21.6}, 2.35};

  double finger(std::size_t i, V2 p) const { return sdCapsule(p, fingers[i].top, fingers[i].bottom, fingers[i].radius); }
  double palm(V2 p) const { return sdBox(p, {11.4, 16.5}, {29.5, 27.8}, 3.6); }
  double cuff(V2 p) const { return sdBox(p, {13.4, 25.0}, {27.6, 30.0}); }
  // The smallest of the part distances is their union, so a point is inside when it lies in at
  // least one part.
  double shape(V2 p) const {
    double d = std::min({palm(p), cuff(p), sdCapsule(p, thumb.top, thumb.bottom, thumb.radius)});
    for (std::size_t i = 0; i < fingers.size(); ++i) d = std::min(d, finger(i, p));
    return d;
  }
};

}  // namespace

IndexedImage hand() {
  const Hand h;
  std::vector<std::uint8_t> inside(kSize * kSize, 0);
  auto centre = [](int x, int y) { return V2{x + 0.5, y + 0.5}; };
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) inside[static_cast<std::size_t>(y * kSize + x)] = h.shape(centre(x, y)) <= 0;
  // Neighbours off the canvas count as outside, so a hand pixel on the picture's border still gets
  // its outline.
  auto in = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < kSize && y < kSize && inside[static_cast<std::size_t>(y * kSize + x)];
  };

  IndexedImage out;
  out.width = out.height = kSize;
  out.palette = {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}};
  out.transparentIndex = kClear;
  out.indices.assign(kSize * kSize, kClear);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (!in(x, y)) continue;
      const V2 p = centre(x, y);
      const bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
      bool line = edge;
      // The clefts between the fingers, down to the knuckles, and the crease of the thumb.
      for (std::size_t i = 1; i < h.fingers.size(); ++i)
        if (std::abs(h.finger(i, p)) <= 0.5 && p.x < h.fingers[i].top.x && p.y < h.fingers[i].top.y + 3.2) line = true;
      // The index finger's right flank lies at 14.0 + 2.6 = 16.6, so the centre 16.5 is 0.1 inside
      // it and column 16 turns black in rows 13 to 17.
      if (std::abs(h.finger(0, p)) <= 0.5 && p.x > 14.0 && p.y > 13.0 && p.y < 18.0) line = true;
      if (std::abs(sdCapsule(p, h.thumb.top, h.thumb.bottom, h.thumb.radius)) <= 0.5 && p.y < 20.5 && p.x > 10.0) line = true;
      out.indices[static_cast<std::size_t>(y * kSize + x)] = line ? kBlack : kWhite;
    }
  return out;
}

}  // namespace art::pointer
