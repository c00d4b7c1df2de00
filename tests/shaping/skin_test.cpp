// The shipped skin, decoded by the real loader, and what the region scan makes of it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pixelbuffer/cdibsection.h"
#include "shell/picture_loader.h"
#include "shaping/modcomm.h"

namespace vitrel {
namespace {

// An undecorated window: outer size equals client size, so the frame offsets are 0.
class UndecoratedWindow : public ShapeWindow {
 public:
  // Outer and client sizes agree at 300 x 200 pixels, whatever the picture measures, and the
  // setters ignore the resize. Rectangles therefore come out in the picture's own coordinates.
  explicit UndecoratedWindow(Picture picture) : m_picture(std::move(picture)) {}
  void SetScaleModePixels() override {}
  float OuterWidthTwips() override { return 15.0f * 300; }
  float OuterHeightTwips() override { return 15.0f * 200; }
  float ClientWidthPixels() override { return 300; }
  float ClientHeightPixels() override { return 200; }
  float TwipsToPixelsX(float twips) override { return twips / 15.0f; }
  float TwipsToPixelsY(float twips) override { return twips / 15.0f; }
  float TwipsPerPixelX() override { return 15.0f; }
  float TwipsPerPixelY() override { return 15.0f; }
  void SetOuterWidthTwips(float) override {}
  void SetOuterHeightTwips(float) override {}
  const Picture& GetPicture() override { return m_picture; }
  void SetWindowRegion(std::vector<RegionRect> rects) override { regions.push_back(std::move(rects)); }

  std::vector<std::vector<RegionRect>> regions;

 private:
  Picture m_picture;
};

TEST(ShippedSkin, ShapesTheWindowToThePanelAndTheLogo) {
  const std::string path = VITREL_SKIN_PATH;
  ASSERT_TRUE(std::filesystem::exists(path)) << "the shipped skin is missing: " << path;

  std::string error;
  Picture skin = LoadPictureFromFile(path, &error);
  // The handle is checked and described before the picture is moved into the window below; after
  // that, skin must not be used for its pixels.
  ASSERT_NE(skin.Handle(), 0u) << error;
  surface::BitmapInfo info;
  ASSERT_TRUE(surface::describeBitmap(skin.Handle(), info));
  EXPECT_EQ(info.bmWidth, 1000);
  EXPECT_EQ(info.bmHeight, 750);

  UndecoratedWindow win(std::move(skin));
  std::int32_t key = 1;
  ShapeFormToPicture(win, key);
  EXPECT_EQ(key, 0) << "transparent pixels are painted black, and the bottom-left one is transparent";
  ASSERT_EQ(win.regions.size(), 1u);
  const std::vector<RegionRect>& rects = win.regions[0];

  // The totals fit together: rows 9 to 738 are 730 rows, each with at least one run. The 706 panel
  // rows from 33 on take one run each, which leaves 804 - 706 = 98 runs for the 24 rows above
  // them.
  EXPECT_EQ(rects.size(), 804u);
  std::map<std::int32_t, int> runsPerRow;
  std::int64_t pixels = 0;
  // Starting from the opposite extremes lets the first rectangle set all four bounds. With no
  // rectangles they would stay there and fail the checks below.
  std::int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
  for (const RegionRect& r : rects) {
    ++runsPerRow[r.top];
    // Width alone counts the pixels because each rectangle from the scan is one row high.
    pixels += r.right - r.left;
    left = std::min(left, r.left);
    right = std::max(right, r.right);
    top = std::min(top, r.top);
    bottom = std::max(bottom, r.bottom);
  }
  // This has to come before the panel loop, where operator[] would add an entry for a row without
  // runs and so change the size.
  EXPECT_EQ(runsPerRow.size(), 730u);
  EXPECT_EQ(pixels, 694181);
  EXPECT_EQ(top, 9);
  EXPECT_EQ(bottom, 739) << "last row 738";
  EXPECT_EQ(left, 8);
  EXPECT_EQ(right, 987) << "last column 986";
  for (std::int32_t y = 33; y <= 738; ++y) EXPECT_EQ(runsPerRow[y], 1) << "panel row " << y;
}

// A small picture written by gdk-pixbuf itself, so the test knows every pixel.
std::string writePng(const std::string& name, bool alpha) {
  // The arguments after alpha are 8 bits a channel, 2 pixels wide and 1 high. With a single row,
  // the second pixel simply follows n bytes after the first and no rowstride is needed.
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 2, 1);
  guchar* p = gdk_pixbuf_get_pixels(pb);
  const int n = alpha ? 4 : 3;
  // Values are red, green, blue, alpha. The second pixel has colour but alpha 0, so a loader that
  // merely dropped alpha would show 40, 50, 60 where black is expected. Without alpha only three
  // bytes are copied and the pixel counts as opaque.
  const guchar first[4] = {10, 20, 30, 255}, second[4] = {40, 50, 60, 0};
  std::copy(first, first + n, p);
  std::copy(second, second + n, p + n);
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  EXPECT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pb);
  return path;
}

TEST(PictureLoader, DecodesIntoScreenFormatWithTransparentBlack) {
  struct Case {
    const char* name;
    bool alpha;
    std::vector<std::uint8_t> expected;  // two pixels, blue, green, red, unused
  };
  // The byte order is reversed on the way: red 10, green 20, blue 30 is stored as 30, 20, 10 and a
  // zero fourth byte.
  const Case cases[] = {
      {"with alpha", true, {30, 20, 10, 0, 0, 0, 0, 0}},
      {"without alpha: opaque", false, {30, 20, 10, 0, 60, 50, 40, 0}},
  };
  for (const Case& c : cases) {
    const std::string path = writePng(std::string("vitrel-loader-") + (c.alpha ? "a" : "o") + ".png", c.alpha);
    std::string error;
    const Picture pic = LoadPictureFromFile(path, &error);
    // Removed before the assertions, because a failing ASSERT returns at once and would leave the
    // file behind.
    std::filesystem::remove(path);
    ASSERT_NE(pic.Handle(), 0u) << c.name << ": " << error;
    const std::uint8_t* bits = surface::screenBitmapBits(pic.Handle());
    EXPECT_EQ(std::vector<std::uint8_t>(bits, bits + 8), c.expected) << c.name;
  }
}

TEST(PictureLoader, FailureGivesNoPictureAndTheReason) {
  std::string error;
  EXPECT_EQ(LoadPictureFromFile("/nonexistent/vitrel/skin.gif", &error).Handle(), 0u);
  EXPECT_FALSE(error.empty());
  // Emptied so that the second failure has to supply its own reason.
  error.clear();
  EXPECT_EQ(LoadPictureFromResource("/vitrel/no-such-picture.gif", &error).Handle(), 0u);
  EXPECT_FALSE(error.empty());
}

// The bytes of a decoded picture, row by row, without the padding at the end of the rows.
std::vector<std::uint8_t> pixelsOf(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  // Holds for one byte a channel, as GdkPixbuf stores it. Copying just these bytes matters:
  // padding has no defined content, and the last row may end without it.
  const int rowBytes = width * gdk_pixbuf_get_n_channels(pixbuf);
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    const std::uint8_t* row = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
    bytes.insert(bytes.end(), row, row + rowBytes);
  }
  return bytes;
}

// Start-up decodes the program's pictures on a thread: each comes out as a decode of its own
// would, as often as it is asked for, and one that is not there still fails with the reason.
TEST(PictureLoader, PicturesDecodedAheadAreThePicturesThemselves) {
  const std::string folder = "/org/vitrel/browser/";
  // Nothing here waits for the thread, so the requests below may come before, during or after the
  // decoding of a picture and must give the same result each time.
  StartDecodingResources(folder.c_str());
  g_auto(GStrv) names =
      g_resources_enumerate_children(folder.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  ASSERT_NE(names, nullptr);
  int count = 0;
  for (char** name = names; *name != nullptr; ++name, ++count) {
    const std::string path = folder + *name;
    g_autoptr(GdkPixbuf) own = gdk_pixbuf_new_from_resource(path.c_str(), nullptr);
    ASSERT_NE(own, nullptr) << path;
    // The first result is released at the end of its pass, so the second request must not depend
    // on that caller's reference.
    for (int time = 1; time <= 2; ++time) {
      g_autoptr(GError) error = nullptr;
      g_autoptr(GdkPixbuf) decoded = DecodeResource(path.c_str(), &error);
      ASSERT_NE(decoded, nullptr) << path << " (" << time << "): " << error->message;
      EXPECT_EQ(gdk_pixbuf_get_width(decoded), gdk_pixbuf_get_width(own)) << path;
      EXPECT_EQ(gdk_pixbuf_get_has_alpha(decoded), gdk_pixbuf_get_has_alpha(own)) << path;
      // With width and alpha already equal, a different height would show here as a different
      // number of bytes.
      EXPECT_EQ(pixelsOf(decoded), pixelsOf(own)) << path << " (" << time << ")";
    }
  }
  // Guards against a nearly empty folder, for which the loop would pass without proving much.
  EXPECT_GT(count, 10);

  g_autoptr(GError) error = nullptr;
  EXPECT_EQ(DecodeResource((folder + "no-such-picture.gif").c_str(), &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error->message).find("no-such-picture.gif"), std::string::npos)
      << error->message;
}

}  // namespace
}  // namespace vitrel
