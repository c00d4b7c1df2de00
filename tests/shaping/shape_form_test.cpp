/*
 * Drives ShapeFormToPicture against a scripted window and checks what it leaves behind: the log of
 * calls made on the window, the rectangles handed over as its region, and the key, which goes in
 * and comes out through the same argument. The pictures are mostly tiny art drawings, so the
 * expected rectangles can be counted by hand, bottom row first. Sizes are given in pixels and
 * logged in twips at 15 a pixel. The failure cases show how far a call gets before it throws.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "pixelbuffer/surface.h"
#include "shaping/modcomm.h"
#include "tests/support/picture_art.h"

namespace vitrel {
namespace {

// A window that reports a fixed geometry at 15 twips a pixel and records what is done to it.
class FakeWindow : public ShapeWindow {
 public:
  // Outer sizes arrive in pixels but are kept in twips, the unit of the outer getters and setters;
  // client sizes stay in pixels. An outer width of 109 is thus reported as 1635 twips.
  FakeWindow(Picture picture, float outerWidthPx, float outerHeightPx, float clientWidthPx,
             float clientHeightPx)
      : m_picture(std::move(picture)),
        m_outerWidth(outerWidthPx * 15.0f),
        m_outerHeight(outerHeightPx * 15.0f),
        m_clientWidth(clientWidthPx),
        m_clientHeight(clientHeightPx) {}

  void SetScaleModePixels() override { log.push_back("scale pixels"); }
  float OuterWidthTwips() override { return m_outerWidth; }
  float OuterHeightTwips() override { return m_outerHeight; }
  float ClientWidthPixels() override {
    // With nothing logged yet, at(0) throws, so reading the client width too early fails the test
    // in that case as well.
    EXPECT_EQ(log.at(0), "scale pixels") << "client size read before the unit was set";
    return m_clientWidth;
  }
  float ClientHeightPixels() override { return m_clientHeight; }
  float TwipsToPixelsX(float twips) override { return twips / 15.0f; }
  float TwipsToPixelsY(float twips) override { return twips / 15.0f; }
  float TwipsPerPixelX() override { return 15.0f; }
  float TwipsPerPixelY() override { return 15.0f; }
  void SetOuterWidthTwips(float twips) override {
    log.push_back("width " + std::to_string(twips));
    m_outerWidth = twips;
  }
  void SetOuterHeightTwips(float twips) override {
    log.push_back("height " + std::to_string(twips));
    m_outerHeight = twips;
  }
  const Picture& GetPicture() override { return m_picture; }
  void SetWindowRegion(std::vector<RegionRect> rects) override {
    log.push_back("region");
    regions.push_back(std::move(rects));
  }

  std::vector<std::string> log;
  std::vector<std::vector<RegionRect>> regions;

 private:
  Picture m_picture;
  float m_outerWidth, m_outerHeight, m_clientWidth, m_clientHeight;
};

// Must format exactly as the setters of FakeWindow do, because the log is compared as text: 150
// becomes "150.000000".
std::string twips(float v) { return std::to_string(v); }

TEST(ShapeFormToPicture, FrameOffsetsRoundHalvesToEven) {
  struct Case {
    const char* name;
    float widthDifference, heightDifference;
    std::int32_t a, b;
  };
  // The offset a is half the width difference, and b is what the height difference leaves after a.
  // Halves go to the even neighbour: 9 / 2 = 4.5 gives 4, while 11 / 2 = 5.5 gives 6.
  const Case cases[] = {
      {"difference 9 gives 4", 9, 30, 4, 26},
      {"difference 11 gives 6", 11, 30, 6, 24},
      {"undecorated window", 0, 0, 0, 0},
      {"b rounds too", 8, 27.5f, 4, 24},  // 23.5 goes to 24
  };
  for (const Case& c : cases) {
    // Key 1 picks up the left pixel, so only column 1 of the single row survives and its rectangle
    // shows a and b directly.
    FakeWindow win(art::pictureFromArt({".#"}), 100 + c.widthDifference, 50 + c.heightDifference, 100, 50);
    std::int32_t key = 1;
    ShapeFormToPicture(win, key);
    ASSERT_EQ(win.regions.size(), 1u) << c.name;
    const std::vector<RegionRect> expected = {{c.a + 1, c.b, c.a + 2, c.b + 1}};
    EXPECT_EQ(win.regions[0], expected) << c.name;
    // The new outer width is the picture plus a on both sides: for a = 4, (2 + 8) * 15 = 150
    // twips. The height adds a and b once each.
    EXPECT_EQ(win.log.at(1), "width " + twips(static_cast<float>((2 + 2 * c.a) * 15))) << c.name;
    EXPECT_EQ(win.log.at(2), "height " + twips(static_cast<float>((1 + c.a + c.b) * 15))) << c.name;
  }
}

TEST(ShapeFormToPicture, DesignedWindowAndSkinSizeGiveTheDesignedOuterSize) {
  // As designed: outer 1000 x 768 pixels around a 992 x 741 client area; the skin is 1000 x 750.
  std::vector<std::string> rows(750, std::string(1000, '.'));
  rows[100][500] = '#';
  FakeWindow win(art::pictureFromArt(rows), 1000, 768, 992, 741);
  std::int32_t key = 1;
  ShapeFormToPicture(win, key);
  // The differences are 8 and 27 pixels, so a = 4 and b = 27 - 4 = 23. That makes the width (1000
  // + 8) * 15 = 15120 and the height (750 + 4 + 23) * 15 = 11655.
  const std::vector<std::string> expectedLog = {"scale pixels", "width " + twips(15120),
                                                "height " + twips(11655), "region"};
  EXPECT_EQ(win.log, expectedLog) << "width before height, then one region call";
  ASSERT_EQ(win.regions.size(), 1u);
  const std::vector<RegionRect> expected = {{4 + 500, 23 + 100, 4 + 501, 23 + 101}};
  EXPECT_EQ(win.regions[0], expected);
}

TEST(ShapeFormToPicture, KeyOneTakesTheBottomLeftPixelAndWritesItBack) {
  struct Case {
    const char* name;
    std::vector<std::string> art;
    std::int32_t keyIn, keyOut;
    std::vector<RegionRect> expected;  // undecorated: a = b = 0
  };
  // In the second case the transparent pixel stays in the region, since its black is not the slate
  // key. In the third, '#' and '.' side by side form one run: only the key separates runs, not a
  // change of colour.
  const Case cases[] = {
      {"transparent bottom-left: key black", {"#.#", ".##"}, 1, 0,
       {{1, 1, 3, 2}, {0, 0, 1, 1}, {2, 0, 3, 1}}},
      {"bottom-left in the drawing: its colour is cut everywhere", {"#.#", "##w"}, 1, art::keyOf(art::kSlate),
       {{2, 1, 3, 2}, {1, 0, 2, 1}}},
      {"an explicit key is not written back", {"#.w", "ww."}, art::keyOf(art::kWhite), art::keyOf(art::kWhite),
       {{2, 1, 3, 2}, {0, 0, 2, 1}}},
  };
  for (const Case& c : cases) {
    FakeWindow win(art::pictureFromArt(c.art), 3, 2, 3, 2);
    std::int32_t key = c.keyIn;
    ShapeFormToPicture(win, key);
    EXPECT_EQ(key, c.keyOut) << c.name;
    ASSERT_EQ(win.regions.size(), 1u) << c.name;
    EXPECT_EQ(win.regions[0], c.expected) << c.name;
  }
}

TEST(ShapeFormToPicture, AllKeyPictureGivesAnEmptyRegion) {
  FakeWindow win(art::pictureFromArt({"...", "..."}), 3, 2, 3, 2);
  std::int32_t key = 1;
  ShapeFormToPicture(win, key);
  // The region is still set once, with an empty list; skipping the call would leave the window
  // unshaped.
  ASSERT_EQ(win.regions.size(), 1u);
  EXPECT_TRUE(win.regions[0].empty());
}

TEST(ShapeFormToPicture, PictureWithoutPixelsFailsOnTheFirstReadAfterResizing) {
  const std::size_t live = surface::liveObjectCount();
  FakeWindow win(Picture(), 100, 60, 100, 60);
  std::int32_t key = 1;
  EXPECT_THROW(ShapeFormToPicture(win, key), IndexOutOfRangeError);
  const std::vector<std::string> expectedLog = {"scale pixels", "width " + twips(0), "height " + twips(0)};
  EXPECT_EQ(win.log, expectedLog);
  EXPECT_TRUE(win.regions.empty());
  // The throw comes before any write-back, so the caller's key keeps its value.
  EXPECT_EQ(key, 1);
  EXPECT_EQ(surface::liveObjectCount(), live);
}

TEST(ShapeFormToPicture, BufferWithASizeButNoPixelsFailsOnTheFirstRead) {
  // The DIB could not be made: the buffer reports the picture's size and has no memory.
  for (const std::int32_t keyIn : {1, 0xFFFFFF}) {
    FakeWindow win(art::pictureFromArt({"##", "#."}), 2, 2, 2, 2);
    std::int32_t key = keyIn;
    // Armed only after the picture is built, so the fault hits calls made while shaping, and
    // cleared before the next round builds its own picture.
    surface::testing::failCalls(surface::testing::Call::CreateDibSurface);
    EXPECT_THROW(ShapeFormToPicture(win, key), IndexOutOfRangeError) << "key " << keyIn;
    surface::testing::clearFailures();
    const std::vector<std::string> expectedLog = {"scale pixels", "width " + twips(30), "height " + twips(30)};
    EXPECT_EQ(win.log, expectedLog) << "resized to the reported size first";
    EXPECT_TRUE(win.regions.empty());
  }
}

TEST(ShapeFormToPicture, ReleasesTheTemporaryBuffer) {
  FakeWindow win(art::pictureFromArt({"#"}), 1, 1, 1, 1);
  // Counted after the window exists, so the picture it holds is in both counts and only leftovers
  // of the call would show.
  const std::size_t live = surface::liveObjectCount();
  std::int32_t key = 1;
  ShapeFormToPicture(win, key);
  EXPECT_EQ(surface::liveObjectCount(), live);
}

}  // namespace
}  // namespace vitrel
