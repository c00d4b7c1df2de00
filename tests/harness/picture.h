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

}  // namespace e2e
