// modComm: the window's region from its skin picture.
//
// The scan walks each line of the picture and notes its transitions: where a run of non-key
// pixels starts (key -> other) and where it stops (other -> key, or the line's end). Every run
// becomes one rectangle, one pixel high, in window coordinates. Lines are taken in memory
// order, bottom row first, and runs within a line from left to right. Nothing is coalesced
// here: the list goes to the platform whole, which merges equal rows into bands.
//
// There are two ways through a line, giving the same runs:
// - the checked walk reads every pixel through the view, which raises the index error at the
//   first byte outside it; it takes every line that can't be proven in bounds, lines too short
//   for a vector step, and every line on processors without SSE2;
// - the vector walk takes lines proven to lie inside the view (their pixel bytes end at or
//   before the row stride) and reads only their pixel bytes, never the pad.
//
// The vector walk, with SSE2 (which every x86-64 processor has): 16 pixels at a time are
// compared with the key by comparing their 48 bytes with the key's bytes repeated, and picking
// out the pixels whose three bytes all matched; the transitions of those 16 are then the bits
// where a pixel's state differs from its left neighbour's. Most of a skin needs less: inside a
// run, a stretch where no byte equals the key's byte in its place holds no key pixel, and
// between runs a stretch whose bytes all equal the key's is all key; such stretches are passed
// over 32 or 16 pixels at a time with a single test; for key 0 (black, what transparent pixels
// load as) that test needs no compares at all. The last 16 of a line overlap the step before
// them, with the pixels already taken masked out.
#include "shaping/modcomm.h"

#include <bit>
#include <cmath>

#include "common/arith.h"
#include "pixelbuffer/cdibsection.h"

// VITREL_SCAN_PORTABLE holds the scan to the checked walk, so that tests can run it over every
// picture on any machine.
#if defined(__SSE2__) && !defined(VITREL_SCAN_PORTABLE)
#define VITREL_SCAN_SSE2 1
#include <emmintrin.h>
#endif

namespace vitrel {
namespace {

#if defined(VITREL_SCAN_SSE2)
// Bit 3k set for k = 0..15: the first bit of each pixel's three in a 48-bit byte mask.
constexpr std::uint64_t kPixelStarts = 0x249249249249ull;

// The vector walk of one line whose bytes 0 .. rowBytes-1 are known to be readable, with
// rowBytes >= 48 (one step).
class RowScanner {
 public:
  explicit RowScanner(std::int32_t key) : m_zeroKey(key == 0) {
    std::uint8_t pattern[48];
    for (int i = 0; i < 48; ++i) pattern[i] = static_cast<std::uint8_t>(key >> (8 * (i % 3)));
    // 16 and 32 are 1 and 2 mod 3, so each of the three vectors starts at another key byte.
    m_k0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
    m_k1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 16));
    m_k2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 32));
  }

  // Calls emit(c, e) for each run of non-key pixels [c, e), left to right.
  template <typename Emit>
  void scan(const std::uint8_t* row, std::int32_t rowBytes, Emit&& emit) const {
    bool inRun = false;
    std::int32_t start = 0;
    std::int32_t j = 0;
    // Each step knows the state of the pixel before it, so a transition is a pixel whose state
    // differs from its left neighbour's.
    while (true) {
      j = inRun ? skipWhile<false>(row, j, rowBytes) : skipWhile<true>(row, j, rowBytes);
      std::int32_t at = j;
      std::uint64_t fresh = ~std::uint64_t{0};
      if (rowBytes - j >= 48) {
        j += 48;
      } else if (j < rowBytes) {
        // The pixels already taken still give the carry; only their transitions are masked.
        at = rowBytes - 48;
        fresh <<= j - at;
        j = rowBytes;
      } else {
        break;
      }
      const std::uint64_t other = ~keyMask(row + at, inRun) & kPixelStarts;
      std::uint64_t d = (other ^ ((other << 3) | (inRun ? 1u : 0u))) & kPixelStarts & fresh;
      for (; d != 0; d &= d - 1) {
        const std::int32_t column = (at + std::countr_zero(d)) / 3;
        if (inRun) emit(start, column);
        start = column;
        inRun = !inRun;
      }
    }
    if (inRun) emit(start, rowBytes / 3);
  }

 private:
  // Advances 48 bytes at a time while the blocks are plainly all key (kAllKey) or plainly free
  // of key pixels (!kAllKey), by the byte tests of keyMask; returns where that stops.
  template <bool kAllKey>
  [[gnu::always_inline]] std::int32_t skipWhile(const std::uint8_t* row, std::int32_t j,
                                                std::int32_t rowBytes) const {
    return m_zeroKey ? skipWhile<kAllKey, true>(row, j, rowBytes)
                     : skipWhile<kAllKey, false>(row, j, rowBytes);
  }

  template <bool kAllKey, bool kZeroKey>
  [[gnu::always_inline]] std::int32_t skipWhile(const std::uint8_t* row, std::int32_t j,
                                                std::int32_t rowBytes) const {
    const __m128i k0 = m_k0, k1 = m_k1, k2 = m_k2;
    auto fold = [&](const std::uint8_t* p) { return foldBytes<kAllKey, kZeroKey>(p, k0, k1, k2); };
    // Where transitions are dense the first block usually stops the skip: test it alone.
    if (rowBytes - j < 48 || !plain<kAllKey, kZeroKey>(fold(row + j))) return j;
    j += 48;
    for (; rowBytes - j >= 96; j += 96)
      if (!plain<kAllKey, kZeroKey>(join<kAllKey, kZeroKey>(fold(row + j), fold(row + j + 48)))) break;
    for (; rowBytes - j >= 48; j += 48)
      if (!plain<kAllKey, kZeroKey>(fold(row + j))) break;
    return j;
  }

  // The 48 bytes at `p` folded onto 16, so that plain() can tell whether they are all key
  // (kAllKey) or hold no byte equal to the key's in its place (!kAllKey). In general that
  // takes the byte compares with the key. Key 0, the colour transparent pixels load as and so
  // the usual one, needs none: all key is all bytes 0 (their OR is 0), and no byte equal is no
  // byte 0 (their minimum is not 0), which halves the work of the loops above.
  template <bool kAllKey, bool kZeroKey>
  [[gnu::always_inline]] static __m128i foldBytes(const std::uint8_t* p, __m128i k0, __m128i k1,
                                                  __m128i k2) {
    const auto* v = reinterpret_cast<const __m128i*>(p);
    const __m128i x0 = _mm_loadu_si128(v), x1 = _mm_loadu_si128(v + 1), x2 = _mm_loadu_si128(v + 2);
    if constexpr (kZeroKey) {
      return join<kAllKey, true>(join<kAllKey, true>(x0, x1), x2);
    } else {
      const __m128i c0 = _mm_cmpeq_epi8(x0, k0), c1 = _mm_cmpeq_epi8(x1, k1), c2 = _mm_cmpeq_epi8(x2, k2);
      return join<kAllKey, false>(join<kAllKey, false>(c0, c1), c2);
    }
  }

  template <bool kAllKey, bool kZeroKey>
  [[gnu::always_inline]] static __m128i join(__m128i a, __m128i b) {
    if constexpr (kZeroKey) return kAllKey ? _mm_or_si128(a, b) : _mm_min_epu8(a, b);
    else return kAllKey ? _mm_and_si128(a, b) : _mm_or_si128(a, b);
  }

  template <bool kAllKey, bool kZeroKey>
  [[gnu::always_inline]] static bool plain(__m128i folded) {
    if constexpr (kZeroKey) {
      const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(folded, _mm_setzero_si128()));
      return kAllKey ? zeros == 0xFFFF : zeros == 0;
    } else {
      return _mm_movemask_epi8(folded) == (kAllKey ? 0xFFFF : 0);
    }
  }

  // Bit 3k is set when pixel k of the 16 at `p` is key-coloured. Most steps need less than
  // the exact mask: inside a run, a block with no byte equal to the key's byte in its place
  // has no key pixel; between runs, a block whose bytes all equal the key's is all key.
  [[gnu::always_inline]] std::uint64_t keyMask(const std::uint8_t* p, bool inRun) const {
    const auto* v = reinterpret_cast<const __m128i*>(p);
    const __m128i c0 = _mm_cmpeq_epi8(_mm_loadu_si128(v), m_k0);
    const __m128i c1 = _mm_cmpeq_epi8(_mm_loadu_si128(v + 1), m_k1);
    const __m128i c2 = _mm_cmpeq_epi8(_mm_loadu_si128(v + 2), m_k2);
    if (inRun) {
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0, c1), c2)) == 0) return 0;
    } else {
      if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(c0, c1), c2)) == 0xFFFF) return kPixelStarts;
    }
    const auto m0 = static_cast<std::uint32_t>(_mm_movemask_epi8(c0));
    const auto m1 = static_cast<std::uint32_t>(_mm_movemask_epi8(c1));
    const auto m2 = static_cast<std::uint32_t>(_mm_movemask_epi8(c2));
    const std::uint64_t e = m0 | (std::uint64_t{m1} << 16) | (std::uint64_t{m2} << 32);
    return e & (e >> 1) & (e >> 2) & kPixelStarts;
  }

  bool m_zeroKey;
  __m128i m_k0, m_k1, m_k2;
};
#endif

// The checked walk of line i: every pixel read through the view.
void scanRowChecked(const PixelView& view, std::int32_t i, std::int32_t rowBytes,
                    std::int32_t key, std::vector<RegionRect>& out, std::int32_t left,
                    std::int32_t top) {
  auto value = [&](std::int32_t j) {
    return view(j, i) + view(j + 1, i) * 256 + view(j + 2, i) * 65536;
  };
  std::int32_t j = 0;
  while (j < rowBytes) {
    while (j < rowBytes && value(j) == key) j += 3;
    if (j >= rowBytes) break;
    const std::int32_t c = j / 3;
    while (j < rowBytes && value(j) != key) j += 3;
    out.push_back({left + c, top, left + j / 3, top + 1});
    j += 3;
  }
}

// A new outer length: pixels times twips a pixel, worked out in double and stored as a float.
// A length no float can hold is the overflow error like any other size.
float outerLength(std::int32_t pixels, float twipsPerPixel) {
  const auto twips = static_cast<float>(static_cast<double>(pixels) * static_cast<double>(twipsPerPixel));
  if (!std::isfinite(twips)) throw OverflowError();
  return twips;
}

}  // namespace

std::vector<RegionRect> RegionRectsFromDIB(const PixelView& view, std::int32_t width,
                                           std::int32_t height, std::int32_t key, std::int32_t a,
                                           std::int32_t b) {
  std::vector<RegionRect> rects;
  if (width <= 0 || height <= 0) return rects;  // no pixel is read
  const std::int32_t rowBytes = arith::checkedMul(width, std::int32_t{3});
  // Every rectangle edge lies in [a, a + width] x [b, b + height]; checking the far ends once
  // covers them all.
  arith::checkedAdd(a, width);
  arith::checkedAdd(b, height);

#if defined(VITREL_SCAN_SSE2)
  const bool keyIsAColour = key >= 0 && key <= 0xFFFFFF;  // others match no pixel, so no run ends
  const bool rowsFit = rowBytes <= view.bytesPerRow();
  if (rowsFit && keyIsAColour && rowBytes >= 48) {
    const RowScanner scanner(key);
    for (std::int32_t i = 0; i < height; ++i) {
      const std::int32_t top = b + (height - 1 - i);
      const std::uint8_t* row = view.row(i);  // checks the row; the bytes 0..rowBytes-1 are in it
      scanner.scan(row, rowBytes, [&](std::int32_t c, std::int32_t e) {
        rects.push_back({a + c, top, a + e, top + 1});
      });
    }
    return rects;
  }
#endif
  for (std::int32_t i = 0; i < height; ++i)
    scanRowChecked(view, i, rowBytes, key, rects, a, b + (height - 1 - i));
  return rects;
}

void ShapeFormToPicture(ShapeWindow& frmThis, std::int32_t& lTransColor) {
  cDIBSection cDib;
  cDib.CreateFromPicture(frmThis.GetPicture());
  const std::int32_t lWidth = cDib.Width();
  const std::int32_t lHeight = cDib.Height();

  // The frame: a on each side, b above the client area (title bar and top frame together).
  frmThis.SetScaleModePixels();
  const float outerWidth = frmThis.OuterWidthTwips();
  const float clientWidth = frmThis.ClientWidthPixels();
  const float outerWidthPixels = frmThis.TwipsToPixelsX(outerWidth);
  const std::int32_t a = arith::roundHalfEven<std::int32_t>(
      (static_cast<double>(outerWidthPixels) - static_cast<double>(clientWidth)) / 2.0);
  const float outerHeight = frmThis.OuterHeightTwips();
  const float clientHeight = frmThis.ClientHeightPixels();
  const float outerHeightPixels = frmThis.TwipsToPixelsY(outerHeight);
  const std::int32_t b = arith::roundHalfEven<std::int32_t>(
      (static_cast<double>(outerHeightPixels) - static_cast<double>(clientHeight)) - a);

  // Width first, then height: the client area becomes the picture's size at (a, b).
  frmThis.SetOuterWidthTwips(
      outerLength(arith::checkedAdd(lWidth, arith::checkedMul(std::int32_t{2}, a)), frmThis.TwipsPerPixelX()));
  frmThis.SetOuterHeightTwips(
      outerLength(arith::checkedAdd(arith::checkedAdd(lHeight, a), b), frmThis.TwipsPerPixelY()));

  const PixelView view(cDib.DIBSectionBitsPtr(), cDib.BytesPerScanLine(), lHeight);
  // 1 asks for the bottom-left pixel's colour. A buffer without pixels fails right here, on
  // the first read, with the window already resized.
  if (lTransColor == 1) lTransColor = view(0, 0) + view(1, 0) * 256 + view(2, 0) * 65536;

  frmThis.SetWindowRegion(RegionRectsFromDIB(view, lWidth, lHeight, lTransColor, a, b));
}

}  // namespace vitrel
