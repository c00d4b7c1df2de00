#pragma once
// A picture read from a file (a screenshot, one of the program's resources) for pixel checks.
#include <optional>
#include <string>
#include <vector>

#include "colour.h"
#include "geometry.h"

namespace e2e {

class Image {
 public:
  Image() = default;
  Image(int width, int height) : m_w(width), m_h(height), m_px(std::size_t(width) * height) {}
  // Reads a PNG (or anything gdk-pixbuf reads); nullopt when it can't. `alphaMask` receives, if
  // given, one flag per pixel: alpha of 128 or more.
  static std::optional<Image> load(const std::string& path, std::vector<bool>* alphaMask = nullptr);

  int width() const { return m_w; }
  int height() const { return m_h; }
  Rgb at(int x, int y) const { return m_px[std::size_t(y) * m_w + x]; }
  void set(int x, int y, Rgb c) { m_px[std::size_t(y) * m_w + x] = c; }
  Image crop(const Rect& r) const;  // clipped to the image
  // Share of the pixels of `r` within `tolerance` of `c`.
  double shareNear(const Rect& r, const Rgb& c, int tolerance) const;
  friend bool operator==(const Image&, const Image&) = default;

 private:
  int m_w = 0, m_h = 0;
  std::vector<Rgb> m_px;
};

// One of the program's pictures in resources/ ("image1.bmp", "skin.gif"), with its alpha mask.
std::optional<Image> resource(const std::string& name, std::vector<bool>* opaque = nullptr);

// How many device pixels of `place` (logical pixels, in `screen`, at `scale`) differ by more than
// 3 in a channel from `picture` enlarged to `scale` with each pixel a square, seen at opacity
// `alpha` over the black root; the picture's clear pixels (`solid` false) are not counted, and
// a pixel beyond the screen counts as differing. -1 when the picture is not as wide as `place`.
long pictureMismatch(const Image& screen, const Rect& place, int scale, const Image& picture,
                     const std::vector<bool>& solid, int alpha);

// A window's bounding shape (its rectangles, in device pixels) against the pixels of a mask that
// it should show and no others (`opaque`, one flag per pixel, `width` by `height`, as load gives
// it), the mask enlarged to `scale` with each pixel a square.
struct ShapeDiff {
  std::size_t rects = 0;
  long shownCount = 0;  // device pixels the shape shows
  long outside = 0;     // shape pixels beyond the window
  long cut = 0;         // pixels of the mask the shape leaves out
  long extra = 0;       // pixels the shape shows beyond the mask
  std::string first;    // the first few differences, " (x,y cut)" or " (x,y shown)" each
  std::vector<bool> shown;  // per device pixel of the window
  bool exact() const { return outside == 0 && cut == 0 && extra == 0; }
};
// `listed`: how many differences go into `first`.
ShapeDiff compareShape(const std::vector<Rect>& rects, const std::vector<bool>& opaque, int width,
                       int height, int scale = 1, int listed = 5);

}  // namespace e2e
