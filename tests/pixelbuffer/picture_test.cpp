/*
 * Checks how Picture::fromRgba turns rows of red, green, blue, alpha bytes into a 32-bit screen
 * bitmap, and how a Picture owns that bitmap. Rows are read at the given stride and stored
 * top-down as blue, green, red and a zero byte. Input that can't make a bitmap gives a Picture
 * whose handle is 0, not an exception.
 */
#include "pixelbuffer/picture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vitrel {
namespace {

// Alpha is a switch, not a blend factor: at 127 the pixel turns black, at 128 it keeps its full
// colour. The 99s after the pixel are row padding and must not reach the bitmap.
TEST(PictureTest, TransparentPixelsBecomeBlackAndAlphaIsDropped) {
  struct Case {
    std::uint8_t alpha;
    bool opaque;
  };
  const Case cases[] = {{0, false}, {127, false}, {128, true}, {255, true}};
  for (const Case& c : cases) {
    // One pixel, red 10, green 20, blue 30, in a row padded to 8 bytes.
    const std::uint8_t rgba[8] = {10, 20, 30, c.alpha, 99, 99, 99, 99};
    const Picture picture = Picture::fromRgba(1, 1, rgba, 8);
    ASSERT_NE(picture.Handle(), 0u);
    const std::uint8_t* bgrx = surface::screenBitmapBits(picture.Handle());
    const std::vector<std::uint8_t> expected =
        c.opaque ? std::vector<std::uint8_t>{30, 20, 10, 0} : std::vector<std::uint8_t>{0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bgrx, bgrx + 4), expected) << "alpha " << int{c.alpha};
  }
}

// The stride is 10 for 8 bytes of pixels. Code that ignored it would start the second row two
// bytes early, on the padding zeros.
TEST(PictureTest, RowsStayTopDownAndStrideIsHonoured) {
  // 2 x 2: top row opaque white, opaque grey 5; bottom row grey 7, transparent.
  const std::uint8_t rgba[] = {255, 255, 255, 255, 5, 5, 5, 255, 0, 0,
                               7,   7,   7,   255, 9, 9, 9, 0,   0, 0};
  const Picture picture = Picture::fromRgba(2, 2, rgba, 10);
  surface::BitmapInfo info;
  ASSERT_TRUE(surface::describeBitmap(picture.Handle(), info));
  EXPECT_EQ(info.bmWidth, 2);
  EXPECT_EQ(info.bmHeight, 2);
  EXPECT_EQ(info.bmBitsPixel, 32);
  const std::uint8_t* p = surface::screenBitmapBits(picture.Handle());
  EXPECT_EQ(std::vector<std::uint8_t>(p, p + 16),
            (std::vector<std::uint8_t>{255, 255, 255, 0, 5, 5, 5, 0, 7, 7, 7, 0, 0, 0, 0, 0}));
}

TEST(PictureTest, EmptyOrFailedPictureHasNoHandle) {
  const std::uint8_t rgba[4] = {};
  EXPECT_EQ(Picture::fromRgba(0, 1, rgba, 4).Handle(), 0u);
  EXPECT_EQ(Picture::fromRgba(1, 0, rgba, 4).Handle(), 0u);
  EXPECT_EQ(Picture::fromRgba(1, 1, nullptr, 4).Handle(), 0u);
  EXPECT_EQ(Picture::fromRgba(2, 1, rgba, 4).Handle(), 0u);  // stride shorter than a row
  // The same arguments as the next call, valid in themselves, so the armed failure is what leaves
  // the handle at 0.
  surface::testing::failCalls(surface::testing::Call::CreateScreenBitmap);
  EXPECT_EQ(Picture::fromRgba(1, 1, rgba, 4).Handle(), 0u);
  surface::testing::clearFailures();
  EXPECT_EQ(Picture().Handle(), 0u);
}

TEST(PictureTest, OwnsItsBitmapAcrossMoves) {
  const std::size_t before = surface::liveObjectCount();
  const std::uint8_t rgba[4] = {1, 2, 3, 255};
  {
    Picture a = Picture::fromRgba(1, 1, rgba, 4);
    const surface::Handle h = a.Handle();
    Picture b(std::move(a));
    // The moved-from picture must give up its handle, or both destructors would delete the same
    // bitmap.
    EXPECT_EQ(a.Handle(), 0u);
    EXPECT_EQ(b.Handle(), h);
    Picture c = Picture::fromRgba(1, 1, rgba, 4);
    // Two bitmaps are alive before this line and one after: the assignment has to delete the
    // bitmap c held before it takes over b's.
    c = std::move(b);  // c's own bitmap goes
    EXPECT_EQ(c.Handle(), h);
    EXPECT_EQ(surface::liveObjectCount(), before + 1);
  }
  EXPECT_EQ(surface::liveObjectCount(), before);
}

}  // namespace
}  // namespace vitrel
