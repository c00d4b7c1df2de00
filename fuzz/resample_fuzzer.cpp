// Resample with random source and target sizes against the plain per-pixel rule: target pixel
// (x, y) samples source position (sx * x, sy * y), sx = (Ws - 1) / Wd and sy = (Hs - 1) / Hd in
// single precision; each channel is interpolated between the two rows, rounded half to even,
// then between the two columns and rounded again; every source byte is read through the
// index-tested view. The fast paths must give the same bytes, and fail exactly when the rule
// reads outside the source.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/arith.h"
#include "common/errors.h"
#include "fuzz_input.h"
#include "pixelbuffer/cdibsection.h"
#include "pixelbuffer/pixel_view.h"
#include "pixelbuffer/surface.h"

namespace {

using vitrel::arith::checkedAdd;
using vitrel::arith::checkedMul;
using vitrel::arith::roundHalfEven;

struct Pos {
  std::int32_t whole;
  float frac;
};

Pos position(float scale, std::int32_t i) {
  const float f = static_cast<float>(static_cast<double>(scale) * static_cast<double>(i));
  const double whole = std::floor(static_cast<double>(f));
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) throw vitrel::OverflowError();
  return {static_cast<std::int32_t>(whole), static_cast<float>(static_cast<double>(f) - whole)};
}

enum class Outcome { Bytes, Failed, NoBuffer };

// The target's pixel bytes, row by row (memory order, without padding), or the failure.
struct Result {
  Outcome outcome = Outcome::Bytes;
  std::vector<std::uint8_t> bytes;
};

Result reference(const vitrel::cDIBSection& source, std::int32_t hd, std::int32_t wd) {
  Result r;
  if (wd < 1 || hd < 1) {
    r.outcome = Outcome::NoBuffer;
    return r;
  }
  const std::int32_t ws = source.Width(), hs = source.Height();
  const std::int32_t dstStride = (wd * 3 + 3) & ~3;
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(dstStride) * hd, 0);
  if (wd == ws && hd == hs) {
    // Same size: a plain copy of the source.
    for (std::int32_t y = 0; y < hd; ++y)
      std::memcpy(dst.data() + static_cast<std::size_t>(y) * dstStride,
                  source.DIBSectionBitsPtr() + static_cast<std::size_t>(y) * source.BytesPerScanLine(),
                  static_cast<std::size_t>(wd) * 3);
  } else {
    try {
      const vitrel::PixelView src(source.DIBSectionBitsPtr(), source.BytesPerScanLine(), hs);
      const auto sx = static_cast<float>(static_cast<double>(vitrel::arith::checkedSub(ws, 1)) / wd);
      const auto sy = static_cast<float>(static_cast<double>(vitrel::arith::checkedSub(hs, 1)) / hd);
      for (std::int32_t y = 0; y < hd; ++y) {
        const Pos py = position(sy, y);
        const double wy1 = static_cast<double>(py.frac), wy0 = 1.0 - wy1;
        for (std::int32_t x = 0; x < wd; ++x) {
          const Pos px = position(sx, x);
          const double wx1 = static_cast<double>(px.frac), wx0 = 1.0 - wx1;
          const std::int32_t xb = checkedMul(3, px.whole);
          const std::int32_t yi1 = checkedAdd(py.whole, 1);
          std::int32_t v[2][3];
          for (int side = 0; side < 2; ++side)
            for (int c = 0; c < 3; ++c) {
              const double top = src(checkedAdd(xb, 3 * side + c), py.whole);
              const double bottom = src(checkedAdd(xb, 3 * side + c), yi1);
              v[side][c] = roundHalfEven<std::int32_t>(wy0 * top + wy1 * bottom);
            }
          for (int c = 0; c < 3; ++c)
            dst[static_cast<std::size_t>(y) * dstStride + 3 * static_cast<std::size_t>(x) + c] =
                vitrel::arith::toByte(roundHalfEven<std::int32_t>(wx0 * v[0][c] + wx1 * v[1][c]));
        }
      }
    } catch (const vitrel::RuntimeError&) {
      r.outcome = Outcome::Failed;
      return r;
    }
  }
  for (std::int32_t y = 0; y < hd; ++y)
    r.bytes.insert(r.bytes.end(), dst.begin() + static_cast<std::ptrdiff_t>(y) * dstStride,
                   dst.begin() + static_cast<std::ptrdiff_t>(y) * dstStride + wd * 3);
  return r;
}

Result underTest(const vitrel::cDIBSection& source, std::int32_t hd, std::int32_t wd) {
  Result r;
  std::unique_ptr<vitrel::cDIBSection> out;
  try {
    out = source.Resample(hd, wd);
  } catch (const vitrel::RuntimeError&) {
    r.outcome = Outcome::Failed;
    return r;
  }
  if (!out) {
    r.outcome = Outcome::NoBuffer;
    return r;
  }
  FUZZ_CHECK(out->Width() == wd && out->Height() == hd);
  for (std::int32_t y = 0; y < hd; ++y) {
    const std::uint8_t* row = out->DIBSectionBitsPtr() + static_cast<std::ptrdiff_t>(y) * out->BytesPerScanLine();
    r.bytes.insert(r.bytes.end(), row, row + wd * 3);
    // The padding of each row stays zero.
    for (std::int32_t p = wd * 3; p < out->BytesPerScanLine(); ++p) FUZZ_CHECK(row[p] == 0);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vitrel::fuzz::Input in(data, size);
  const std::size_t liveBefore = vitrel::surface::liveObjectCount();
  {
    const auto ws = static_cast<std::int32_t>(in.inRange(1, 96));
    const auto hs = static_cast<std::int32_t>(in.inRange(1, 64));
    // Targets from much smaller to much larger than the source, sometimes empty or negative.
    const auto wd = static_cast<std::int32_t>(in.flag() ? in.inRange(-1, 8) : in.inRange(1, 320));
    const auto hd = static_cast<std::int32_t>(in.flag() ? in.inRange(-1, 8) : in.inRange(1, 200));
    vitrel::cDIBSection source;
    FUZZ_CHECK(source.Create(ws, hs));
    const std::int32_t stride = source.BytesPerScanLine();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * hs);
    in.fill(pixels.data(), pixels.size());
    // The pad bytes are the buffer's own and stay zero, as in a buffer filled by copies.
    for (std::int32_t y = 0; y < hs; ++y)
      for (std::int32_t p = ws * 3; p < stride; ++p) pixels[static_cast<std::size_t>(y) * stride + p] = 0;
    std::memcpy(source.DIBSectionBitsPtr(), pixels.data(), pixels.size());

    const Result want = reference(source, hd, wd);
    const Result got = underTest(source, hd, wd);
    FUZZ_CHECK(got.outcome == want.outcome);
    FUZZ_CHECK(got.bytes == want.bytes);
  }
  FUZZ_CHECK(vitrel::surface::liveObjectCount() == liveBefore);
  return 0;
}
