// The window on a desktop with larger text (the X resource Xft.dpi at 120 and 144, besides the
// ordinary 96): the controls keep their designed pixel sizes and their text still fits them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "harness/fixture.h"

namespace e2e {
namespace {

const Rgb kBar{192, 192, 192};

// The ink of text in `area`: its bounding box and how many pixels it has.
struct Ink {
  long count = 0;
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  std::string describe() const {
    return std::to_string(count) + " pixels in x " + std::to_string(left) + ".." +
           std::to_string(right) + ", y " + std::to_string(top) + ".." + std::to_string(bottom);
  }
};

template <class IsInk>
Ink inkIn(const Image& img, const Rect& area, IsInk isInk) {
  Ink ink;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) {
      if (!isInk(img.at(x, y))) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

class TextSizeTest : public AppTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // Xft.dpi is what a desktop's "larger text" setting ends up as on X; GTK reads it when no
    // settings daemon is running, as here.
    XSession::get().setResources("Xft.dpi:\t" + std::to_string(GetParam()) + "\n");
    AppTest::SetUp();
  }
  void TearDown() override {
    AppTest::TearDown();
    XSession::get().setResources("");
  }
};

TEST_P(TextSizeTest, ControlsKeepTheirSizesAndTheirTextFits) {
  ASSERT_TRUE(waitFadeDone()) << "opacity " << app().opacity();
  ASSERT_TRUE(clickControl(controls::Image8));  // opaque: the screen shows the window's own colours
  ASSERT_TRUE(waitOpacity(255));
  ASSERT_TRUE(input::moveTo(at(300, 66)));
  ASSERT_TRUE(input::click(1));
  // A capital and descenders: about the tallest a line of text gets.
  ASSERT_TRUE(input::type("Wgjpqy"));

  // The caption settles at "100 %" once the blank page has loaded.
  const Rect captionArea{677, 48, 736 - 677, 33};
  std::optional<Image> last, now;
  std::optional<Shot> s;
  ASSERT_TRUE(waitUntil(
      [&] {
        s = shot("dpi" + std::to_string(GetParam()), false);
        if (!s) return false;
        const Image img = windowImage(*s);
        if (img.shareNear(controls::WB, {255, 255, 255}, 3) < 0.95) return false;
        now = img.crop(captionArea);
        const bool same = last && *last == *now;
        last = now;
        return same;
      },
      std::chrono::seconds(10), milliseconds(100)))
      << "the page or the caption did not settle";
  std::cout << "[e2e] screenshot " << s->path << std::endl;
  const Image img = windowImage(*s);

  // The address box is still 21 pixels high at its place: the bar shows right above and below.
  const Rect box = controls::txtURL;
  long grown = 0, missing = 0;
  for (int x = box.x + 8; x < box.x + box.width - 20; x += 4) {
    grown += distance(img.at(x, box.y - 1), kBar) > 3;
    grown += distance(img.at(x, box.y + box.height), kBar) > 3;
    missing += distance(img.at(x, box.y), kBar) <= 3;
    missing += distance(img.at(x, box.y + box.height - 1), kBar) <= 3;
  }
  EXPECT_EQ(grown, 0) << "the address box reaches past its 21 pixels; " << s->path;
  EXPECT_EQ(missing, 0) << "the address box is shorter than its 21 pixels; " << s->path;

  // The typed text shows whole inside the box's frame: a clear row of the box's own background
  // above and below it, so nothing of it meets the edge where the entry would clip.
  const Rect inner{box.x + 2, box.y + 1, box.width - 24, box.height - 2};
  const Ink text = inkIn(img, inner, [](const Rgb& c) { return std::max({c.r, c.g, c.b}) < 110; });
  std::cout << "[e2e] dpi " << GetParam() << ": text " << text.describe() << std::endl;
  EXPECT_GT(text.count, 40) << "no text in the address box; " << s->path;
  EXPECT_GE(text.bottom - text.top + 1, 12) << "the text is squeezed: " << text.describe();
  EXPECT_GT(text.top, inner.y) << "the text meets the top of the box: " << text.describe();
  EXPECT_LT(text.bottom, inner.y + inner.height - 1)
      << "the text meets the bottom of the box: " << text.describe();

  // The caption stays on the bar, between GO and the back button with a clear column to spare
  // (the check of the pictures below finds it over the buttons themselves).
  const Ink caption = inkIn(img, captionArea, [](const Rgb& c) {
    const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    return hi < 150 && hi - lo < 16;  // the caption's dark grey and its smoothed edges
  });
  std::cout << "[e2e] dpi " << GetParam() << ": caption " << caption.describe() << std::endl;
  EXPECT_GT(caption.count, 30) << "no caption; " << s->path;
  EXPECT_GT(caption.left, captionArea.x) << "the caption reaches over GO: " << caption.describe();
  EXPECT_LT(caption.right, controls::Image1.x - 1)
      << "the caption reaches over the back button: " << caption.describe();
  EXPECT_GE(caption.top, 49) << caption.describe();
  EXPECT_LE(caption.bottom, 79) << "the caption reaches past the bar: " << caption.describe();

  // Every picture button shows its whole picture at its designed size.
  for (const auto& button : controls::kPictureButtons) {
    std::vector<bool> solid;
    const auto picture = resource(button.picture, &solid);
    ASSERT_TRUE(picture) << button.picture;
    const long off = pictureMismatch(img, button.place, 1, *picture, solid, 255);
    EXPECT_EQ(off, 0) << button.picture << " is covered or changed in " << off << " pixels";
  }
}

INSTANTIATE_TEST_SUITE_P(Dpi, TextSizeTest, ::testing::Values(96, 120, 144),
                         [](const auto& p) { return "dpi" + std::to_string(p.param); });

}  // namespace
}  // namespace e2e
