// Find in page in the real program at GDK_SCALE 1, 2 and 3: the box over the page area's top
// edge, drawn from its pictures pixel for pixel, the matches far below the first screen
// scrolled into view one after another with Enter, F3, Shift+F3, Ctrl+G and Ctrl+Shift+G, round
// the ends; "not found" in red; Escape and a new page closing the box, the focus back where it
// was. The count's words are read by a screen reader in tests/desktop.
#include <gtest/gtest.h>

#include <iostream>

#include "harness/fixture.h"
#include "harness/http_server.h"

namespace e2e {
namespace {

const Rgb kFirstScreen{128, 128, 128};
const Rgb kOne{200, 40, 40};
const Rgb kTwo{40, 160, 60};
const Rgb kThree{40, 40, 200};
const Rgb kPanelGrey{192, 192, 192};
const Rgb kNotFoundRed{178, 20, 16};

// The box, in the window's logical pixels: at the right of the page area's top edge.
constexpr int kBoxWidth = 340, kBoxHeight = 31;
constexpr Rect kBox{controls::WB.x + controls::WB.width - 16 - kBoxWidth, controls::WB.y,
                    kBoxWidth, kBoxHeight};

// A first screen with nothing to find, then one match in each of three tall sections, each
// section a colour of its own, the last match in capitals.
std::string longPage() {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Long</title></head>"
      "<body style=\"margin:0;font:20px sans-serif;color:#ffffff\">"
      "<div style=\"height:3000px;background:" + css(kFirstScreen) + "\">nothing here</div>";
  const struct {
    Rgb colour;
    const char* text;
  } sections[] = {{kOne, "a needle once"}, {kTwo, "Needle twice"}, {kThree, "NEEDLE thrice"}};
  for (const auto& s : sections) {
    html += "<div style=\"height:3000px;box-sizing:border-box;padding-top:1400px;background:" +
            css(s.colour) + "\">" + s.text + "</div>";
  }
  return html + "</body></html>";
}

class FindInPageTest : public AppTest, public ::testing::WithParamInterface<int> {
 protected:
  std::vector<std::string> appEnv() const override {
    return {"GDK_SCALE=" + std::to_string(GetParam())};
  }
  void SetUp() override {
    m_server.route("/long", pages::fixed(longPage()));
    m_server.route("/b", pages::fixed(pages::coloured("Page B", css(kTwo), "B")));
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFadeDone()) << "opacity " << app().opacity();
    // Opaque, so the screen shows the window's own colours.
    ASSERT_TRUE(clickLogical(controls::Image8));
    ASSERT_TRUE(waitOpacity(255)) << "opacity " << app().opacity();
  }
  void TearDown() override {
    if (HasFailure()) std::cout << "[e2e] server log: " << m_server.describeLog() << std::endl;
    AppTest::TearDown();
  }

  int s() const { return GetParam(); }
  // A rectangle in the window's logical pixels, on the screen.
  Rect onScreen(const Rect& r) const {
    const Point p = at(r.x * s(), r.y * s());
    return {p.x, p.y, r.width * s(), r.height * s()};
  }
  bool clickLogical(const Rect& r) { return clickControl(r, s()); }
  void goTo(const std::string& address) {
    ASSERT_TRUE(input::moveTo(at(300 * s(), 66 * s())));
    ASSERT_TRUE(input::click(1));
    ASSERT_TRUE(input::key("ctrl+a"));
    ASSERT_TRUE(input::type(address));
    ASSERT_TRUE(input::key("Return"));
  }

  // Polls screenshots until `check` holds for one; the last one's path goes into the output.
  template <class F>
  bool waitForShot(const std::string& label, F&& check,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::optional<Shot> last;
    const bool ok = waitUntil(
        [&] {
          last = shot(label, false);
          return last && check(last->image);
        },
        limit, std::chrono::milliseconds(100));
    if (last) std::cout << "[e2e] screenshot " << last->path << (ok ? "" : " (not as waited for)") << std::endl;
    return ok;
  }
  // The middle of the page area shows `colour`, the part of the page scrolled into view; with
  // `match`, a match is highlighted on it (the engine lays a darker shade behind it).
  bool waitForSection(const Rgb& colour, const std::string& label, bool match = true) {
    return waitForShot(label, [&](const Image& i) {
      return i.shareNear(onScreen(kMiddleOfThePage), colour, 6) > 0.9 &&
             (!match || darkerPixels(i, colour) > 200 * s() * s());
    });
  }
  // Pixels of the page area darker than `colour`: the white text and its edges are lighter, so
  // only a highlight makes them.
  int darkerPixels(const Image& i, const Rgb& colour) const {
    const Rect r = onScreen(controls::WB);
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) {
        const Rgb p = i.at(x, y);
        if (p.r <= colour.r + 2 && p.g <= colour.g + 2 && p.b <= colour.b + 2 &&
            (colour.r - p.r) + (colour.g - p.g) + (colour.b - p.b) > 15)
          ++n;
      }
    return n;
  }
  // The box's top rows, which no control of it covers, in the panel's grey; or, with the box
  // gone, in whatever the page shows there.
  static Rect topStrip() { return {kBox.x + 8, kBox.y, kBox.width - 16, 2}; }
  bool boxShown(const Image& i) const { return i.shareNear(onScreen(topStrip()), kPanelGrey, 2) > 0.95; }

  int redPixelsInTheBox(const Image& i) const {
    const Rect r = onScreen(kBox);
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x)
        if (distance(i.at(x, y), kNotFoundRed) <= 40) ++n;
    return n;
  }

  HttpServer m_server;
};

TEST_P(FindInPageTest, FindsMatchesFarBelowAndClosesOnEscapeAndOnANewPage) {
  goTo(m_server.url("/long"));
  ASSERT_TRUE(waitForSection(kFirstScreen, "first-screen", false));

  ASSERT_TRUE(input::key("ctrl+f"));
  std::optional<Image> opened;
  ASSERT_TRUE(waitForShot("box-open", [&](const Image& i) {
    opened = i;
    return boxShown(i);
  })) << "no find box over the page's top edge";

  // Drawn from its picture pixel for pixel: the bottom rim's rows and the see-through corner.
  const auto panel = resource("find-box.png");
  ASSERT_TRUE(panel);
  const Rect box = onScreen(kBox);
  for (const int y : {kBoxHeight - 1, kBoxHeight - 2, kBoxHeight - 3}) {
    const Rgb want = panel->at(kBoxWidth / 2, y);
    for (int dy = 0; dy < s(); ++dy)
      for (int dx = 0; dx < s(); ++dx)
        EXPECT_EQ(opened->at(box.x + kBoxWidth / 2 * s() + dx, box.y + y * s() + dy), want)
            << "rim row " << y << ", device pixel " << dx << "," << dy;
  }
  EXPECT_EQ(opened->at(box.x, box.y + box.height - 1), kFirstScreen) << "the corner is not see-through";

  // Typed into the box, which has the keyboard: the first match, far below, comes into view.
  ASSERT_TRUE(input::type("needle"));
  EXPECT_TRUE(waitForSection(kOne, "first-match"));
  const struct {
    const char* key;
    Rgb shows;
  } steps[] = {
      {"Return", kTwo},      {"F3", kThree},          {"F3", kOne},  // round the end
      {"shift+F3", kThree},  {"ctrl+shift+g", kTwo},  {"ctrl+g", kThree},
  };
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    ASSERT_TRUE(input::key(step.key));
    EXPECT_TRUE(waitForSection(step.shows, "step-" + std::to_string(++n)));
  }

  // A text the page doesn't hold: "not found", in red, where there was no red before.
  EXPECT_EQ(redPixelsInTheBox(*opened), 0);
  ASSERT_TRUE(input::type("zz"));
  EXPECT_TRUE(waitForShot("not-found", [&](const Image& i) { return redPixelsInTheBox(i) > 20; }))
      << "no red count in the box";

  // Found again (the box's text replaced), then Escape closes the box and takes the highlight
  // away, and the keyboard is back in the address box, where it was.
  ASSERT_TRUE(input::key("ctrl+a"));
  ASSERT_TRUE(input::type("needle"));
  EXPECT_TRUE(waitForSection(kOne, "found-again"));
  ASSERT_TRUE(input::key("Escape"));
  EXPECT_TRUE(waitForShot("closed", [&](const Image& i) {
    // (The page area's corner pixel is the rim's shade.)
    return !boxShown(i) && darkerPixels(i, kOne) < 10 * s() * s() &&
           i.shareNear(onScreen(kMiddleOfThePage), kOne, 6) > 0.9;
  })) << "the box or the highlight stayed";
  ASSERT_TRUE(input::key("ctrl+a"));
  ASSERT_TRUE(input::type(m_server.url("/b")));
  ASSERT_TRUE(input::key("Return"));
  EXPECT_TRUE(m_server.waitForRequests("/b", 1, std::chrono::seconds(15)))
      << "what was typed after Escape reached no address box";
  ASSERT_TRUE(waitForSection(kTwo, "page-b", false));

  // Open again, then a new page (reload, by its button, which takes no focus) closes it.
  ASSERT_TRUE(input::key("ctrl+f"));
  ASSERT_TRUE(waitForShot("open-again", [&](const Image& i) { return boxShown(i); }));
  ASSERT_TRUE(clickLogical(controls::Image5));
  ASSERT_TRUE(m_server.waitForRequests("/b", 2, std::chrono::seconds(15)));
  EXPECT_TRUE(waitForShot("closed-by-new-page", [&](const Image& i) { return !boxShown(i); }))
      << "the box stayed over the new page";
}

INSTANTIATE_TEST_SUITE_P(Scales, FindInPageTest, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "Scale" + std::to_string(p.param);
                         });

}  // namespace
}  // namespace e2e
