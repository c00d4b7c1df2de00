#pragma once
// Pictures for tests, drawn as ASCII art with one palette shared by every test file, so that a
// character means the same colour wherever a test draws with it.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pixelbuffer/picture.h"

namespace vitrel::art {

struct Rgba {
  std::uint8_t red, green, blue, alpha;
};

// The red, green and blue values differ from each other and from 0 and 255, so that a byte
// landing in the wrong channel shows.
inline constexpr Rgba kTransparent{255, 255, 255, 0};  // '.': loads as black, the usual key
inline constexpr Rgba kWhite{255, 255, 255, 255};      // 'w'
inline constexpr Rgba kSlate{0x40, 0x50, 0x60, 255};   // '#'
inline constexpr Rgba kRed{250, 1, 2, 255};            // 'r'
inline constexpr Rgba kGreen{3, 240, 4, 255};          // 'g'
inline constexpr Rgba kSeeThroughBlue{5, 6, 230, 200};  // 'b': partly transparent

inline Rgba colourOf(char c) {
  switch (c) {
    case '.': return kTransparent;
    case 'w': return kWhite;
    case '#': return kSlate;
    case 'r': return kRed;
    case 'g': return kGreen;
    case 'b': return kSeeThroughBlue;
  }
  throw std::invalid_argument(std::string("no colour for '") + c + "' in the art palette");
}

// The colour as the pixel buffer compares it: blue + green * 256 + red * 65536.
constexpr std::int32_t keyOf(Rgba c) { return c.blue + c.green * 256 + c.red * 65536; }

// Rows top first, all of one length.
inline Picture pictureFromArt(const std::vector<std::string>& rows) {
  const auto height = static_cast<std::int32_t>(rows.size());
  const auto width = static_cast<std::int32_t>(rows.at(0).size());
  std::vector<std::uint8_t> rgba;
  for (const std::string& row : rows) {
    if (row.size() != rows[0].size()) throw std::invalid_argument("art rows of unequal length");
    for (char ch : row) {
      const Rgba c = colourOf(ch);
      rgba.insert(rgba.end(), {c.red, c.green, c.blue, c.alpha});
    }
  }
  return Picture::fromRgba(width, height, rgba.data(), width * 4);
}

}  // namespace vitrel::art
