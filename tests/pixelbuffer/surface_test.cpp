/*
 * Exercises the pixel surface layer: creating screen bitmaps and DIBs, selecting them into memory
 * contexts, copying between them with blit, and making chosen calls fail. Most copy tests write
 * known bytes straight into a bitmap, select source and destination into two contexts, blit, and
 * read the destination bytes back. Handles are plain integers, with 0 standing for no object or a
 * refused call. Every test runs between two readings of the live object count, so each object it
 * creates must be gone by its end.
 */
#include "pixelbuffer/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vitrel::surface {
namespace {

class SurfaceTest : public ::testing::Test {
 protected:
  // The count is compared with this starting value rather than with zero, so objects that already
  // exist before a test don't count against it.
  void SetUp() override { m_live = liveObjectCount(); }
  void TearDown() override {
    // Armed failures outlive the test body unless cleared, and would otherwise hit calls in the
    // next test.
    testing::clearFailures();
    EXPECT_EQ(liveObjectCount(), m_live) << "objects leaked";
  }
  std::size_t m_live = 0;
};

BitmapInfoHeader dibHeader(std::int32_t w, std::int32_t h) {
  BitmapInfoHeader bi;
  bi.biSize = 40;
  bi.biWidth = w;
  bi.biHeight = h;
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  // Rows are rounded up to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3
  // gives 16; a width of 2 needs 6 and gets 8.
  const std::int32_t stride = (3 * w + 3) & ~3;
  bi.biSizeImage = stride * h;
  return bi;
}

// A memory context with a bitmap selected, released in reverse.
struct Selected {
  Handle dc = createMemoryContext(0);
  Handle bmp;
  // Takes over the bitmap, so a test must not delete it as well. The expected 0 means the new
  // context had no bitmap to displace.
  explicit Selected(Handle bitmap) : bmp(bitmap) { EXPECT_EQ(selectObject(dc, bmp), 0u); }
  ~Selected() {
    // The bitmap has to leave the context before deleteObject, which refuses one that is still
    // selected and would leave it counted as a leak.
    selectObject(dc, 0);
    deleteContext(dc);
    deleteObject(bmp);
  }
};

TEST_F(SurfaceTest, DibIsBottomUpWithPaddedRowsAndStartsZero) {
  std::uint8_t* bits = nullptr;
  const Handle dib = createDibSurface(0, dibHeader(5, 3), &bits);
  ASSERT_NE(dib, 0u);
  ASSERT_NE(bits, nullptr);
  BitmapInfo info;
  ASSERT_TRUE(describeBitmap(dib, info));
  EXPECT_EQ(info.bmWidth, 5);
  EXPECT_EQ(info.bmHeight, 3);
  EXPECT_EQ(info.bmWidthBytes, 16);
  EXPECT_EQ(info.bmBitsPixel, 24);
  EXPECT_EQ(info.bmBits, bits);
  // 48 bytes are 3 rows of 16, so the padding byte at the end of each row is checked too.
  EXPECT_EQ(std::vector<std::uint8_t>(bits, bits + 48), std::vector<std::uint8_t>(48, 0));
  EXPECT_TRUE(deleteObject(dib));
}

TEST_F(SurfaceTest, RefusesDibsTheLayoutDoesNotDescribe) {
  struct Case {
    const char* name;
    BitmapInfoHeader header;
  };
  std::vector<Case> cases = {{"zero width", dibHeader(0, 3)},
                             {"zero height", dibHeader(3, 0)},
                             {"top-down", dibHeader(3, -2)}};
  // Each of the next two headers starts out valid and has one field spoiled, so the refusal can
  // only come from that field.
  BitmapInfoHeader bpp32 = dibHeader(3, 3);
  bpp32.biBitCount = 32;
  cases.push_back({"32 bits a pixel", bpp32});
  BitmapInfoHeader badSize = dibHeader(3, 3);
  badSize.biSize = 12;
  cases.push_back({"short header", badSize});
  for (const Case& c : cases) {
    // Starts as a non-null value that is never dereferenced, so finding nullptr afterwards proves
    // that the refused call itself cleared the pointer.
    std::uint8_t* bits = reinterpret_cast<std::uint8_t*>(1);
    EXPECT_EQ(createDibSurface(0, c.header, &bits), 0u) << c.name;
    EXPECT_EQ(bits, nullptr) << c.name;
  }
}

TEST_F(SurfaceTest, BlitConvertsBetweenScreenAndDibFormats) {
  // 2 x 2 screen bitmap: top row red, green; bottom row blue, white (B, G, R, X).
  const Handle screenBmp = createScreenBitmap(0, 2, 2);
  const std::uint8_t px[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  std::memcpy(screenBitmapBits(screenBmp), px, sizeof px);
  std::uint8_t* bits = nullptr;
  const Handle dib = createDibSurface(0, dibHeader(2, 2), &bits);
  // Both bitmaps now belong to these guards, which also release them when an ASSERT leaves the
  // test early.
  Selected src(screenBmp), dst(dib);

  ASSERT_TRUE(blit(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, SRCCOPY));
  // Memory row 0 of the DIB is the bottom picture row; rows are 8 bytes.
  const std::vector<std::uint8_t> expected = {255, 0, 0, 255, 255, 255, 0, 0,
                                              0,   0, 255, 0, 255, 0,  0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(bits, bits + 16), expected);

  // And back out: a fresh screen bitmap gets the same pixels, unused bytes 0.
  const Handle back = createScreenBitmap(0, 2, 2);
  Selected out(back);
  ASSERT_TRUE(blit(out.dc, 0, 0, 2, 2, dst.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(std::memcmp(screenBitmapBits(back), px, sizeof px), 0);
}

TEST_F(SurfaceTest, BlitClipsToBothBitmaps) {
  // Clipping at one side shifts the other side by the same amount. With destination origin (-2,
  // -1), source pixel (x, y) lands at (x - 2, y - 1), so of the 3 x 2 source only 'f' at (2, 1) is
  // visible, at (0, 0).
  struct Case {
    const char* name;
    std::int32_t dx, dy, w, h, sx, sy;
    const char* expected;  // destination 4 x 3 after the copy, top row first
  };
  // The source is 3 x 2 with pixel values 'a'..'f' (top row a b c, bottom row d e f).
  const Case cases[] = {
      {"inside", 1, 1, 2, 1, 0, 0, "....|.ab.|...."},
      {"hangs off the source", 0, 0, 4, 4, 1, 0, "bc..|ef..|...."},
      {"hangs off the destination", 3, 2, 3, 2, 0, 0, "....|....|...a"},
      {"negative source origin", 0, 0, 3, 2, -1, -1, "....|.ab.|...."},
      {"negative destination origin", -2, -1, 3, 2, 0, 0, "f...|....|...."},
      {"no overlap", 10, 0, 2, 2, 0, 0, "....|....|...."},
      {"zero size", 0, 0, 0, 2, 0, 0, "....|....|...."},
  };
  for (const Case& c : cases) {
    const Handle srcBmp = createScreenBitmap(0, 3, 2);
    // Only the first of a pixel's 4 bytes carries the letter. Screen rows have no padding, so i *
    // 4 runs on from the top row into the bottom one.
    for (int i = 0; i < 6; ++i) screenBitmapBits(srcBmp)[i * 4] = static_cast<std::uint8_t>('a' + i);
    const Handle dstBmp = createScreenBitmap(0, 4, 3);
    {
      Selected src(srcBmp), dst(dstBmp);
      // Success is expected in every row, even where clipping leaves nothing to copy.
      EXPECT_TRUE(blit(dst.dc, c.dx, c.dy, c.w, c.h, src.dc, c.sx, c.sy, SRCCOPY)) << c.name;
      std::string got;
      for (int y = 0; y < 3; ++y) {
        if (y) got += '|';
        for (int x = 0; x < 4; ++x) {
          const std::uint8_t v = screenBitmapBits(dstBmp)[(y * 4 + x) * 4];
          // A zero byte marks a pixel the copy didn't touch, which relies on a new screen bitmap
          // starting out zeroed.
          got += v ? static_cast<char>(v) : '.';
        }
      }
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

TEST_F(SurfaceTest, BlitWithinOneBitmapHandlesOverlap) {
  const Handle bmp = createScreenBitmap(0, 4, 1);
  for (int i = 0; i < 4; ++i) screenBitmapBits(bmp)[i * 4] = static_cast<std::uint8_t>(i + 1);
  Selected s(bmp);
  ASSERT_TRUE(blit(s.dc, 1, 0, 3, 1, s.dc, 0, 0, SRCCOPY));
  // Pixels 1 2 3 4 must become 1 1 2 3. Copying left to right in place would read pixels already
  // overwritten and give 1 1 1 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(screenBitmapBits(bmp)[i * 4], i == 0 ? 1 : i);
}

TEST_F(SurfaceTest, BlitRefusesOtherRasterOpsAndContextsWithoutBitmap) {
  const Handle bmp = createScreenBitmap(0, 1, 1);
  screenBitmapBits(bmp)[0] = 7;
  // The caller may pass nullptr when it has no use for the pixel pointer.
  const Handle dib = createDibSurface(0, dibHeader(1, 1), nullptr);
  Selected src(bmp), dst(dib);
  const Handle empty = createMemoryContext(0);
  EXPECT_FALSE(blit(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 0x00EE0086u));  // SRCPAINT
  EXPECT_FALSE(blit(empty, 0, 0, 1, 1, src.dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(blit(dst.dc, 0, 0, 1, 1, empty, 0, 0, SRCCOPY));
  EXPECT_FALSE(blit(dst.dc, 0, 0, 1, 1, 12345678u, 0, 0, SRCCOPY));
  deleteContext(empty);
}

TEST_F(SurfaceTest, SelectedBitmapIsOneContextsAndCannotBeDeleted) {
  const Handle bmp = createScreenBitmap(0, 1, 1);
  const Handle dc1 = createMemoryContext(0);
  const Handle dc2 = createMemoryContext(dc1);
  ASSERT_NE(dc2, 0u);
  EXPECT_EQ(selectObject(dc1, bmp), 0u);
  // The return value 0 is the same for a refusal as for a first selection, so the proof comes
  // below: dc1 still hands the bitmap back, and dc2 has nothing to displace when it then selects
  // it.
  EXPECT_EQ(selectObject(dc2, bmp), 0u);  // refused: already dc1's target
  EXPECT_FALSE(deleteObject(bmp));
  EXPECT_EQ(selectObject(dc1, 0), bmp);  // deselecting hands back what was displaced
  EXPECT_EQ(selectObject(dc2, bmp), 0u);
  EXPECT_TRUE(deleteContext(dc2));  // a context's end frees its bitmap for deletion
  EXPECT_TRUE(deleteObject(bmp));
  EXPECT_FALSE(deleteObject(bmp));
  EXPECT_TRUE(deleteContext(dc1));
  EXPECT_FALSE(deleteContext(dc1));
}

TEST_F(SurfaceTest, ScreenContextIsReleasedNotDeleted) {
  const Handle screen = screenContext();
  ASSERT_NE(screen, 0u);
  EXPECT_FALSE(deleteContext(screen));
  // Made from the screen context but independent of it: it is deleted separately, after the screen
  // context has been released.
  const Handle compatible = createMemoryContext(screen);
  EXPECT_NE(compatible, 0u);
  releaseScreenContext(screen);
  EXPECT_EQ(createMemoryContext(screen), 0u);  // stale handle
  deleteContext(compatible);
}

TEST_F(SurfaceTest, InjectedFailuresSkipThenFail) {
  // The arguments are the number of failures, then the number of calls to let through first: call
  // 1 succeeds, calls 2 and 3 return 0, and call 4 succeeds again.
  testing::failCalls(testing::Call::CreateScreenBitmap, 2, 1);
  const Handle first = createScreenBitmap(0, 1, 1);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(createScreenBitmap(0, 1, 1), 0u);
  EXPECT_EQ(createScreenBitmap(0, 1, 1), 0u);
  const Handle fourth = createScreenBitmap(0, 1, 1);
  EXPECT_NE(fourth, 0u);
  deleteObject(first);
  deleteObject(fourth);

  // Without counts, the very next call fails.
  testing::failCalls(testing::Call::ScreenContext);
  EXPECT_EQ(screenContext(), 0u);
  // Armed and cleared before any context is created, so the creation below must succeed.
  testing::failCalls(testing::Call::CreateMemoryContext);
  testing::clearFailures();
  const Handle dc = createMemoryContext(0);
  EXPECT_NE(dc, 0u);
  deleteContext(dc);
}

}  // namespace
}  // namespace vitrel::surface
