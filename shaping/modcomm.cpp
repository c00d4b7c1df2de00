// modComm: the window's region from its skin picture.
//
// The scan walks each line of the picture and notes its transitions: where a run of non-key
// pixels starts (key -> other) and where it stops (other -> key, or the line's end). Every run
// becomes one rectangle, one pixel high, in window coordinates. Lines are taken in memory
// order, bottom row first, and runs within a line from left to right. Nothing is coalesced
// here: the list goes to the platform whole, which merges equal rows into bands.
//
// Finding the transitions is the hot loop. Where a row is proven to lie inside the view (its
// pixel bytes end at or before the row stride), 16 pixels at a time are compared with the key
// by comparing their 48 bytes with the key's bytes repeated, and picking out the pixels whose
// three bytes all matched; the transitions of those 16 are then the bits where a pixel's state
// differs from its left neighbour's. Most of a skin needs less: inside a run, a stretch where
// no byte equals the key's byte in its place holds no key pixel, and between runs a stretch
// whose bytes all equal the key's is all key; such stretches are passed over 32 or 16 pixels
// at a time with a single test. Only the row's pixel bytes are loaded, never its pad. A row
// that can't be proven in bounds is read through the checked view, which raises the index
// error at the first byte outside it.
#include "shaping/modcomm.h"

#include <bit>
#include <cmath>

#include "common/arith.h"
#include "pixelbuffer/cdibsection.h"

// VITREL_SCAN_SCALAR and VITREL_SCAN_NO_AVX2 hold the scan to its narrower paths, so that
// tests can run each of them on any machine.
#if defined(__SSE2__) && !defined(VITREL_SCAN_SCALAR)
#define VITREL_SCAN_SSE2 1
#include <emmintrin.h>
#endif
#if defined(VITREL_SCAN_SSE2) && defined(__x86_64__) && defined(__GNUC__) && !defined(VITREL_SCAN_NO_AVX2)
#define VITREL_SCAN_AVX2 1
#include <immintrin.h>
#endif

namespace vitrel {
namespace {

// A pixel's value: blue + green * 256 + red * 65536.
inline std::int32_t pixelAt(const std::uint8_t* p) {
  return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
}

#if defined(VITREL_SCAN_SSE2)
// Bit 3k set for k = 0..15: the first bit of each pixel's three in a 48-bit byte mask.
constexpr std::uint64_t kPixelStarts = 0x249249249249ull;
#endif

#if defined(VITREL_SCAN_AVX2)
// Byte equality of the 96 bytes at `p` with the key's, in three vectors.
__attribute__((target("avx2"), always_inline)) inline void compare96(const std::uint8_t* p, __m256i k0,
                                                                    __m256i k1, __m256i k2,
                                                                    __m256i& c0, __m256i& c1,
                                                                    __m256i& c2) {
  const auto* v = reinterpret_cast<const __m256i*>(p);
  c0 = _mm256_cmpeq_epi8(_mm256_loadu_si256(v), k0);
  c1 = _mm256_cmpeq_epi8(_mm256_loadu_si256(v + 1), k1);
  c2 = _mm256_cmpeq_epi8(_mm256_loadu_si256(v + 2), k2);
}

// A whole row with 32-byte vectors, for processors that have them: 32 pixels (96 bytes) a
// step, the same transitions as RowScanner::scan, in two 16-pixel halves where a step is not
// plain. Rows of at least 96 bytes only; the last step overlaps the one before it. `pattern`
// holds the key's bytes repeated from byte 0; every step starts at a multiple of 3, so it
// lines up.
template <typename Emit>
__attribute__((target("avx2"), always_inline)) inline void scanRowAvx2(const std::uint8_t* row, std::int32_t rowBytes,
                                                const std::uint8_t* pattern, Emit& emit) {
  const __m256i k0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pattern));
  const __m256i k1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pattern + 32));
  const __m256i k2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pattern + 64));
  bool inRun = false;
  std::int32_t start = 0;
  std::int32_t j = 0;
  while (j < rowBytes) {
    // Plain steps, passed over in a tight loop: inside a run no byte equals the key's byte in
    // its place; between runs every byte does.
    __m256i c0, c1, c2;
    if (inRun) {
      for (; rowBytes - j >= 96; j += 96) {
        compare96(row + j, k0, k1, k2, c0, c1, c2);
        if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(c0, c1), c2)) != 0) break;
      }
    } else {
      for (; rowBytes - j >= 96; j += 96) {
        compare96(row + j, k0, k1, k2, c0, c1, c2);
        if (_mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(c0, c1), c2)) != -1) break;
      }
    }
    if (j == rowBytes) break;
    std::int32_t at = j;
    std::int32_t taken = 0;  // bytes of this step that an earlier step already took
    if (rowBytes - j >= 96) {
      j += 96;
    } else {
      at = rowBytes - 96;
      taken = j - at;
      j = rowBytes;
    }
    compare96(row + at, k0, k1, k2, c0, c1, c2);
    const auto m0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(c0));
    const auto m1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(c1));
    const auto m2 = static_cast<std::uint32_t>(_mm256_movemask_epi8(c2));
    // Byte masks of bytes 0..47 and 48..95, and from them the pixels that are not key.
    const std::uint64_t lo = m0 | (std::uint64_t{m1 & 0xFFFFu} << 32);
    const std::uint64_t hi = (m1 >> 16) | (std::uint64_t{m2} << 16);
    const std::uint64_t otherLo = ~(lo & (lo >> 1) & (lo >> 2)) & kPixelStarts;
    const std::uint64_t otherHi = ~(hi & (hi >> 1) & (hi >> 2)) & kPixelStarts;
    const std::uint64_t freshLo = taken >= 48 ? 0 : ~std::uint64_t{0} << taken;
    const std::uint64_t freshHi = taken <= 48 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (taken - 48);
    std::uint64_t d = (otherLo ^ ((otherLo << 3) | (inRun ? 1u : 0u))) & kPixelStarts & freshLo;
    for (; d != 0; d &= d - 1) {
      const std::int32_t column = (at + std::countr_zero(d)) / 3;
      if (inRun) emit(start, column);
      start = column;
      inRun = !inRun;
    }
    // Pixel 15's state is the carry into the second half, taken or not.
    d = (otherHi ^ ((otherHi << 3) | (otherLo >> 45))) & kPixelStarts & freshHi;
    for (; d != 0; d &= d - 1) {
      const std::int32_t column = (at + 48 + std::countr_zero(d)) / 3;
      if (inRun) emit(start, column);
      start = column;
      inRun = !inRun;
    }
  }
  if (inRun) emit(start, rowBytes / 3);
}

// All rows of a view proven to hold them, each with scanRowAvx2: one call for the picture, so
// the key stays in registers from row to row.
__attribute__((target("avx2"))) void scanRowsAvx2(const PixelView& view, std::int32_t height,
                                                 std::int32_t rowBytes, const std::uint8_t* pattern,
                                                 std::vector<RegionRect>& rects, std::int32_t a,
                                                 std::int32_t b) {
  for (std::int32_t i = 0; i < height; ++i) {
    const std::int32_t top = b + (height - 1 - i);
    auto emit = [&](std::int32_t c, std::int32_t e) { rects.push_back({a + c, top, a + e, top + 1}); };
    scanRowAvx2(view.row(i), rowBytes, pattern, emit);
  }
}
#endif

// Finds the runs of one row whose bytes 0 .. rowBytes-1 are known to be readable.
class RowScanner {
 public:
  explicit RowScanner(std::int32_t key) : m_key(key) {
#if defined(VITREL_SCAN_SSE2)
    for (int i = 0; i < 96; ++i) m_pattern[i] = static_cast<std::uint8_t>(key >> (8 * (i % 3)));
    // 16 and 32 are 1 and 2 mod 3, so each of the three vectors starts at another key byte.
    m_k0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_pattern));
    m_k1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_pattern + 16));
    m_k2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_pattern + 32));
#endif
#if defined(VITREL_SCAN_AVX2)
    m_avx2 = __builtin_cpu_supports("avx2");
#endif
  }

#if defined(VITREL_SCAN_AVX2)
  // Whether scanRowsAvx2 can run here, and the key pattern it takes.
  bool wide() const { return m_avx2; }
  const std::uint8_t* pattern() const { return m_pattern; }
#endif

  // Calls emit(c, e) for each run of non-key pixels [c, e), left to right.
  template <typename Emit>
  void scan(const std::uint8_t* row, std::int32_t rowBytes, Emit&& emit) const {
    bool inRun = false;
    std::int32_t start = 0;
    std::int32_t j = 0;
#if defined(VITREL_SCAN_SSE2)
    // 16 pixels a step. Each step knows the state of the pixel before it, so a transition is a
    // pixel whose state differs from its left neighbour's.
    while (true) {
      // Long stretches that stay inside a run or between runs are skipped in a tight loop.
      j = inRun ? skipWhile<false>(row, j, rowBytes) : skipWhile<true>(row, j, rowBytes);
      std::int32_t at = j;
      std::uint64_t fresh = ~std::uint64_t{0};
      if (rowBytes - j >= 48) {
        j += 48;
      } else if (j < rowBytes && rowBytes >= 48) {
        // The last pixels: one step ending at the row's end, overlapping the one before; the
        // pixels already taken are masked out (their states still give the carry).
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
#endif
    for (; j < rowBytes; j += 3) {
      if ((pixelAt(row + j) != m_key) == inRun) continue;
      if (inRun) emit(start, j / 3);
      start = j / 3;
      inRun = !inRun;
    }
    if (inRun) emit(start, rowBytes / 3);
  }

 private:
#if defined(VITREL_SCAN_SSE2)
  // Advances 48 bytes at a time while the blocks are plainly all key (kAllKey) or plainly free
  // of key pixels (!kAllKey), by the byte tests of keyMask; returns where that stops.
  template <bool kAllKey>
  [[gnu::always_inline]] std::int32_t skipWhile(const std::uint8_t* row, std::int32_t j,
                                                std::int32_t rowBytes) const {
    const __m128i k0 = m_k0, k1 = m_k1, k2 = m_k2;
    auto plain = [&](const std::uint8_t* p) { return plainBytes<kAllKey>(p, k0, k1, k2); };
    constexpr int kStop = kAllKey ? 0xFFFF : 0;
    // Where transitions are dense the first block usually stops the skip: test it alone.
    if (rowBytes - j < 48 || _mm_movemask_epi8(plain(row + j)) != kStop) return j;
    j += 48;
    for (; rowBytes - j >= 96; j += 96) {
      const __m128i a = plain(row + j), b = plain(row + j + 48);
      const __m128i both = kAllKey ? _mm_and_si128(a, b) : _mm_or_si128(a, b);
      if (_mm_movemask_epi8(both) != kStop) break;
    }
    for (; rowBytes - j >= 48; j += 48)
      if (_mm_movemask_epi8(plain(row + j)) != kStop) break;
    return j;
  }

  // Per byte of the 48 at `p` folded onto 16: all three in their places equal to the key's
  // (kAllKey), or any of them (!kAllKey).
  template <bool kAllKey>
  [[gnu::always_inline]] static __m128i plainBytes(const std::uint8_t* p, __m128i k0, __m128i k1,
                                                   __m128i k2) {
    const auto* v = reinterpret_cast<const __m128i*>(p);
    const __m128i c0 = _mm_cmpeq_epi8(_mm_loadu_si128(v), k0);
    const __m128i c1 = _mm_cmpeq_epi8(_mm_loadu_si128(v + 1), k1);
    const __m128i c2 = _mm_cmpeq_epi8(_mm_loadu_si128(v + 2), k2);
    if constexpr (kAllKey) return _mm_and_si128(_mm_and_si128(c0, c1), c2);
    else return _mm_or_si128(_mm_or_si128(c0, c1), c2);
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

  std::uint8_t m_pattern[96];
  __m128i m_k0, m_k1, m_k2;
#endif
#if defined(VITREL_SCAN_AVX2)
  bool m_avx2 = false;
#endif
  std::int32_t m_key;
};

// The same walk through the checked view, for rows that can't be proven in bounds.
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

  const RowScanner scanner(key);
  const bool keyIsAColour = key >= 0 && key <= 0xFFFFFF;  // others match no pixel
  const bool rowsFit = rowBytes <= view.bytesPerRow();
#if defined(VITREL_SCAN_AVX2)
  if (rowsFit && keyIsAColour && rowBytes >= 96 && scanner.wide()) {
    scanRowsAvx2(view, height, rowBytes, scanner.pattern(), rects, a, b);
    return rects;
  }
#endif
  for (std::int32_t i = 0; i < height; ++i) {
    const std::int32_t top = b + (height - 1 - i);
    if (!rowsFit) {
      scanRowChecked(view, i, rowBytes, key, rects, a, top);
      continue;
    }
    const std::uint8_t* row = view.row(i);  // checks the row; the bytes 0..rowBytes-1 are in it
    if (!keyIsAColour) {
      rects.push_back({a, top, a + width, top + 1});
      continue;
    }
    scanner.scan(row, rowBytes, [&](std::int32_t c, std::int32_t e) {
      rects.push_back({a + c, top, a + e, top + 1});
    });
  }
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
