// cDIBSection's pixel operations: bilinear resampling, noise, and the copy to the clipboard.
//
// The resampler's arithmetic is fixed to the last bit: positions and fractions are rounded to
// single precision at the points named below and nowhere else, the interpolations are done in
// double, and each step rounds to an integer (half to even). The fast paths below are shortcuts
// in addressing and in reuse only: every value is computed by the same expression as in the
// plain per-pixel formula, so the bytes come out the same.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "common/arith.h"
#include "common/errors.h"
#include "pixelbuffer/cdibsection.h"
#include "pixelbuffer/clipboard.h"
#include "pixelbuffer/pixel_view.h"
#include "pixelbuffer/surface.h"

// The interpolations must not be fused into multiply-adds: that would round differently.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace vitrel {

namespace {

ClipboardService* g_clipboard = nullptr;

// A sampling position: the whole part and the fraction, both as the single-precision
// computation gives them.
struct SamplePos {
  std::int32_t whole;
  float frac;
};

// f = scale * i rounded to single precision; whole = f rounded down; frac = f - whole, rounded
// to single precision. Every path (and the per-column tables) goes through this one function.
inline SamplePos samplePos(float scale, std::int32_t i) {
  const float f = static_cast<float>(static_cast<double>(scale) * static_cast<double>(i));
  const double whole = std::floor(static_cast<double>(f));
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) throw OverflowError();
  const auto w = static_cast<std::int32_t>(whole);
  return {w, static_cast<float>(static_cast<double>(f) - whole)};
}

// Nearest integer, half to even, for 0 <= v < 2^52: adding 2^52 leaves no fraction bits, so
// the addition itself rounds (to nearest even, the default mode) and the subtraction is exact.
// Gives the same value as arith::roundHalfEven on that range, without a library call. The
// callers only pass convex combinations of bytes. (Without -ffast-math the compiler may not
// fold the two operations away.)
constexpr double kShift52 = 4503599627370496.0;  // 2^52
inline double roundNonNegative(double v) { return (v + kShift52) - kShift52; }

// w0 * a + w1 * b in double, rounded half to even, for w0 = 1 - w1, 0 <= w1 < 1 and a, b
// within 0..255: a convex combination, so the result is within 0..255 too.
inline double lerpRound(double w0, double w1, double a, double b) {
  return roundNonNegative(w0 * a + w1 * b);
}

// The same rounded straight to a byte: after the shift the integer sits in the low bits.
inline std::uint8_t lerpRoundByte(double w0, double w1, double a, double b) {
  return static_cast<std::uint8_t>(std::bit_cast<std::uint64_t>((w0 * a + w1 * b) + kShift52));
}

// Bytes as doubles by table: an integer-to-double conversion in the row loop would carry a
// false dependency from one iteration to the next and serialise it.
struct ByteValues {
  double v[256];
  constexpr ByteValues() : v() {
    for (int i = 0; i < 256; ++i) v[i] = i;
  }
};
constexpr ByteValues kByteValue{};

// One row's vertical results, one a source byte. Separate functions with unaliased pointers, so
// that the compiler keeps the weights in registers and need not order the loads of one pixel
// after the stores of the one before.
void verticalRow(double* __restrict v, std::size_t n, const std::uint8_t* __restrict row0,
                 const std::uint8_t* __restrict row1, double wy0, double wy1) {
  for (std::size_t k = 0; k < n; ++k)
    v[k] = lerpRound(wy0, wy1, kByteValue.v[row0[k]], kByteValue.v[row1[k]]);
}

void horizontalRow(std::uint8_t* __restrict out, const double* __restrict v,
                   const std::int32_t* __restrict xbs, const float* __restrict fracs,
                   std::int32_t wd) {
  for (std::int32_t x = 0; x < wd; ++x) {
    const double* l = v + xbs[x];
    const double wx1 = static_cast<double>(fracs[x]);
    const double wx0 = 1.0 - wx1;
    const std::uint8_t b = lerpRoundByte(wx0, wx1, l[0], l[3]);
    const std::uint8_t g = lerpRoundByte(wx0, wx1, l[1], l[4]);
    const std::uint8_t r = lerpRoundByte(wx0, wx1, l[2], l[5]);
    out[0] = b;
    out[1] = g;
    out[2] = r;
    out += 3;
  }
}

// The seconds since midnight, local time, as a single-precision number (with its fraction).
float secondsSinceMidnight() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto sinceEpoch = now.time_since_epoch();
  const auto fraction = sinceEpoch - std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                         std::chrono::duration<double>(fraction).count();
  return static_cast<float>(seconds);
}

TimeOfDayClock g_noiseClock = &secondsSinceMidnight;

std::mt19937& noiseGenerator() {
  static std::mt19937 generator;
  return generator;
}

std::uint8_t noiseByte(std::mt19937& generator, std::uniform_real_distribution<double>& draw) {
  return arith::toByte(arith::roundHalfEven<std::int32_t>(draw(generator) * 255.0));
}

// Releases the two contexts of CopyToClipboard on every way out: the memory context first,
// then the screen's.
class ClipboardContexts {
 public:
  explicit ClipboardContexts(surface::Handle screen) : m_screen(screen) {}
  ~ClipboardContexts() {
    if (m_memory != 0) surface::deleteContext(m_memory);
    surface::releaseScreenContext(m_screen);
  }
  ClipboardContexts(const ClipboardContexts&) = delete;
  ClipboardContexts& operator=(const ClipboardContexts&) = delete;

  surface::Handle screen() const { return m_screen; }
  surface::Handle memory() const { return m_memory; }
  void setMemory(surface::Handle dc) { m_memory = dc; }

 private:
  surface::Handle m_screen;
  surface::Handle m_memory = 0;
};

}  // namespace

void setClipboardService(ClipboardService* service) { g_clipboard = service; }
ClipboardService* clipboardService() { return g_clipboard; }

// --- Resample --------------------------------------------------------------------------------

std::unique_ptr<cDIBSection> cDIBSection::Resample(std::int32_t lNewHeight,
                                                   std::int32_t lNewWidth) const {
  auto target = std::make_unique<cDIBSection>();
  if (!target->Create(lNewWidth, lNewHeight)) return nullptr;
  if (lNewWidth == Width() && lNewHeight == Height()) {
    target->LoadPictureBlt(m_hDC);
  } else {
    ResampleInto(*target);  // an error here drops the new buffer with the unique_ptr
  }
  return target;
}

// Bilinear: target pixel (x, y) samples source position (sx * x, sy * y) with sx = (Ws - 1) / Wd
// and sy = (Hs - 1) / Hd, anchored at memory row 0 and column 0. First each channel of the two
// neighbouring source pixels is interpolated between rows yi and yi + 1 and rounded; then the
// two results are interpolated between the columns and rounded again.
//
// Rows and columns whose neighbours are proven in range take the fast path: row pointers and a
// per-column table of positions. Where the target columns sample no more than two source
// pixels each on average, each row's vertical results are computed once per source byte into a
// scratch row and every target pixel only does the horizontal step; the values are the same
// ones, computed by the same expression. Anything not proven goes through the index-tested
// view, so an out-of-range read raises the error at the same pixel the plain per-pixel loop
// would.
void cDIBSection::ResampleInto(cDIBSection& cTarget) const {
  const std::int32_t ws = Width();
  const std::int32_t hs = Height();
  const std::int32_t wd = cTarget.Width();
  const std::int32_t hd = cTarget.Height();
  const PixelView src(m_lPtr, BytesPerScanLine(), hs);
  const PixelView dst(cTarget.m_lPtr, cTarget.BytesPerScanLine(), hd);

  const auto sx = static_cast<float>(static_cast<double>(arith::checkedSub(ws, 1)) / wd);
  const auto sy = static_cast<float>(static_cast<double>(arith::checkedSub(hs, 1)) / hd);

  // The whole part never decreases with x (every rounding on the way is monotonic), so the
  // first and last columns bound all of them; out of range, every row takes the checked loop.
  bool columnsInRange = false;
  std::int32_t firstPixel = 0, lastPixel = 0;
  if (wd > 0 && src.bytesPerRow() >= 6) {
    // The right neighbour's red byte is xb + 5.
    const std::int32_t maxWhole = (src.bytesPerRow() - 6) / 3;
    firstPixel = samplePos(sx, 0).whole;
    lastPixel = samplePos(sx, wd - 1).whole;
    columnsInRange =
        firstPixel >= 0 && firstPixel <= maxWhole && lastPixel >= 0 && lastPixel <= maxWhole;
  }
  // Per column: the left neighbour's byte index (from firstPixel's in the dense case) and the
  // right neighbour's weight.
  const std::int32_t span = lastPixel - firstPixel + 2;  // source pixels the columns touch
  const bool dense = columnsInRange && span <= 2 * static_cast<std::int64_t>(wd);
  const std::int32_t base = dense ? 3 * firstPixel : 0;
  std::vector<std::int32_t> colByte;
  std::vector<float> colFrac;
  std::vector<double> vertical;  // dense: this row's vertical results, one a source byte
  if (columnsInRange) {
    colByte.resize(static_cast<std::size_t>(wd));
    colFrac.resize(static_cast<std::size_t>(wd));
    for (std::int32_t x = 0; x < wd; ++x) {
      const SamplePos p = samplePos(sx, x);
      colByte[static_cast<std::size_t>(x)] = 3 * p.whole - base;
      colFrac[static_cast<std::size_t>(x)] = p.frac;
    }
    if (dense) vertical.resize(3 * static_cast<std::size_t>(span));
  }

  for (std::int32_t y = 0; y < hd; ++y) {
    const SamplePos py = samplePos(sy, y);
    const std::int32_t yi = py.whole;
    const double wy1 = static_cast<double>(py.frac);
    const double wy0 = 1.0 - wy1;

    if (columnsInRange && src.inBounds(0, yi) && yi < hs - 1) {
      const std::uint8_t* row0 = src.row(yi) + base;
      const std::uint8_t* row1 = src.row(yi + 1) + base;
      std::uint8_t* out = dst.row(y);
      const std::int32_t* xbs = colByte.data();
      const float* fracs = colFrac.data();
      if (dense) {
        verticalRow(vertical.data(), vertical.size(), row0, row1, wy0, wy1);
        horizontalRow(out, vertical.data(), xbs, fracs, wd);
      } else {
        for (std::int32_t x = 0; x < wd; ++x) {
          const std::int32_t xb = xbs[x];
          const double wx1 = static_cast<double>(fracs[x]);
          const double wx0 = 1.0 - wx1;
          std::uint8_t* d = out + 3 * static_cast<std::ptrdiff_t>(x);
          for (int c = 0; c < 3; ++c) {
            const double left = lerpRound(wy0, wy1, row0[xb + c], row1[xb + c]);
            const double right = lerpRound(wy0, wy1, row0[xb + 3 + c], row1[xb + 3 + c]);
            d[c] = lerpRoundByte(wx0, wx1, left, right);
          }
        }
      }
      continue;
    }

    // The index-tested loop, step by step as the rule states it.
    for (std::int32_t x = 0; x < wd; ++x) {
      const SamplePos px = samplePos(sx, x);
      const double wx1 = static_cast<double>(px.frac);
      const double wx0 = 1.0 - wx1;
      const std::int32_t xb = arith::checkedMul(3, px.whole);
      const std::int32_t yi1 = arith::checkedAdd(yi, 1);
      float s[2][6];
      for (std::int32_t k = 0; k < 6; ++k) {
        s[0][k] = src(arith::checkedAdd(xb, k), yi);
      }
      for (std::int32_t k = 0; k < 6; ++k) {
        s[1][k] = src(arith::checkedAdd(xb, k), yi1);
      }
      // Vertical: red, green, blue of the left pixel, then of the right.
      std::int32_t v[2][3];  // [left/right][blue, green, red]
      for (int side = 0; side < 2; ++side) {
        for (int c = 2; c >= 0; --c) {
          const int k = 3 * side + c;
          v[side][c] = arith::roundHalfEven<std::int32_t>(wy0 * static_cast<double>(s[0][k]) +
                                                          wy1 * static_cast<double>(s[1][k]));
        }
      }
      // Horizontal: red, green, blue.
      std::int32_t c3[3];
      for (int c = 2; c >= 0; --c) {
        c3[c] = arith::roundHalfEven<std::int32_t>(wx0 * static_cast<double>(v[0][c]) +
                                                   wx1 * static_cast<double>(v[1][c]));
      }
      const std::int32_t xd = 3 * x;
      dst(xd, y) = arith::toByte(c3[0]);
      dst(xd + 1, y) = arith::toByte(c3[1]);
      dst(xd + 2, y) = arith::toByte(c3[2]);
    }
  }
}

// --- RandomiseBits ---------------------------------------------------------------------------

void setNoiseClock(TimeOfDayClock clock) { g_noiseClock = clock ? clock : &secondsSinceMidnight; }

// Grey noise runs row by row, one draw a pixel; colour noise column by column, green then red,
// with no blue. Pad bytes are never written. A buffer that reports a size but holds no pixels
// raises the index error at its first pixel instead of writing anywhere.
void cDIBSection::RandomiseBits(bool bGray) {
  std::mt19937& generator = noiseGenerator();
  // All 32 bits of the single-precision value, so its fraction of a second counts too.
  generator.seed(std::bit_cast<std::uint32_t>(g_noiseClock()));
  std::uniform_real_distribution<double> draw(0.0, 1.0);

  const std::int32_t height = Height();
  const PixelView bits(m_lPtr, BytesPerScanLine(), height);
  const std::int32_t last = arith::checkedMul(arith::checkedSub(Width(), 1), 3);

  if (bGray) {
    for (std::int32_t r = 0; r < height; ++r) {
      for (std::int32_t xb = 0; xb <= last; xb += 3) {
        const std::uint8_t v = noiseByte(generator, draw);
        bits(xb, r) = v;
        bits(xb + 1, r) = v;
        bits(xb + 2, r) = v;
      }
    }
  } else {
    for (std::int32_t xb = 0; xb <= last; xb += 3) {
      for (std::int32_t r = 0; r < height; ++r) {
        bits(xb, r) = 0;
        bits(xb + 1, r) = noiseByte(generator, draw);
        bits(xb + 2, r) = noiseByte(generator, draw);
      }
    }
  }
}

// --- CopyToClipboard -------------------------------------------------------------------------

// The clipboard gets a copy in the screen's format; this buffer keeps nothing of it. Every
// failure is a false result, and whatever was made and not handed to the clipboard is released.
bool cDIBSection::CopyToClipboard(bool bAsDIB) {
  const surface::Handle screen = surface::screenContext();
  if (screen == 0) return false;
  ClipboardContexts contexts(screen);
  contexts.setMemory(surface::createMemoryContext(screen));
  if (contexts.memory() == 0) return false;

  ClipboardService* service = clipboardService();
  if (bAsDIB) {
    if (service != nullptr) {
      service->showMessage(
          "I don't know how to put a DIB on the clipboard! Copy as bitmap instead!!!");
    }
    return false;
  }

  const surface::Handle bitmap = surface::createScreenBitmap(screen, Width(), Height());
  if (bitmap == 0) return false;
  bool handedOver = false;
  struct BitmapGuard {
    surface::Handle bitmap;
    const bool& handedOver;
    ~BitmapGuard() {
      if (!handedOver) surface::deleteObject(bitmap);
    }
  } bitmapGuard{bitmap, handedOver};

  {
    // The bitmap must leave the context again before it can be handed over or deleted.
    struct Selection {
      surface::Handle dc;
      surface::Handle displaced;
      ~Selection() { surface::selectObject(dc, displaced); }
    } selection{contexts.memory(), surface::selectObject(contexts.memory(), bitmap)};
    PaintPicture(contexts.memory());
  }

  if (service == nullptr || !service->open()) return false;
  service->empty();
  handedOver = service->setBitmap(bitmap);
  service->close();
  return handedOver;
}

}  // namespace vitrel
