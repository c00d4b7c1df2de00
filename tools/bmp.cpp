/*
 * Turns an RGB image into the bytes of a bitmap file held in memory. encodeBmp24 works out the
 * sizes first, since the headers state them ahead of the pixels, then appends headers and rows,
 * using two little-endian writers for the header fields.
 */
#include "bmp.h"

namespace art {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> encodeBmp24(const RgbImage& image) {
  // Rounds the row up to a multiple of four bytes: a width of 5 gives 15 bytes, 15 + 3 = 18, and
  // clearing the two low bits leaves 16.
  const std::uint32_t stride = (static_cast<std::uint32_t>(image.width) * 3 + 3) & ~3u;
  const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(image.height);
  const std::uint32_t offset = 14 + 40;
  std::vector<std::uint8_t> out;
  out.reserve(offset + imageSize);
  out.push_back('B');
  out.push_back('M');
  put32(out, offset + imageSize);
  put32(out, 0);  // reserved
  put32(out, offset);
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(image.width));
  put32(out, static_cast<std::uint32_t>(image.height));  // positive: bottom row first
  put16(out, 1);                                         // planes
  put16(out, 24);                                        // bits a pixel
  put32(out, 0);                                         // no compression
  put32(out, imageSize);
  put32(out, 2835);  // 72 dots an inch, both ways
  put32(out, 2835);
  put32(out, 0);  // no colour table
  put32(out, 0);
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb& p = image.at(x, y);
      // The format stores blue first.
      out.push_back(p.b);
      out.push_back(p.g);
      out.push_back(p.r);
    }
    // Fills the row up to the stride, with one zero byte for a width of 5.
    for (std::uint32_t pad = static_cast<std::uint32_t>(image.width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

}  // namespace art
