// Resampling, noise and the clipboard copy of cDIBSection.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "pixelbuffer/cdibsection.h"
#include "pixelbuffer/clipboard.h"
#include "pixelbuffer/surface.h"

// The reference below must round exactly as the program does: no fused multiply-adds.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace vitrel {
namespace {

using surface::liveObjectCount;
using surface::testing::Call;

// The armed failures, the clipboard service and the noise clock are global state shared by the
// tests, so they are put back after each one.
class PixelOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { surface::testing::clearFailures(); }
  void TearDown() override {
    surface::testing::clearFailures();
    // Tests install a FakeClipboard that lives in the test body and is already destroyed here; a
    // pointer left in place would dangle into the next test.
    setClipboardService(nullptr);
    setNoiseClock(nullptr);
  }
};

std::unique_ptr<cDIBSection> makeBuffer(std::int32_t w, std::int32_t h) {
  auto b = std::make_unique<cDIBSection>();
  // An EXPECT, because the ASSERT macros return without a value and can't be used in a function
  // that returns one. After a failed Create the caller still gets a buffer, only an empty one.
  EXPECT_TRUE(b->Create(w, h));
  return b;
}

// Gives a writable pointer even from a const buffer and checks no bounds, so the caller must keep
// x and memoryRow within the picture. Row 0 is the bottom one.
std::uint8_t* pixel(const cDIBSection& b, std::int32_t x, std::int32_t memoryRow) {
  return b.DIBSectionBitsPtr() + memoryRow * b.BytesPerScanLine() + 3 * x;
}

// Works because grey means three equal bytes, so channel order doesn't matter.
void setGrey(cDIBSection& b, std::int32_t x, std::int32_t memoryRow, std::uint8_t v) {
  std::memset(pixel(b, x, memoryRow), v, 3);
}

// Fills every byte, pads included, from a seeded generator.
void fillRandom(cDIBSection& b, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // Draws int and narrows afterwards, since the standard does not allow a byte type as the
  // distribution's result type.
  std::uniform_int_distribution<int> byte(0, 255);
  const std::size_t n =
      static_cast<std::size_t>(b.BytesPerScanLine()) * static_cast<std::size_t>(b.Height());
  for (std::size_t i = 0; i < n; ++i)
    b.DIBSectionBitsPtr()[i] = static_cast<std::uint8_t>(byte(rng));
}

// The bilinear rule written out plainly, pixel by pixel and channel by channel, with no
// shortcuts: a second opinion on every byte of the fast code.
std::vector<std::uint8_t> referenceResample(const cDIBSection& s, std::int32_t wd,
                                            std::int32_t hd) {
  const std::int32_t ws = s.Width(), hs = s.Height(), bs = s.BytesPerScanLine();
  // Rows of the result are padded as in a real buffer, 5 pixels to 16 bytes, so the caller can
  // compare at equal offsets.
  const std::int32_t bd = ((3 * wd + 3) / 4) * 4;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bd) * static_cast<std::size_t>(hd), 0);
  // The step divides by the target width, not by the width less one. Going from 2 to 4 columns
  // gives 0.25, and the last column samples 0.75, short of the last source column. The quotient is
  // computed in double and then narrowed to float; skipping the narrowing would shift some results
  // by a level.
  const float sx = static_cast<float>(static_cast<double>(ws - 1) / static_cast<double>(wd));
  const float sy = static_cast<float>(static_cast<double>(hs - 1) / static_cast<double>(hd));
  // Throws on a read outside the source, so a wrong index in the reference itself shows up instead
  // of yielding a stray byte. The column limit is the padded row length, as xb counts bytes.
  auto at = [&](std::int32_t xb, std::int32_t r) -> double {
    if (xb < 0 || xb >= bs || r < 0 || r >= hs) throw std::out_of_range("source read");
    return static_cast<double>(
        s.DIBSectionBitsPtr()[static_cast<std::size_t>(r) * static_cast<std::size_t>(bs) +
                              static_cast<std::size_t>(xb)]);
  };
  for (std::int32_t y = 0; y < hd; ++y) {
    // Computed as row times step, not by adding the step up, so rounding errors don't build up
    // from row to row.
    const float fy = static_cast<float>(static_cast<double>(sy) * y);
    const auto yi = static_cast<std::int32_t>(std::floor(fy));
    const float dy = static_cast<float>(static_cast<double>(fy) - yi);
    for (std::int32_t x = 0; x < wd; ++x) {
      const float fx = static_cast<float>(static_cast<double>(sx) * x);
      const auto xi = static_cast<std::int32_t>(std::floor(fx));
      const float dx = static_cast<float>(static_cast<double>(fx) - xi);
      for (std::int32_t c = 0; c < 3; ++c) {
        // Blends vertically first and rounds to a whole level, then blends the two rounded values
        // horizontally and rounds again. The order matters: columns blending to 0.5 and 1.5 become
        // 0 and 2, and at dx = 0.25 they give 0.5, rounded to 0, where unrounded values would give
        // 0.75 and so 1. In the default rounding mode halves go to the even neighbour.
        const double left = std::nearbyint((1.0 - static_cast<double>(dy)) * at(3 * xi + c, yi) +
                                           static_cast<double>(dy) * at(3 * xi + c, yi + 1));
        const double right =
            std::nearbyint((1.0 - static_cast<double>(dy)) * at(3 * xi + 3 + c, yi) +
                           static_cast<double>(dy) * at(3 * xi + 3 + c, yi + 1));
        const double v = std::nearbyint((1.0 - static_cast<double>(dx)) * left +
                                        static_cast<double>(dx) * right);
        out[static_cast<std::size_t>(y) * static_cast<std::size_t>(bd) +
            static_cast<std::size_t>(3 * x + c)] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return out;
}

// Pixel bytes only: pads belong to no pixel.
void expectPixelsEqual(const cDIBSection& b, const std::vector<std::uint8_t>& expected,
                       const std::string& what) {
  // The buffer's row length is used for both sides, so the expected bytes must be laid out with
  // the same padding.
  const std::int32_t bpl = b.BytesPerScanLine();
  for (std::int32_t r = 0; r < b.Height(); ++r) {
    for (std::int32_t xb = 0; xb < 3 * b.Width(); ++xb) {
      const std::uint8_t want =
          expected[static_cast<std::size_t>(r) * static_cast<std::size_t>(bpl) +
                   static_cast<std::size_t>(xb)];
      const std::uint8_t got =
          b.DIBSectionBitsPtr()[static_cast<std::size_t>(r) * static_cast<std::size_t>(bpl) +
                                static_cast<std::size_t>(xb)];
      if (want != got) {
        // Stops at the first difference; a wrong formula would otherwise report thousands of
        // bytes.
        ADD_FAILURE() << what << ": byte " << xb << " of memory row " << r << " is " << int{got}
                      << ", expected " << int{want};
        return;
      }
    }
  }
}

// --- Resample --------------------------------------------------------------------------------

TEST_F(PixelOpsTest, TwoByTwoToFourByTwoInterpolatesFromTheBottomLeft) {
  auto src = makeBuffer(2, 2);
  // Memory row 0 (the bottom): 0, 100; memory row 1: 200, 0.
  setGrey(*src, 0, 0, 0);
  setGrey(*src, 1, 0, 100);
  setGrey(*src, 0, 1, 200);
  setGrey(*src, 1, 1, 0);

  // Resample takes the height first and the width second, the reverse of Create.
  auto out = src->Resample(2, 4);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Width(), 4);
  ASSERT_EQ(out->Height(), 2);
  // The last column samples x = 0.75, the top row y = 0.5; 87.5 -> 88, 62.5 -> 62.
  const std::array<std::array<int, 4>, 2> expected{{{0, 25, 50, 75}, {100, 88, 75, 62}}};
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < 4; ++x) {
      const std::uint8_t* p = pixel(*out, x, r);
      EXPECT_EQ(p[0], expected[r][x]) << "x " << x << " row " << r;
      EXPECT_EQ(p[1], expected[r][x]) << "x " << x << " row " << r;
      EXPECT_EQ(p[2], expected[r][x]) << "x " << x << " row " << r;
    }
  }
}

// The step is (3 - 1) / 2 = 1 in both directions, so the samples fall exactly on source pixels 0
// and 1 with no fraction to blend. Source column 2 and row 2 don't contribute.
TEST_F(PixelOpsTest, ThreeByThreeToTwoByTwoPicksTheLowerLeftPixels) {
  auto src = makeBuffer(3, 3);
  for (int r = 0; r < 3; ++r) {
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = pixel(*src, x, r);
      // Each channel has its own slope, so swapped channels or axes can't match by chance. The
      // values stay within a byte; red, the only falling one, ends at 250 - 14 - 80 = 156.
      p[0] = static_cast<std::uint8_t>(10 + 3 * x + 30 * r);   // blue
      p[1] = static_cast<std::uint8_t>(100 + x + 10 * r);      // green
      p[2] = static_cast<std::uint8_t>(250 - 7 * x - 40 * r);  // red
    }
  }
  auto out = src->Resample(2, 2);
  ASSERT_NE(out, nullptr);
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < 2; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(pixel(*out, x, r)[c], pixel(*src, x, r)[c])
            << "x " << x << " row " << r << " channel " << c;
      }
    }
  }
}

// Same size has to be a case of its own: under the general rule the step would be 6/7 and the
// result would be blended, not copied.
TEST_F(PixelOpsTest, SameSizeIsAnExactCopy) {
  auto src = makeBuffer(7, 5);  // 21 bytes of pixels, 3 pad bytes a row
  fillRandom(*src, 7);
  auto out = src->Resample(5, 7);
  ASSERT_NE(out, nullptr);
  std::vector<std::uint8_t> expected(
      src->DIBSectionBitsPtr(), src->DIBSectionBitsPtr() + src->BytesPerScanLine() * src->Height());
  expectPixelsEqual(*out, expected, "copy");
  // The copy must have memory of its own, or changing one buffer would change the other.
  EXPECT_NE(out->DIBSectionBitsPtr(), src->DIBSectionBitsPtr());
}

// Sizes are given width first; the test swaps them when it calls Resample.
struct NeighbourCase {
  const char* name;
  std::int32_t srcWidth, srcHeight, newWidth, newHeight;
};

class ResampleNeighbourTest : public PixelOpsTest,
                              public ::testing::WithParamInterface<NeighbourCase> {};

// The right or upper neighbour of the very first target pixel lies outside a source that is
// one pixel wide or one row high.
TEST_P(ResampleNeighbourTest, RaisesTheIndexErrorAndReleasesTheNewBuffer) {
  const NeighbourCase& c = GetParam();
  auto src = makeBuffer(c.srcWidth, c.srcHeight);
  fillRandom(*src, 1);
  // Taken after the source is made, so a difference can only come from the target buffer that
  // Resample builds before it fails.
  const std::size_t before = liveObjectCount();
  // For "OneHighToNarrower" the height stays 1, yet the rule still reads row yi + 1 = 1 of a
  // source that has only row 0. A neighbour is needed even when its weight is zero.
  EXPECT_THROW((void)src->Resample(c.newHeight, c.newWidth), IndexOutOfRangeError);
  EXPECT_EQ(liveObjectCount(), before);
}

INSTANTIATE_TEST_SUITE_P(NarrowSources, ResampleNeighbourTest,
                         ::testing::Values(NeighbourCase{"OneWideToWider", 1, 5, 3, 5},
                                           NeighbourCase{"OneWideToTaller", 1, 5, 1, 6},
                                           NeighbourCase{"OneHighToTaller", 5, 1, 5, 3},
                                           NeighbourCase{"OneHighToNarrower", 5, 1, 2, 1},
                                           NeighbourCase{"OneByOne", 1, 1, 2, 2}),
                         [](const ::testing::TestParamInfo<NeighbourCase>& p) {
                           // The name becomes part of the test's name, so it may hold only
                           // letters, digits and underscores and must be unique within the suite.
                           return p.param.name;
                         });

// Past 2^24 target columns the last column's position rounds up onto the last source column,
// whose right neighbour doesn't exist; just below that it still fits.
TEST_F(PixelOpsTest, VeryWideTargetsReachPastTheLastSourceColumn) {
  auto src = makeBuffer(2, 2);
  fillRandom(*src, 3);
  {
    // With 2^23 columns the last position is 1 - 2^-23, which a float holds exactly, so its floor
    // is column 0 and the right neighbour is column 1.
    auto fits = src->Resample(1, 1 << 23);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(pixel(*fits, 0, 0)[0], pixel(*src, 0, 0)[0]);
  }
  const std::size_t before = liveObjectCount();
  // With 2^25 columns the last position is 1 - 2^-25, halfway between two floats, and it rounds to
  // 1.0. The floor is then column 1 and the neighbour would be column 2 of a source two columns
  // wide.
  EXPECT_THROW((void)src->Resample(1, 1 << 25), IndexOutOfRangeError);
  EXPECT_EQ(liveObjectCount(), before);
}

// The call field counts only when failCall is true. The cases with a bad size arm nothing and rely
// on Create refusing the size.
struct CreateFailureCase {
  const char* name;
  std::int32_t newWidth, newHeight;
  bool failCall;
  Call call;
};

class ResampleCreateFailureTest : public PixelOpsTest,
                                  public ::testing::WithParamInterface<CreateFailureCase> {};

TEST_P(ResampleCreateFailureTest, ReturnsNoneAndLeaksNothing) {
  const CreateFailureCase& c = GetParam();
  auto src = makeBuffer(4, 4);
  const std::size_t before = liveObjectCount();
  // Armed after the source exists, so the failure hits the surfaces of the new buffer.
  if (c.failCall) surface::testing::failCalls(c.call);
  EXPECT_EQ(src->Resample(c.newHeight, c.newWidth), nullptr);
  EXPECT_EQ(liveObjectCount(), before);
}

// "NoSurfaceSameSize" shows that the plain copy also needs a new buffer and handles its failure
// the same way.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ResampleCreateFailureTest,
    ::testing::Values(CreateFailureCase{"NoContext", 8, 8, true, Call::CreateMemoryContext},
                      CreateFailureCase{"NoSurface", 8, 8, true, Call::CreateDibSurface},
                      CreateFailureCase{"NoSurfaceSameSize", 4, 4, true, Call::CreateDibSurface},
                      CreateFailureCase{"ZeroWidth", 0, 8, false, Call::CreateDibSurface},
                      CreateFailureCase{"NegativeHeight", 8, -3, false, Call::CreateDibSurface}),
    [](const ::testing::TestParamInfo<CreateFailureCase>& p) { return p.param.name; });

TEST_F(PixelOpsTest, OverflowInTheNewBuffersSizePassesToTheCaller) {
  auto src = makeBuffer(4, 4);
  const std::size_t before = liveObjectCount();
  // 3 * 715827882 + 3 no longer fits 32 bits. Create throws while its context is already made, so
  // the count below also proves that Resample destroys the half-made buffer as the exception
  // passes through.
  EXPECT_THROW((void)src->Resample(1, 715827882), OverflowError);
  EXPECT_EQ(liveObjectCount(), before);
}

TEST_F(PixelOpsTest, ABufferWithoutPixelsIsNeverRead) {
  auto src = makeBuffer(6, 6);
  src->ClearUp();  // still reports 6 x 6
  const std::size_t before = liveObjectCount();
  // The kept size of 6 x 6 gets past creation of the target, so the missing pixels have to be
  // caught at the first read, and the target must be released then.
  EXPECT_THROW((void)src->Resample(3, 3), IndexOutOfRangeError);
  EXPECT_EQ(liveObjectCount(), before);
}

// Random sizes up and down, in both directions at once and each alone, checked byte for byte
// against the plain rule.
TEST_F(PixelOpsTest, MatchesThePlainRuleOnRandomSizes) {
  // The fixed seed repeats the same run of sizes, so a failing round can be reproduced.
  std::mt19937 rng(20240611);
  // Starts at 2 because a source one pixel wide or high raises the index error instead of giving a
  // result.
  std::uniform_int_distribution<int> size(2, 90);
  for (int round = 0; round < 150; ++round) {
    const int ws = size(rng), hs = size(rng);
    int wd = size(rng), hd = size(rng);
    if (round % 10 == 0) wd = ws;          // only the height changes
    if (round % 10 == 1) hd = hs;          // only the width changes
    if (round % 10 == 2) wd = 1 + ws / 5;  // more than two source columns a step
    // Equal sizes take the copy path, which the reference formula doesn't describe, so the target
    // is made one column wider.
    if (wd == ws && hd == hs) ++wd;
    auto src = makeBuffer(ws, hs);
    fillRandom(*src, static_cast<std::uint32_t>(round));
    auto out = src->Resample(hd, wd);
    ASSERT_NE(out, nullptr);
    expectPixelsEqual(*out, referenceResample(*src, wd, hd),
                      std::to_string(ws) + "x" + std::to_string(hs) + " -> " + std::to_string(wd) +
                          "x" + std::to_string(hd));
  }
}

TEST_F(PixelOpsTest, MatchesThePlainRuleOnLargeScales) {
  // Covers steps well below and well above one source pixel: 2 to 1001 columns moves about 0.001 a
  // step, 997 to 3 moves 332. Rows of 997 pixels also carry a pad byte, which rows of 1000 don't.
  const struct {
    int ws, hs, wd, hd;
  } cases[] = {{1000, 750, 1920, 1080}, {1000, 750, 640, 480}, {2, 3, 1001, 997}, {997, 13, 3, 2}};
  std::uint32_t seed = 99;
  for (const auto& c : cases) {
    auto src = makeBuffer(c.ws, c.hs);
    fillRandom(*src, seed++);
    auto out = src->Resample(c.hd, c.wd);
    ASSERT_NE(out, nullptr);
    expectPixelsEqual(*out, referenceResample(*src, c.wd, c.hd),
                      std::to_string(c.ws) + "x" + std::to_string(c.hs) + " -> " +
                          std::to_string(c.wd) + "x" + std::to_string(c.hd));
  }
}

// --- RandomiseBits ---------------------------------------------------------------------------

constexpr std::uint8_t kPad = 0xA5;

// Marks the whole buffer, pixels and pads alike, so that a write past the last pixel of a row can
// be seen later.
std::unique_ptr<cDIBSection> makePadded(std::int32_t w, std::int32_t h) {
  auto b = makeBuffer(w, h);
  std::memset(b->DIBSectionBitsPtr(), kPad, static_cast<std::size_t>(b->BytesPerScanLine() * h));
  return b;
}

// Starts at the first byte after the row's pixels. In a width that is a multiple of four there are
// no pads and the inner loop does nothing.
void expectPadsUntouched(const cDIBSection& b) {
  for (std::int32_t r = 0; r < b.Height(); ++r) {
    for (std::int32_t xb = 3 * b.Width(); xb < b.BytesPerScanLine(); ++xb) {
      ASSERT_EQ(b.DIBSectionBitsPtr()[r * b.BytesPerScanLine() + xb], kPad)
          << "pad " << xb << " row " << r;
    }
  }
}

TEST_F(PixelOpsTest, GreyNoiseHasThreeEqualBytesAndEveryLevel) {
  auto b = makePadded(301, 300);  // 903 bytes of pixels, one pad byte a row
  // No test clock is set here, so the exact noise isn't pinned down; the checks below use limits
  // wide enough for chance variation.
  b->RandomiseBits(true);
  std::array<int, 256> seen{};
  for (std::int32_t r = 0; r < b->Height(); ++r) {
    for (std::int32_t x = 0; x < b->Width(); ++x) {
      const std::uint8_t* p = pixel(*b, x, r);
      ASSERT_EQ(p[0], p[1]) << "x " << x << " row " << r;
      ASSERT_EQ(p[1], p[2]) << "x " << x << " row " << r;
      ++seen[p[0]];
    }
  }
  expectPadsUntouched(*b);
  // Rounding draw * 255 to the nearest level gives the two end levels half a step each.
  const double inner = 301.0 * 300.0 / 255.0;
  // 90300 pixels over 255 steps give about 354 for an inner level and 177 for each end. The limits
  // are therefore above 248 for the inner levels and between 106 and 248 for levels 0 and 255.
  for (int v = 1; v < 255; ++v)
    EXPECT_GT(seen[static_cast<std::size_t>(v)], inner * 0.7) << "level " << v;
  EXPECT_GT(seen[0], inner * 0.3);
  EXPECT_LT(seen[0], inner * 0.7);
  EXPECT_GT(seen[255], inner * 0.3);
  EXPECT_LT(seen[255], inner * 0.7);
}

TEST_F(PixelOpsTest, ColourNoiseHasNoBlueAndSpreadsGreenAndRed) {
  auto b = makePadded(202, 200);  // 606 bytes of pixels, two pad bytes a row
  // Called without an argument, so this also fixes colour as the default.
  b->RandomiseBits();
  std::array<int, 256> green{}, red{};
  int unequal = 0;
  for (std::int32_t r = 0; r < b->Height(); ++r) {
    for (std::int32_t x = 0; x < b->Width(); ++x) {
      const std::uint8_t* p = pixel(*b, x, r);
      ASSERT_EQ(p[0], 0) << "x " << x << " row " << r;
      ++green[p[1]];
      ++red[p[2]];
      unequal += p[1] != p[2];
    }
  }
  expectPadsUntouched(*b);
  // An inner level is expected about 158 times in 40400 pixels and an end level about 79 times, so
  // a count of zero points to a level that can't be reached.
  for (int v = 0; v < 256; ++v) {
    EXPECT_GT(green[static_cast<std::size_t>(v)], 0) << "green " << v;
    EXPECT_GT(red[static_cast<std::size_t>(v)], 0) << "red " << v;
  }
  // Independent draws agree in roughly one pixel of 256, about 160 here; the limit leaves room for
  // 4040. One draw used for both channels would leave the count at 0.
  EXPECT_GT(unequal, 202 * 200 * 9 / 10);  // two draws a pixel, not one
}

// A clock the test sets; RandomiseBits reads it through the seam.
float g_clockReading = 0.0f;
// The clock is handed over as a plain function pointer, which can't carry state, so the reading
// lives in a global.
float testClock() { return g_clockReading; }

// Needs testClock to be installed beforehand; otherwise the reading set here has no effect on the
// noise.
std::vector<std::uint8_t> noiseAt(float reading, bool grey) {
  g_clockReading = reading;
  auto b = makeBuffer(40, 30);
  b->RandomiseBits(grey);
  const std::uint8_t* bits = b->DIBSectionBitsPtr();
  // Returns a copy of the bytes because the buffer is destroyed on return. Rows of 40 pixels are
  // 120 bytes with no padding, so the vectors hold noise only.
  return {bits, bits + b->BytesPerScanLine() * b->Height()};
}

// Every call seeds afresh from the clock: the same reading gives the same noise even with
// other calls in between, and two readings a single-precision step apart late in the day
// (1/128 s at 23:59:59) give different noise.
TEST_F(PixelOpsTest, NoiseIsReseededFromTheClockOnEveryCall) {
  setNoiseClock(&testClock);
  const float late = 86399.5f;
  // Between 65536 and 131072 neighbouring floats lie 1/128 apart, so this is the smallest change
  // such a clock can show. A seed that dropped the fraction would make both readings alike.
  const float next = std::nextafter(late, 86400.0f);
  ASSERT_NE(late, next);
  ASSERT_NEAR(next - late, 1.0 / 128, 1e-9);
  const float morning = 8 * 3600.25f;
  for (const bool grey : {true, false}) {
    const std::vector<std::uint8_t> first = noiseAt(late, grey);
    const std::vector<std::uint8_t> other = noiseAt(next, grey);
    // Taken after a call with another reading, so a generator that carried its state from call to
    // call would give different bytes here.
    const std::vector<std::uint8_t> again = noiseAt(late, grey);
    EXPECT_EQ(first, again) << "grey " << grey;
    EXPECT_NE(first, other) << "grey " << grey;
    EXPECT_NE(noiseAt(morning, grey), first) << "grey " << grey;
    EXPECT_EQ(noiseAt(morning, grey), noiseAt(morning, grey)) << "grey " << grey;
  }
}

TEST_F(PixelOpsTest, NoiseOnANeverCreatedBufferWritesNothing) {
  // Its size is 0 x 0, so there is no pixel to visit and no error to raise, unlike a cleared
  // buffer that still reports a size.
  cDIBSection b;
  EXPECT_NO_THROW(b.RandomiseBits(true));
  EXPECT_NO_THROW(b.RandomiseBits(false));
  EXPECT_EQ(b.DIBSectionBitsPtr(), nullptr);
}

// A buffer that still reports its size after ClearUp has no memory to write: the first pixel
// raises the index error.
TEST_F(PixelOpsTest, NoiseOnAClearedBufferRaisesTheIndexError) {
  auto b = makeBuffer(4, 4);
  b->ClearUp();
  // Both kinds of noise are tried, as each must notice the missing memory before its first write.
  EXPECT_THROW(b->RandomiseBits(true), IndexOutOfRangeError);
  EXPECT_THROW(b->RandomiseBits(false), IndexOutOfRangeError);
}

// --- CopyToClipboard -------------------------------------------------------------------------

class FakeClipboard : public ClipboardService {
 public:
  // These two switches choose the step that fails: opening the clipboard, or taking over the
  // bitmap.
  bool openSucceeds = true;
  bool acceptBitmap = true;
  // Clipboard steps are logged in order, apart from messages, so a test can tell a shown message
  // from a clipboard that was touched.
  std::vector<std::string> calls;
  std::vector<std::string> messages;
  surface::BitmapInfo received{};
  std::vector<std::uint8_t> receivedBits;

  bool open() override {
    calls.push_back("open");
    return openSucceeds;
  }
  void empty() override { calls.push_back("empty"); }
  // Returning true means that the bitmap now belongs to the clipboard; after false it is still the
  // caller's to delete. The pixels are copied out before the deletion, as they can't be read
  // afterwards.
  bool setBitmap(surface::Handle bitmap) override {
    calls.push_back("setBitmap");
    if (!acceptBitmap) return false;
    // Keeps a copy and deletes the bitmap, as a clipboard that owns it would.
    EXPECT_TRUE(surface::describeBitmap(bitmap, received));
    const std::uint8_t* bits = surface::screenBitmapBits(bitmap);
    EXPECT_NE(bits, nullptr);
    if (bits != nullptr)
      receivedBits.assign(bits, bits + received.bmWidthBytes * received.bmHeight);
    EXPECT_TRUE(surface::deleteObject(bitmap));
    return true;
  }
  void close() override { calls.push_back("close"); }
  void showMessage(const std::string& text) override { messages.push_back(text); }
};

constexpr const char* kRefusal =
    "I don't know how to put a DIB on the clipboard! Copy as bitmap instead!!!";

TEST_F(PixelOpsTest, CopyAsDibShowsTheRefusalAndPlacesNothing) {
  auto b = makeBuffer(5, 4);
  FakeClipboard fake;
  setClipboardService(&fake);
  const std::size_t before = liveObjectCount();
  // Without an argument the call asks for a DIB, so both calls must end in the same refusal.
  EXPECT_FALSE(b->CopyToClipboard());
  EXPECT_FALSE(b->CopyToClipboard(true));
  EXPECT_EQ(fake.messages, (std::vector<std::string>{kRefusal, kRefusal}));
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(liveObjectCount(), before);
}

TEST_F(PixelOpsTest, CopyAsBitmapHandsTheClipboardAScreenBitmapOfThePicture) {
  auto b = makeBuffer(5, 3);
  fillRandom(*b, 11);
  FakeClipboard fake;
  setClipboardService(&fake);
  const std::size_t before = liveObjectCount();
  EXPECT_TRUE(b->CopyToClipboard(false));
  // The order matters: the clipboard is emptied before the new bitmap goes in, and closed last.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"open", "empty", "setBitmap", "close"}));
  EXPECT_TRUE(fake.messages.empty());
  // The fake deleted the bitmap it accepted, so an unchanged count shows that the contexts were
  // released too and that the copy didn't delete the bitmap a second time.
  EXPECT_EQ(liveObjectCount(), before);
  ASSERT_EQ(fake.received.bmWidth, 5);
  ASSERT_EQ(fake.received.bmHeight, 3);
  ASSERT_EQ(fake.received.bmBitsPixel, 32);
  // Screen format rows run top-down; the buffer's memory rows bottom-up.
  for (int t = 0; t < 3; ++t) {
    for (int x = 0; x < 5; ++x) {
      // Top row t is memory row 2 - t of the three. The strides differ as well: the buffer has 3
      // bytes a pixel in padded rows of 16, the received bitmap 4 bytes a pixel.
      const std::uint8_t* want = pixel(*b, x, 2 - t);
      const std::uint8_t* got = fake.receivedBits.data() + t * fake.received.bmWidthBytes + 4 * x;
      EXPECT_EQ(got[0], want[0]) << "x " << x << " top row " << t;
      EXPECT_EQ(got[1], want[1]) << "x " << x << " top row " << t;
      EXPECT_EQ(got[2], want[2]) << "x " << x << " top row " << t;
    }
  }
}

// Describes which step breaks and, in expectedCalls, how far the clipboard was used before the
// copy gave up.
struct CopyFailureCase {
  const char* name;
  bool asDib;
  bool failCall;
  Call call;
  bool openSucceeds;
  bool acceptBitmap;
  bool installService;
  std::vector<std::string> expectedCalls;
};

class CopyFailureTest : public PixelOpsTest,
                        public ::testing::WithParamInterface<CopyFailureCase> {};

TEST_P(CopyFailureTest, ReturnsFalseShowsNothingAndLeaksNothing) {
  const CopyFailureCase& c = GetParam();
  auto b = makeBuffer(6, 2);
  FakeClipboard fake;
  fake.openSucceeds = c.openSucceeds;
  fake.acceptBitmap = c.acceptBitmap;
  if (c.installService) setClipboardService(&fake);
  const std::size_t before = liveObjectCount();
  // Armed only now because makeBuffer needs a memory context as well and would use up the failure.
  if (c.failCall) surface::testing::failCalls(c.call);
  EXPECT_FALSE(b->CopyToClipboard(c.asDib));
  // When the clipboard refuses the bitmap nobody has taken it over, so the copy must delete it
  // itself for the count to match.
  EXPECT_EQ(liveObjectCount(), before);
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_EQ(fake.calls, c.expectedCalls);
}

// The expected calls fix the order of the steps. The contexts come first, even for a DIB, so their
// failure returns false before the refusal message is shown. The bitmap is made before the
// clipboard is opened, so a failure there leaves it untouched. A clipboard that wouldn't open is
// not closed either, while one that refused the bitmap is.
INSTANTIATE_TEST_SUITE_P(
    Steps, CopyFailureTest,
    ::testing::Values(
        CopyFailureCase{"NoScreenContext", false, true, Call::ScreenContext, true, true, true, {}},
        CopyFailureCase{
            "NoScreenContextAsDib", true, true, Call::ScreenContext, true, true, true, {}},
        CopyFailureCase{
            "NoMemoryContext", false, true, Call::CreateMemoryContext, true, true, true, {}},
        CopyFailureCase{
            "NoMemoryContextAsDib", true, true, Call::CreateMemoryContext, true, true, true, {}},
        CopyFailureCase{"NoBitmap", false, true, Call::CreateScreenBitmap, true, true, true, {}},
        CopyFailureCase{
            "ClipboardBusy", false, false, Call::ScreenContext, false, true, true, {"open"}},
        CopyFailureCase{"BitmapRefused",
                        false,
                        false,
                        Call::ScreenContext,
                        true,
                        false,
                        true,
                        {"open", "empty", "setBitmap", "close"}},
        CopyFailureCase{
            "NoClipboardAtAll", false, false, Call::ScreenContext, true, true, false, {}}),
    [](const ::testing::TestParamInfo<CopyFailureCase>& p) { return p.param.name; });

TEST_F(PixelOpsTest, CopyOfANeverCreatedBufferFails) {
  cDIBSection b;
  FakeClipboard fake;
  setClipboardService(&fake);
  const std::size_t before = liveObjectCount();
  EXPECT_FALSE(b.CopyToClipboard(false));  // no bitmap of 0 x 0
  // The copy gives up before it opens the clipboard, so whatever was on it stays there.
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(liveObjectCount(), before);
}

}  // namespace
}  // namespace vitrel
