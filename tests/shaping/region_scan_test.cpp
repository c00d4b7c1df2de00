#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "common/errors.h"
#include "shaping/modcomm.h"

namespace vitrel {
namespace {

constexpr std::int32_t kWhite = 0xFFFFFF;

// Pixel values (blue + green * 256 + red * 65536) of the letters used in the pictures below.
std::int32_t colourOf(char ch) {
  switch (ch) {
    case '.': return kWhite;
    case '#': return 0x406080;
    case 'r': return 0xFF0000;  // pure red: bytes 0, 0, 255
    case 'b': return 0x0000FF;  // pure blue: bytes 255, 0, 0
    case 'k': return 0x000000;
    case '1': return 0x000001;  // bytes 1, 0, 0
    default: ADD_FAILURE() << "no colour for " << ch; return 0;
  }
}

// Pixel memory laid out bottom-up, rows of `stride` bytes; pixel (x, t) counts t from the top.
struct PixelBytes {
  std::int32_t width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> bytes;

  PixelBytes(std::int32_t w, std::int32_t h, std::int32_t s, std::uint8_t pad)
      : width(w), height(h), stride(s), bytes(static_cast<std::size_t>(s * h), pad) {}
  void set(std::int32_t x, std::int32_t t, std::int32_t v) {
    std::uint8_t* p = &bytes[static_cast<std::size_t>((height - 1 - t) * stride + 3 * x)];
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
  }
  PixelView view() { return PixelView(bytes.data(), stride, height); }
};

// A bottom-up buffer drawn as ASCII art, top row first, with its pad bytes set to `pad`.
struct Buffer : PixelBytes {
  Buffer(const std::vector<std::string>& art, std::uint8_t pad = 0xAB)
      : PixelBytes(static_cast<std::int32_t>(art.at(0).size()),
                   static_cast<std::int32_t>(art.size()),
                   (3 * static_cast<std::int32_t>(art.at(0).size()) + 3) & ~3, pad) {
    for (std::int32_t t = 0; t < height; ++t)
      for (std::int32_t x = 0; x < width; ++x) set(x, t, colourOf(art[static_cast<std::size_t>(t)][static_cast<std::size_t>(x)]));
  }
};

// Rows whose stride is a multiple of 8 with at least one pad byte, and under AddressSanitizer
// the pads made unreadable (a pad at the end of an 8-byte granule can be poisoned alone), so a
// scan that touches a pad byte stops the test.
struct GuardedBuffer : PixelBytes {
  GuardedBuffer(std::int32_t w, std::int32_t h) : PixelBytes(w, h, (3 * w + 8) & ~7, 0xAB) {
#if defined(__SANITIZE_ADDRESS__)
    for (std::int32_t r = 0; r < h; ++r)
      ASAN_POISON_MEMORY_REGION(&bytes[static_cast<std::size_t>(r * stride + 3 * w)], static_cast<std::size_t>(stride - 3 * w));
#endif
  }
  ~GuardedBuffer() {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(bytes.data(), bytes.size());
#endif
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
};

// One run: window row `top`, columns [left, right).
struct Run {
  std::int32_t top, left, right;
};

std::vector<RegionRect> rectsOf(const std::vector<Run>& runs) {
  std::vector<RegionRect> out;
  for (const Run& r : runs) out.push_back({r.left, r.top, r.right, r.top + 1});
  return out;
}

std::string str(const std::vector<RegionRect>& rects) {
  std::string s;
  for (const RegionRect& r : rects)
    s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom) + ") ";
  return s;
}

struct ScanCase {
  const char* name;
  std::vector<std::string> art;
  std::int32_t key;
  std::int32_t a, b;
  std::vector<Run> expected;  // in scan order: bottom row first, left to right
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

const std::string k1001Dots(1000, '.');

const ScanCase kScanCases[] = {
    {"run reaching the last column", {"..##"}, kWhite, 0, 0, {{0, 2, 4}}},
    {"lone pixel between key pixels", {".#."}, kWhite, 0, 0, {{0, 1, 2}}},
    {"several runs in a row", {"#.##..#"}, kWhite, 0, 0, {{0, 0, 1}, {0, 2, 4}, {0, 6, 7}}},
    {"one pixel wide", {"#", ".", "#"}, kWhite, 0, 0, {{2, 0, 1}, {0, 0, 1}}},
    {"all key", {"...", "...", "..."}, kWhite, 5, 7, {}},
    {"rows come bottom first", {"#..", ".##"}, kWhite, 0, 0, {{1, 1, 3}, {0, 0, 1}}},
    {"offsets shift every edge", {"#.", ".#"}, kWhite, 4, 23, {{24, 5, 6}, {23, 4, 5}}},
    {"pad filled with a non-key value", {".#...", "....."}, kWhite, 0, 0, {{0, 1, 2}}},
    {"1001 wide: pad never read", {"#" + k1001Dots, k1001Dots + "."}, kWhite, 0, 0, {{0, 0, 1}}},
    {"explicit key 16711680 cuts red", {"r.br"}, 16711680, 0, 0, {{0, 1, 3}}},
    {"explicit key 255 cuts blue", {"r.br"}, 255, 0, 0, {{0, 0, 2}, {0, 3, 4}}},
    {"key 1 is just the value 1 here", {"1k1"}, 1, 0, 0, {{0, 1, 2}}},
    {"key outside pixel values cuts nothing", {"r.b", "..."}, -1, 0, 0, {{1, 0, 3}, {0, 0, 3}}},
    {"transitions at 16-pixel block edges",
     {"...............##...............#################.............................#"},
     kWhite, 0, 0, {{0, 15, 17}, {0, 32, 49}, {0, 78, 79}}},
};

class RegionScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(RegionScanTest, EmitsOneRectanglePerRun) {
  const ScanCase& c = GetParam();
  Buffer buf(c.art);
  const auto got = RegionRectsFromDIB(buf.view(), buf.width, buf.height, c.key, c.a, c.b);
  EXPECT_EQ(str(got), str(rectsOf(c.expected)));

  // The same picture with unreadable pads.
  GuardedBuffer guarded(buf.width, buf.height);
  for (std::int32_t t = 0; t < buf.height; ++t)
    for (std::int32_t x = 0; x < buf.width; ++x)
      guarded.set(x, t, colourOf(c.art[static_cast<std::size_t>(t)][static_cast<std::size_t>(x)]));
  EXPECT_EQ(str(RegionRectsFromDIB(guarded.view(), buf.width, buf.height, c.key, c.a, c.b)), str(got));
}

INSTANTIATE_TEST_SUITE_P(Pictures, RegionScanTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& param) {
                           std::string n = param.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Random rectangles painted into a picture come back as exactly the painted pixels, as
// maximal runs in scan order.
TEST(RegionScanRoundTrip, UnionOfRunsIsWhatWasPainted) {
  std::mt19937 rng(20240611);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    const std::int32_t w = uniform(1, 120), h = uniform(1, 12);
    // White, black (the key of transparent pixels, which the scan tests in a way of its own)
    // and any colour.
    const std::int32_t key = round % 3 == 0 ? kWhite : round % 3 == 1 ? 0 : uniform(0, 0xFFFFFF);
    const std::int32_t a = uniform(-3, 9), b = uniform(-3, 40);
    GuardedBuffer buf(w, h);
    for (std::int32_t t = 0; t < h; ++t)
      for (std::int32_t x = 0; x < w; ++x) buf.set(x, t, key);
    std::vector<char> painted(static_cast<std::size_t>(w * h), 0);
    for (int n = uniform(0, 8); n > 0; --n) {
      const int x0 = uniform(0, w - 1), y0 = uniform(0, h - 1);
      const int x1 = uniform(x0 + 1, w), y1 = uniform(y0 + 1, h);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          // Colours one byte off the key find compares that look at only part of a pixel.
          std::int32_t v = key ^ (0xFF << (8 * uniform(0, 2)));
          if (uniform(0, 3) == 0) v = uniform(0, 0xFFFFFF);
          if (v == key) v = key ^ 1;
          buf.set(x, y, v);
          painted[static_cast<std::size_t>(y * w + x)] = 1;
        }
    }
    const auto rects = RegionRectsFromDIB(buf.view(), w, h, key, a, b);

    std::vector<char> covered(static_cast<std::size_t>(w * h), 0);
    const RegionRect* prev = nullptr;
    for (const RegionRect& r : rects) {
      ASSERT_EQ(r.bottom, r.top + 1);
      ASSERT_LT(r.left, r.right);
      ASSERT_GE(r.left, a);
      ASSERT_LE(r.right, a + w);
      const int t = r.top - b;
      ASSERT_GE(t, 0);
      ASSERT_LT(t, h);
      if (prev != nullptr) {
        // Bottom row first, then left to right, never touching: each run is maximal.
        ASSERT_TRUE(r.top < prev->top || (r.top == prev->top && r.left > prev->right)) << str(rects);
      }
      for (int x = r.left - a; x < r.right - a; ++x) covered[static_cast<std::size_t>(t * w + x)] = 1;
      prev = &r;
    }
    ASSERT_EQ(covered, painted) << "round " << round << " " << w << " x " << h;
  }
}

TEST(RegionScanBounds, ReadsOutsideTheViewRaise) {
  Buffer buf({"##", "##"});
  struct Case {
    const char* name;
    PixelView view;
    std::int32_t width, height;
  };
  const Case cases[] = {
      {"rows shorter than the width", PixelView(buf.bytes.data(), 4, 2), 2, 2},
      {"more rows than the view", PixelView(buf.bytes.data(), 8, 1), 2, 2},
      {"no memory", PixelView(nullptr, 8, 2), 2, 2},
  };
  for (const Case& c : cases)
    EXPECT_THROW(RegionRectsFromDIB(c.view, c.width, c.height, kWhite, 0, 0), IndexOutOfRangeError)
        << c.name;
}

TEST(RegionScanBounds, NoPixelsNoReads) {
  const PixelView none(nullptr, 0, 0);
  EXPECT_TRUE(RegionRectsFromDIB(none, 0, 5, kWhite, 0, 0).empty());
  EXPECT_TRUE(RegionRectsFromDIB(none, 5, 0, kWhite, 0, 0).empty());
}

TEST(RegionScanBounds, EdgesOutsideThe32BitRangeOverflow) {
  Buffer buf({"#"});
  EXPECT_THROW(RegionRectsFromDIB(buf.view(), 1, 1, kWhite, INT32_MAX, 0), OverflowError);
  EXPECT_THROW(RegionRectsFromDIB(buf.view(), 1, 1, kWhite, 0, INT32_MAX), OverflowError);
}

}  // namespace
}  // namespace vitrel
