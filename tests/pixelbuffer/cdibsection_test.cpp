/*
 * Exercises cDIBSection from creation through blitting and picture loading to release, against a
 * surface layer that counts its live objects and can be told to fail chosen calls. The fixture
 * records the object count before a test and compares it afterwards, so a test fails if it leaves
 * a context or bitmap behind. Source pixels encode their own coordinates, which lets a check read
 * straight from the copied bytes where a pixel came from. Memory rows in the buffer run bottom-up
 * while screen bitmaps run top-down, and the helpers that draw buffers and bitmaps as text hide
 * that difference.
 */
#include "pixelbuffer/cdibsection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/errors.h"
#include "tests/support/picture_art.h"

namespace vitrel {
namespace {

using surface::Handle;
using surface::testing::Call;

// Leak checking is relative to a baseline, so objects that exist before a test don't count against
// it. Locals of the test body are destroyed before TearDown runs, so a buffer still in scope at
// the end of a test is not reported as a leak.
class DibTest : public ::testing::Test {
 protected:
  void SetUp() override { m_live = surface::liveObjectCount(); }
  void TearDown() override {
    // An armed failure that no call used up would otherwise strike the next test.
    surface::testing::clearFailures();
    EXPECT_EQ(surface::liveObjectCount(), m_live) << "surface objects leaked";
  }
  // Unsigned difference: if a test released more than it made, this would wrap to a huge number
  // and fail the comparison rather than show a negative count.
  std::size_t live() const { return surface::liveObjectCount() - m_live; }

  std::size_t m_live = 0;
};

// Covers the handles and the pixel pointer only. The size is left out on purpose, because a
// released buffer keeps reporting its old width and height.
void expectEmpty(const cDIBSection& d, const std::string& why) {
  EXPECT_EQ(d.hdc(), 0u) << why;
  EXPECT_EQ(d.hDib(), 0u) << why;
  EXPECT_EQ(d.hBmpPrev(), 0u) << why;
  EXPECT_EQ(d.DIBSectionBitsPtr(), nullptr) << why;
}

// A screen-format bitmap in a context of its own; every pixel is (x, y, tag) as blue, green, red.
class ScreenSource {
 public:
  // The members are declared bitmap first, so the bitmap exists before the context. Pixels take
  // four bytes with no padding between rows, so one running pointer covers the whole bitmap, top
  // row first.
  ScreenSource(std::int32_t w, std::int32_t h, std::uint8_t tag = 200)
      : m_bmp(surface::createScreenBitmap(0, w, h)), m_dc(surface::createMemoryContext(0)) {
    std::uint8_t* p = surface::screenBitmapBits(m_bmp);
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x, p += 4) {
        // Coordinates are cut to eight bits: x = 999 is stored as 231 and y = 749 as 237, which is
        // why the expectations for big pictures use "& 255".
        p[0] = static_cast<std::uint8_t>(x);
        p[1] = static_cast<std::uint8_t>(y);
        p[2] = tag;
      }
    surface::selectObject(m_dc, m_bmp);
  }
  ~ScreenSource() {
    // Selecting 0 takes the bitmap out of the context, so it is selected nowhere when it is
    // deleted.
    surface::selectObject(m_dc, 0);
    surface::deleteContext(m_dc);
    surface::deleteObject(m_bmp);
  }
  Handle dc() const { return m_dc; }
  const std::uint8_t* bits() const { return surface::screenBitmapBits(m_bmp); }

 private:
  Handle m_bmp;
  Handle m_dc;
};

// Memory pixel (x, r) of a buffer as blue, green, red.
std::vector<std::uint8_t> memoryPixel(const cDIBSection& d, std::int32_t x, std::int32_t r) {
  // Row r counts in memory order, so r = 0 is the bottom of the picture. In a 1000 pixel wide
  // buffer, pixel (3, 749) starts at byte 749 * 3000 + 9 = 2247009.
  const std::uint8_t* p = d.DIBSectionBitsPtr() + r * d.BytesPerScanLine() + 3 * x;
  return {p[0], p[1], p[2]};
}

TEST_F(DibTest, NewBufferIsAllZero) {
  cDIBSection d;
  EXPECT_EQ(live(), 0u) << "construction makes nothing";
  const surface::BitmapInfoHeader zero{};
  // The second pass repeats the checks after ClearUp on a buffer that holds nothing, which must
  // change nothing.
  for (int pass = 0; pass < 2; ++pass) {
    expectEmpty(d, pass ? "after ClearUp" : "new");
    EXPECT_EQ(d.Width(), 0);
    EXPECT_EQ(d.Height(), 0);
    EXPECT_EQ(d.BytesPerScanLine(), 0);
    EXPECT_EQ(std::memcmp(&d.header(), &zero, sizeof zero), 0);
    d.ClearUp();
  }
}

TEST_F(DibTest, BytesPerScanLineRoundsThreeBytesAPixelUpToWords) {
  // Three bytes a pixel, rounded up to a multiple of four: width 5 needs 15 bytes and gets 16,
  // while width 4 needs exactly 12 and gets no padding.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{1, 4},  {2, 8},  {3, 12},
                                                         {4, 12}, {5, 16}, {1000, 3000}};
  for (auto [width, bytes] : cases) {
    cDIBSection d;
    ASSERT_TRUE(d.Create(width, 2));
    EXPECT_EQ(d.BytesPerScanLine(), bytes) << "width " << width;
    EXPECT_EQ(d.header().biSizeImage, bytes * 2) << "width " << width;
  }
}

TEST_F(DibTest, CreateMakesABottomUpDibInItsOwnContext) {
  cDIBSection d;
  ASSERT_TRUE(d.Create(1000, 750));
  EXPECT_NE(d.hdc(), 0u);
  EXPECT_NE(d.hDib(), 0u);
  ASSERT_NE(d.DIBSectionBitsPtr(), nullptr);
  // The two objects are the context and the DIB.
  EXPECT_EQ(live(), 2u);

  const surface::BitmapInfoHeader& bi = d.header();
  EXPECT_EQ(bi.biSize, 40u);
  EXPECT_EQ(bi.biWidth, 1000);
  EXPECT_EQ(bi.biHeight, 750);
  EXPECT_EQ(bi.biPlanes, 1);
  EXPECT_EQ(bi.biBitCount, 24);
  EXPECT_EQ(bi.biCompression, 0u);
  EXPECT_EQ(bi.biSizeImage, 2250000);
  EXPECT_EQ(bi.biXPelsPerMeter, 0);
  EXPECT_EQ(bi.biYPelsPerMeter, 0);
  EXPECT_EQ(bi.biClrUsed, 0u);
  EXPECT_EQ(bi.biClrImportant, 0u);

  surface::BitmapInfo info;
  ASSERT_TRUE(surface::describeBitmap(d.hDib(), info));
  // The buffer's pointer is the DIB's own memory and not a copy, so writes through it change the
  // bitmap.
  EXPECT_EQ(info.bmBits, d.DIBSectionBitsPtr());
  EXPECT_EQ(info.bmWidthBytes, 3000);

  // Copying a picture in shows which memory row holds which picture row.
  ScreenSource src(1000, 750);
  d.LoadPictureBlt(src.dc());
  // Memory row 0 holds source row 749, the bottom one. The last memory row, checked below, holds
  // source row 0.
  EXPECT_EQ(memoryPixel(d, 0, 0), (std::vector<std::uint8_t>{0, 749 & 255, 200}));
  EXPECT_EQ(memoryPixel(d, 999, 0), (std::vector<std::uint8_t>{999 & 255, 749 & 255, 200}));
  EXPECT_EQ(memoryPixel(d, 3, 749), (std::vector<std::uint8_t>{3, 0, 200}));
}

TEST_F(DibTest, RecreateReleasesTheOldSurfacesFirst) {
  cDIBSection d;
  ASSERT_TRUE(d.Create(4, 4));
  // Kept so that the handle can be looked up after the second Create. The check relies on the new
  // DIB getting a different handle value.
  const Handle oldDib = d.hDib();
  ASSERT_TRUE(d.Create(6, 2));
  EXPECT_EQ(live(), 2u);
  surface::BitmapInfo info;
  EXPECT_FALSE(surface::describeBitmap(oldDib, info)) << "the old DIB is gone";

  // A re-creation that fails leaves the buffer empty, not holding the old picture.
  struct Case {
    const char* name;
    Call failing;
  };
  for (const Case& c : {Case{"no context", Call::CreateMemoryContext}, Case{"no DIB", Call::CreateDibSurface}}) {
    // Gives the buffer something to lose before the failing call. It succeeds on the second turn
    // without clearing failures because the failure armed on the first turn was spent by Create(8,
    // 8).
    ASSERT_TRUE(d.Create(6, 2));
    surface::testing::failCalls(c.failing);
    EXPECT_FALSE(d.Create(8, 8)) << c.name;
    expectEmpty(d, c.name);
    EXPECT_EQ(live(), 0u) << c.name;
  }
}

// The two failures fall on either side of the point where Create writes the header. Without a
// context the header still says 4 x 3; without a DIB it already says 9 x 7.
TEST_F(DibTest, FailedContextLeavesTheHeaderAndFailedDibTheRequestedSize) {
  cDIBSection d;
  ASSERT_TRUE(d.Create(4, 3));
  surface::testing::failCalls(Call::CreateMemoryContext);
  EXPECT_FALSE(d.Create(9, 7));
  expectEmpty(d, "no context");
  EXPECT_EQ(d.Width(), 4);
  EXPECT_EQ(d.Height(), 3);

  surface::testing::failCalls(Call::CreateDibSurface);
  EXPECT_FALSE(d.Create(9, 7));
  expectEmpty(d, "no DIB");
  EXPECT_EQ(live(), 0u) << "the context was released";
  EXPECT_EQ(d.Width(), 9);
  EXPECT_EQ(d.Height(), 7);
  // 9 pixels take 27 bytes, padded to 28, times 7 rows.
  EXPECT_EQ(d.header().biSizeImage, 28 * 7);
}

// A refused size still costs the old contents: the 2 x 2 surfaces are released and the context
// made for the new attempt doesn't stay either.
TEST_F(DibTest, SizesBelowOneAreRefused) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 0}, {0, 5}, {5, 0}, {-1, 3}, {3, -2}};
  for (auto [w, h] : cases) {
    cDIBSection d;
    ASSERT_TRUE(d.Create(2, 2));
    EXPECT_FALSE(d.Create(w, h)) << w << " x " << h;
    expectEmpty(d, "refused size");
    EXPECT_EQ(live(), 0u);
  }
}

TEST_F(DibTest, ClearUpReleasesEverythingButKeepsTheSize) {
  cDIBSection d;
  ASSERT_TRUE(d.Create(7, 3));
  d.ClearUp();
  expectEmpty(d, "after ClearUp");
  EXPECT_EQ(live(), 0u);
  EXPECT_EQ(d.Width(), 7);
  EXPECT_EQ(d.Height(), 3);
  // The row size follows from the kept width: 7 pixels take 21 bytes, padded to 24.
  EXPECT_EQ(d.BytesPerScanLine(), 24);
}

TEST_F(DibTest, DestructionReleasesTheSurfaces) {
  {
    cDIBSection d;
    ASSERT_TRUE(d.Create(3, 3));
    EXPECT_EQ(live(), 2u);
  }
  EXPECT_EQ(live(), 0u);
}

// Create throws after it has made the context and stored the size but before a DIB exists. The
// context then stays with the buffer until ClearUp or destruction, hence one live object instead
// of none.
TEST_F(DibTest, OverflowInsideCreateLeavesTheContextAndNoDib) {
  struct Case {
    const char* name;
    std::int32_t w, h;
  };
  // For the first case 3 * 715827882 + 3 = 2147483649, which is past the 32-bit signed maximum of
  // 2147483647. In the second the row is only 3000 bytes, but a million rows make 3000000000.
  const Case cases[] = {{"bytes per scan line", 715827882, 1},
                        {"image size", 1000, 1000000}};
  for (const Case& c : cases) {
    cDIBSection d;
    EXPECT_THROW(d.Create(c.w, c.h), OverflowError) << c.name;
    EXPECT_NE(d.hdc(), 0u) << c.name;
    EXPECT_EQ(d.hDib(), 0u) << c.name;
    EXPECT_EQ(d.DIBSectionBitsPtr(), nullptr) << c.name;
    EXPECT_EQ(d.Width(), c.w) << c.name;
    EXPECT_EQ(d.Height(), c.h) << c.name;
    EXPECT_EQ(live(), 1u) << c.name;
    d.ClearUp();
    EXPECT_EQ(live(), 0u) << c.name;
  }
  // One pixel narrower still fits a row.
  cDIBSection d;
  Handle h = 0;
  // 3 * 715827881 + 3 = 2147483646 still fits, and rounding down to a multiple of four gives
  // 2147483644. Height 0 makes the call return false, so the row size can be checked without a
  // surface of two gigabytes.
  EXPECT_FALSE(d.CreateDIB(0, 715827881, 0, h));
  EXPECT_EQ(d.BytesPerScanLine(), 2147483644);
}

TEST_F(DibTest, CreateDibReportsItsHandleWhereTheCallerSays) {
  cDIBSection d;
  // A value other than 0, so that a 0 written by the failing call can be told from no write at
  // all.
  Handle elsewhere = 99;
  EXPECT_FALSE(d.CreateDIB(0, 0, 4, elsewhere));
  EXPECT_EQ(elsewhere, 0u) << "written also when 0";
  EXPECT_EQ(d.Width(), 0);
  EXPECT_EQ(d.Height(), 4);
  ASSERT_TRUE(d.CreateDIB(0, 2, 2, elsewhere));
  EXPECT_NE(elsewhere, 0u);
  EXPECT_EQ(d.hDib(), 0u) << "the buffer's own field is not touched";
  EXPECT_NE(d.DIBSectionBitsPtr(), nullptr);
  // The handle went to the caller's variable and not to the buffer's field, so the caller has to
  // delete it; the buffer can't do so on destruction.
  surface::deleteObject(elsewhere);
}

// A buffer or bitmap drawn as ASCII art, top row first: a pixel that came from a ScreenSource
// shows as 'a' + 8y + x of its source position, an untouched one as '.'.
std::string drawBuffer(const cDIBSection& d) {
  // Red is the marker: a ScreenSource writes 200 there, a fresh DIB holds 0. Source pixel (2, 1)
  // shows as 'a' + 8 + 2 = 'k'. Letters stay within a to z only while 8y + x is at most 25.
  std::string s;
  for (std::int32_t t = 0; t < d.Height(); ++t) {
    if (t) s += '|';
    for (std::int32_t x = 0; x < d.Width(); ++x) {
      // Turns a row counted from the top into a memory row: in a buffer three rows high, t = 0
      // reads memory row 2.
      const auto px = memoryPixel(d, x, d.Height() - 1 - t);
      s += px[2] == 0 ? '.' : static_cast<char>('a' + px[1] * 8 + px[0]);
    }
  }
  return s;
}

// Needs no row flip, unlike drawBuffer, since screen bitmaps are stored top row first with four
// bytes a pixel.
std::string drawScreen(const std::uint8_t* p, std::int32_t w, std::int32_t h) {
  std::string s;
  for (std::int32_t y = 0; y < h; ++y) {
    if (y) s += '|';
    for (std::int32_t x = 0; x < w; ++x, p += 4)
      s += p[2] == 0 ? '.' : static_cast<char>('a' + p[1] * 8 + p[0]);
  }
  return s;
}

// The offsets pick the source position, not the place in the buffer: left 2, top 1 with size 2 x 1
// takes source pixels (2, 1) and (3, 1), 'k' and 'l', and puts them in the top-left corner.
TEST_F(DibTest, LoadPictureBltTakesNegativeSizesAsTheBuffersAndZeroAsNothing) {
  struct Case {
    const char* name;
    std::int32_t left, top, w, h;
    const char* expected;  // source letters: row y, column x is 'a' + 8y + x
  };
  const Case cases[] = {
      {"defaults", 0, 0, -1, -1, "abcd|ijkl|qrst"},
      {"any negative", 0, 0, -5, -2, "abcd|ijkl|qrst"},
      {"zero width", 0, 0, 0, -1, "....|....|...."},
      {"zero height", 0, 0, -1, 0, "....|....|...."},
      {"offset lands top-left", 2, 1, 2, 1, "kl..|....|...."},
  };
  for (const Case& c : cases) {
    cDIBSection d;
    ASSERT_TRUE(d.Create(4, 3));
    // Larger than the buffer in both directions, so a negative size that took the source's extent
    // instead of the buffer's would have more to copy than fits.
    ScreenSource src(6, 5);
    d.LoadPictureBlt(src.dc(), c.left, c.top, c.w, c.h);
    EXPECT_EQ(drawBuffer(d), c.expected) << c.name;
  }
}

// In the "offsets" case a 2 x 2 block starting at source (1, 1), that is 'j', 'k' over 'r', 's',
// lands at column 3, row 2 of the target. The target is larger than the buffer, so anything
// painted beyond the buffer's size would show.
TEST_F(DibTest, PaintPictureTakesItsDefaultsFromTheBuffer) {
  struct Case {
    const char* name;
    bool onlyContext;
    std::int32_t dl, dt, dw, dh, sl, st;
    const char* expected;  // the 6 x 4 target
  };
  const Case cases[] = {
      {"only the context", true, 0, 0, 0, 0, 0, 0, "abcd..|ijkl..|qrst..|......"},
      {"any negative", false, 0, 0, -3, -9, 0, 0, "abcd..|ijkl..|qrst..|......"},
      {"zero width", false, 0, 0, 0, -1, 0, 0, "......|......|......|......"},
      {"zero height", false, 0, 0, -1, 0, 0, 0, "......|......|......|......"},
      {"offsets", false, 3, 2, 2, 2, 1, 1, "......|......|...jk.|...rs."},
  };
  for (const Case& c : cases) {
    cDIBSection d;
    ASSERT_TRUE(d.Create(4, 3));
    {
      // The source is gone before the painting starts, so the letters in the target can only come
      // from the buffer's own pixels.
      ScreenSource src(4, 3);
      d.LoadPictureBlt(src.dc());
    }
    const Handle target = surface::createScreenBitmap(0, 6, 4);
    const Handle dc = surface::createMemoryContext(0);
    surface::selectObject(dc, target);
    // Only a call that leaves the arguments out tests the declared defaults; passing the same
    // values would not.
    if (c.onlyContext)
      d.PaintPicture(dc);
    else
      d.PaintPicture(dc, c.dl, c.dt, c.dw, c.dh, c.sl, c.st);
    EXPECT_EQ(drawScreen(surface::screenBitmapBits(target), 6, 4), c.expected) << c.name;
    surface::selectObject(dc, 0);
    surface::deleteContext(dc);
    surface::deleteObject(target);
  }
}

TEST_F(DibTest, CreateFromPictureStoresTheTopRowLastInBgrOrder) {
  const Picture pic = art::pictureFromArt({"rg.", "bwr"});
  cDIBSection d;
  d.CreateFromPicture(pic);
  ASSERT_NE(d.hDib(), 0u);
  EXPECT_NE(d.hdc(), 0u);
  EXPECT_EQ(d.Width(), 3);
  EXPECT_EQ(d.Height(), 2);
  // The picture's own bitmap counts too, as it was made after the fixture took its baseline.
  EXPECT_EQ(live(), 3u) << "picture, context and DIB: the temporary context is gone";
  // Blue, green, red; the partly transparent blue keeps its colour, the transparent pixel is black.
  auto bgr = [](art::Rgba c) { return std::vector<std::uint8_t>{c.blue, c.green, c.red}; };
  const std::vector<std::vector<std::uint8_t>> memoryRows[] = {
      {bgr(art::kSeeThroughBlue), bgr(art::kWhite), bgr(art::kRed)},  // memory row 0: the bottom row
      {bgr(art::kRed), bgr(art::kGreen), {0, 0, 0}},                  // memory row 1: the top one
  };
  for (std::int32_t r = 0; r < 2; ++r)
    for (std::int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(memoryPixel(d, x, r), memoryRows[r][static_cast<std::size_t>(x)]) << x << "," << r;
  // The picture is neither changed nor kept selected anywhere.
  EXPECT_EQ(surface::screenBitmapBits(pic.Handle())[0], 2);
  // Selecting returns what was selected before: 0 for a fresh context, then the picture itself,
  // which proves that the first selection took hold.
  Handle probe = surface::createMemoryContext(0);
  EXPECT_EQ(surface::selectObject(probe, pic.Handle()), 0u);
  EXPECT_EQ(surface::selectObject(probe, 0), pic.Handle()) << "the picture was free to select";
  surface::deleteContext(probe);
}

TEST_F(DibTest, CreateFromAFullSizePictureKeepsTheBottomRowInMemoryRowZero) {
  std::vector<std::uint8_t> rgba(1000 * 750 * 4);
  for (std::int32_t y = 0; y < 750; ++y)
    for (std::int32_t x = 0; x < 1000; ++x) {
      // Red carries the row and blue the column, each cut to eight bits, so swapped channels or
      // flipped rows give different bytes at the two corners checked below.
      std::uint8_t* p = &rgba[static_cast<std::size_t>((y * 1000 + x) * 4)];
      p[0] = static_cast<std::uint8_t>(y);  // red
      p[1] = 77;
      p[2] = static_cast<std::uint8_t>(x);  // blue
      p[3] = 255;
    }
  const Picture pic = Picture::fromRgba(1000, 750, rgba.data(), 4000);
  cDIBSection d;
  d.CreateFromPicture(pic);
  ASSERT_EQ(d.Width(), 1000);
  ASSERT_EQ(d.Height(), 750);
  // Bottom-left pixel: blue is x = 0, red is y = 749 cut to 237.
  EXPECT_EQ(memoryPixel(d, 0, 0), (std::vector<std::uint8_t>{0, 77, 749 & 255}));
  EXPECT_EQ(memoryPixel(d, 999, 749), (std::vector<std::uint8_t>{999 & 255, 77, 0}));
}

// Losing the context needed for the copy is not treated as a failed creation: the buffer keeps its
// surfaces and the picture's size, with its pixels still zero.
TEST_F(DibTest, CreateFromPictureWithoutScreenOrTemporaryContextLeavesPixelsUnloaded) {
  struct Case {
    const char* name;
    Call failing;
    int skip;
  };
  // The skip of 1 lets the first memory context, the buffer's own, succeed and fails the second,
  // the temporary one that would hold the picture.
  const Case cases[] = {{"no screen context", Call::ScreenContext, 0},
                        {"no temporary context", Call::CreateMemoryContext, 1}};
  const Picture pic = art::pictureFromArt({"rgw", "wgr"});
  for (const Case& c : cases) {
    cDIBSection d;
    surface::testing::failCalls(c.failing, 1, c.skip);
    d.CreateFromPicture(pic);
    surface::testing::clearFailures();
    EXPECT_NE(d.hdc(), 0u) << c.name;
    ASSERT_NE(d.hDib(), 0u) << c.name;
    EXPECT_EQ(d.Width(), 3) << c.name;
    EXPECT_EQ(d.Height(), 2) << c.name;
    const std::uint8_t* p = d.DIBSectionBitsPtr();
    // 24 bytes are the whole image: 3 pixels take 9 bytes, padded to 12, times 2 rows.
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + 24), std::vector<std::uint8_t>(24, 0)) << c.name;
    EXPECT_EQ(live(), 3u) << c.name << ": nothing left behind";
  }
}

TEST_F(DibTest, CreateFromNoPictureGivesAnEmptyBuffer) {
  cDIBSection d;
  // Starts from a filled buffer, so the test also shows that the old surfaces are released when
  // there is no picture to load.
  ASSERT_TRUE(d.Create(5, 5));
  d.CreateFromPicture(Picture());
  expectEmpty(d, "no picture");
  EXPECT_EQ(live(), 0u);
}

}  // namespace
}  // namespace vitrel
