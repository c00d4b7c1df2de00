#pragma once
// Checked integer arithmetic in the widths the program's rules are written in, and the one
// rounding rule they use (nearest, a half to the even neighbour).
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/errors.h"

namespace vitrel::arith {

template <typename T>
constexpr T checkedAdd(T a, T b) {
  T r{};
  if (__builtin_add_overflow(a, b, &r)) throw OverflowError();
  return r;
}

template <typename T>
constexpr T checkedSub(T a, T b) {
  T r{};
  if (__builtin_sub_overflow(a, b, &r)) throw OverflowError();
  return r;
}

template <typename T>
constexpr T checkedMul(T a, T b) {
  T r{};
  if (__builtin_mul_overflow(a, b, &r)) throw OverflowError();
  return r;
}

// Nearest integer, halves to even (4.5 -> 4, 5.5 -> 6, -0.5 -> 0), as the default rounding
// mode of the FPU does it. NaN and values outside T's range raise the overflow error.
template <typename T>
T roundHalfEven(double v) {
  const double r = std::nearbyint(v);  // FE_TONEAREST is the default and is never changed here
  if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
        r <= static_cast<double>(std::numeric_limits<T>::max())))
    throw OverflowError();
  return static_cast<T>(r);
}

// A value outside 0..255 does not fit a byte.
template <typename T>
constexpr std::uint8_t toByte(T v) {
  if (v < 0 || v > 255) throw OverflowError();
  return static_cast<std::uint8_t>(v);
}

}  // namespace vitrel::arith
