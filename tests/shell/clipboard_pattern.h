#pragma once
// The picture the clipboard probe puts on the clipboard and the test expects back: every pixel
// different from its neighbours in every channel, odd width so that rows carry pad bytes.
#include <array>
#include <cstdint>

namespace vitrel::clipboard_pattern {

inline constexpr int kWidth = 37;
inline constexpr int kHeight = 23;

// Red, green, blue of pixel x of picture row t (counted from the top).
inline std::array<std::uint8_t, 3> rgb(int x, int t) {
  return {static_cast<std::uint8_t>(7 * x + 11 * t), static_cast<std::uint8_t>(255 - 5 * x - 3 * t),
          static_cast<std::uint8_t>(x * t + 40)};
}

}  // namespace vitrel::clipboard_pattern
