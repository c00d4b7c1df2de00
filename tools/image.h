// Pixel containers shared by the drawing code and the file writers.
#pragma once

#include <cstdint>
#include <vector>

namespace art {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Row-major, top row first; the writers turn it into each format's own row order.
template <typename Pixel>
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;

  Image() = default;
  Image(int w, int h, Pixel fill = {}) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  Pixel& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const Pixel& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

using RgbImage = Image<Rgb>;
using RgbaImage = Image<Rgba>;

// A palette picture: indices into a colour table, as a GIF stores it.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> palette;           // a power of two entries, 2 to 256
  int transparentIndex = -1;          // -1: every pixel is opaque
  std::vector<std::uint8_t> indices;  // row-major, top row first

  std::uint8_t at(int x, int y) const { return indices[static_cast<std::size_t>(y) * width + x]; }
};

}  // namespace art
