// The region scan against a plain reading of its rule: every row of the view, bottom row
// first, left to right, one rectangle per run of pixels whose value differs from the key,
// every pixel read through the index-tested view. Sizes, strides, keys and pixels are random;
// the view may be smaller than the sizes say, and then both must fail with the index error.
#include <cstdint>
#include <vector>

#include "common/arith.h"
#include "common/errors.h"
#include "fuzz_input.h"
#include "pixelbuffer/pixel_view.h"
#include "shaping/modcomm.h"

namespace {

using vitrel::RegionRect;

enum class Outcome { Rects, Overflow, IndexError };

struct Result {
  Outcome outcome = Outcome::Rects;
  std::vector<RegionRect> rects;
};

Result reference(const vitrel::PixelView& view, std::int32_t width, std::int32_t height,
                 std::int32_t key, std::int32_t a, std::int32_t b) {
  Result r;
  if (width <= 0 || height <= 0) return r;
  try {
    const std::int32_t rowBytes = vitrel::arith::checkedMul(width, std::int32_t{3});
    vitrel::arith::checkedAdd(a, width);
    vitrel::arith::checkedAdd(b, height);
    for (std::int32_t i = 0; i < height; ++i) {
      const std::int32_t top = b + (height - 1 - i);
      bool inRun = false;
      std::int32_t start = 0;
      for (std::int32_t j = 0; j < rowBytes; j += 3) {
        const std::int32_t value = view(j, i) + view(j + 1, i) * 256 + view(j + 2, i) * 65536;
        const bool other = value != key;
        if (other && !inRun) start = j / 3;
        if (!other && inRun) r.rects.push_back({a + start, top, a + j / 3, top + 1});
        inRun = other;
      }
      if (inRun) r.rects.push_back({a + start, top, a + width, top + 1});
    }
  } catch (const vitrel::OverflowError&) {
    r.outcome = Outcome::Overflow;
    r.rects.clear();
  } catch (const vitrel::IndexOutOfRangeError&) {
    r.outcome = Outcome::IndexError;
    r.rects.clear();
  }
  return r;
}

Result underTest(const vitrel::PixelView& view, std::int32_t width, std::int32_t height,
                 std::int32_t key, std::int32_t a, std::int32_t b) {
  Result r;
  try {
    r.rects = vitrel::RegionRectsFromDIB(view, width, height, key, a, b);
  } catch (const vitrel::OverflowError&) {
    r.outcome = Outcome::Overflow;
  } catch (const vitrel::IndexOutOfRangeError&) {
    r.outcome = Outcome::IndexError;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vitrel::fuzz::Input in(data, size);
  // Sizes the scan is asked for; mostly small, sometimes at the edges of the checks.
  const bool edgy = in.flag();
  std::int32_t width = edgy ? in.edgyInt32(300) : static_cast<std::int32_t>(in.inRange(-2, 300));
  std::int32_t height = edgy ? in.edgyInt32(40) : static_cast<std::int32_t>(in.inRange(-2, 40));
  const std::int32_t a = in.flag() ? in.edgyInt32(8) : 0;
  const std::int32_t b = in.flag() ? in.edgyInt32(30) : 0;

  // The memory the view covers: the buffer's own stride (3 * width rounded up to 4) by
  // default, or something shorter or longer, with as many rows as asked or a few fewer.
  const std::int64_t naturalStride =
      width > 0 && width <= 4096 ? ((static_cast<std::int64_t>(width) * 3 + 3) & ~3) : 64;
  std::int32_t stride = static_cast<std::int32_t>(naturalStride);
  if (in.flag()) stride = static_cast<std::int32_t>(in.inRange(0, naturalStride + 64));
  std::int32_t rows = height > 0 && height <= 64 ? height : 8;
  if (in.flag()) rows = static_cast<std::int32_t>(in.inRange(0, rows + 2));
  const bool nullBase = in.take<std::uint8_t>() == 0xA5;

  // A key that the pixels mostly do or don't match: one of a few colours, or any value.
  const std::uint8_t palette[4][3] = {{0, 0, 0}, {255, 0, 255}, {1, 0, 0}, {0xAA, 0x55, 0x0F}};
  std::int32_t key = 0;
  const int keyKind = static_cast<int>(in.inRange(0, 5));
  if (keyKind < 4) {
    key = palette[keyKind][0] | (palette[keyKind][1] << 8) | (palette[keyKind][2] << 16);
  } else if (keyKind == 4) {
    key = in.take<std::int32_t>();
  } else {
    key = in.edgyInt32(0xFFFFFF);
  }

  // Pixels: long runs of palette colours, so rows have runs and transitions of every length.
  std::vector<std::uint8_t> memory(static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows));
  std::size_t k = 0;
  while (k < memory.size()) {
    if (in.empty()) {
      memory[k++] = 0;
      continue;
    }
    const int colour = static_cast<int>(in.inRange(0, 4));
    const std::size_t run = static_cast<std::size_t>(in.inRange(1, 64));
    std::uint8_t px[3];
    if (colour < 4) {
      px[0] = palette[colour][0], px[1] = palette[colour][1], px[2] = palette[colour][2];
    } else {
      px[0] = in.take<std::uint8_t>(), px[1] = in.take<std::uint8_t>(), px[2] = in.take<std::uint8_t>();
    }
    for (std::size_t p = 0; p < run * 3 && k < memory.size(); ++p) memory[k++] = px[p % 3];
  }

  const vitrel::PixelView view(nullBase || memory.empty() ? nullptr : memory.data(), stride, rows);
  const Result want = reference(view, width, height, key, a, b);
  const Result got = underTest(view, width, height, key, a, b);
  FUZZ_CHECK(got.outcome == want.outcome);
  FUZZ_CHECK(got.rects == want.rects);
  return 0;
}
