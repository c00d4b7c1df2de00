// The pictures as the program gets them: out of the embedded bundle, decoded by gdk-pixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resources/pointer.h"
#include "vitrel_resources.h"

namespace {

// Checks the program's pictures twice over: as bytes, against the files in the resources folder
// and for their GIF headers, and as decoded pixels. Pixels go from the bundle through gdk-pixbuf
// into a Picture with four channels whatever the source has, so the tests compare colours and
// transparency in one way. One table of names, sizes and kinds drives the general tests and also
// stands for the bundle's full contents. The skin's tests share a single decoded copy and pin the
// exact coordinates of logo, panel and corners.
const std::string kPrefix = "/org/vitrel/browser/";

struct Rgba {
  std::uint8_t r, g, b, a;
  bool clear() const { return a == 0; }
  // Matches solid pixels only: a transparent pixel never counts as a colour, whatever its red,
  // green and blue hold.
  bool is(std::uint8_t R, std::uint8_t G, std::uint8_t B) const { return a == 255 && r == R && g == G && b == B; }
};

struct Picture {
  int width = 0, height = 0;
  bool hasAlpha = false;
  std::vector<Rgba> pixels;
  // Pixels lie row by row with no padding, so (0, 749) in a picture 1000 wide is index 749000.
  // There is no range check; x and y must lie inside the picture.
  const Rgba& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Takes over the caller's reference and drops it once the pixels are copied, so the pixbuf must
// not be used after the call.
Picture fromPixbuf(GdkPixbuf* pixbuf) {
  Picture p;
  p.width = gdk_pixbuf_get_width(pixbuf);
  p.height = gdk_pixbuf_get_height(pixbuf);
  p.hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Rows are found by the stride, not by width times channels, because a row may end in
      // padding: 19 pixels of 3 bytes are 57 bytes, but the next row may begin at 60.
      const guchar* q = data + y * stride + x * channels;
      // A picture without alpha gets 255 here, so that is() works for the bitmaps too.
      p.pixels.push_back({q[0], q[1], q[2], static_cast<std::uint8_t>(channels == 4 ? q[3] : 255)});
    }
  g_object_unref(pixbuf);
  return p;
}

// A picture that can't be loaded is recorded as a failure without ending the test, and the caller
// gets one of 0 by 0 with no pixels.
Picture fromBundle(const std::string& name) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource((kPrefix + name).c_str(), &error);
  if (!pixbuf) {
    ADD_FAILURE() << name << ": " << (error ? error->message : "no picture");
    if (error) g_error_free(error);
    return {};
  }
  return fromPixbuf(pixbuf);
}

// Copies the data, since the GBytes is released before the return. Empty when the bundle has no
// such name.
std::vector<std::uint8_t> bundleBytes(const std::string& name) {
  GBytes* bytes = g_resources_lookup_data((kPrefix + name).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  std::vector<std::uint8_t> out(data, data + size);
  g_bytes_unref(bytes);
  return out;
}

std::vector<std::uint8_t> fileBytes(const std::string& name) {
  std::ifstream in(std::string(VITREL_RESOURCES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a GIF's header says about its colours: the global table and the transparent index.
struct GifHeader {
  int width = 0, height = 0;
  std::vector<std::array<std::uint8_t, 3>> table;
  int transparentIndex = -1;
};

GifHeader readGifHeader(const std::vector<std::uint8_t>& b) {
  GifHeader h;
  // The signature takes 6 bytes and the screen descriptor 7. Anything shorter or of another kind
  // leaves the defaults: no size, no table, index -1.
  if (b.size() < 13 || std::string(b.begin(), b.begin() + 6) != "GIF89a") return h;
  // Low byte first: a width of 1000 is stored as 0xE8 0x03, and 232 + 3 * 256 gives 1000.
  h.width = b[6] | (b[7] << 8);
  h.height = b[8] | (b[9] << 8);
  std::size_t pos = 13;
  if (b[10] & 0x80) {
    // The low three bits hold the table's size as a power of two less one: 7 gives 1 << 8 = 256
    // entries, which take 768 bytes and leave pos at 781.
    const std::size_t entries = std::size_t{1} << ((b[10] & 7) + 1);
    for (std::size_t i = 0; i < entries && pos + 3 <= b.size(); ++i, pos += 3) h.table.push_back({b[pos], b[pos + 1], b[pos + 2]});
  }
  while (pos < b.size() && b[pos] == 0x21) {  // extensions, up to the first image
    const std::uint8_t label = b[pos + 1];
    pos += 2;
    while (pos < b.size() && b[pos] != 0) {
      // The graphic control extension has one block of 4 bytes after its length: flags, two bytes
      // of delay, then the transparent index. That index counts only when the lowest flag bit is
      // set.
      if (label == 0xF9 && b[pos] == 4 && (b[pos + 1] & 1)) h.transparentIndex = b[pos + 4];
      // Steps over the length byte and the data it counts, so a block of 4 moves pos by 5.
      pos += b[pos] + 1u;
    }
    // Past the zero length that ends the extension's blocks.
    ++pos;
  }
  return h;
}

// ---------------------------------------------------------------------------------------------

struct Kind {
  const char* name;
  int width, height;
  bool hasAlpha;
};

// A picture added to the bundle or taken out of it needs the same change here, or
// BundleHoldsNothingElse fails.
const Kind kKinds[] = {
    {"skin.gif", 1000, 750, true}, {"image1.bmp", 19, 19, false}, {"image2.bmp", 19, 19, false},
    {"image3.bmp", 20, 20, false}, {"image4.bmp", 19, 19, false}, {"image5.bmp", 19, 19, false},
    {"image6.gif", 16, 16, true},  {"image7.bmp", 20, 20, false}, {"image8.bmp", 20, 20, false},
    {"hand.gif", 32, 32, true},    {"icon.gif", 32, 32, true}, {"logo-lit.png", 167, 24, true},
    {"find-box.png", 340, 31, true}, {"find-close.png", 14, 14, true},
    {"find-previous.bmp", 19, 19, false}, {"find-next.bmp", 19, 19, false},
};

class EmbeddedPicture : public testing::TestWithParam<Kind> {};

TEST_P(EmbeddedPicture, DecodesToItsSizeAndKind) {
  const Kind& k = GetParam();
  const Picture p = fromBundle(k.name);
  EXPECT_EQ(p.width, k.width);
  EXPECT_EQ(p.height, k.height);
  EXPECT_EQ(p.hasAlpha, k.hasAlpha);
}

TEST_P(EmbeddedPicture, BundleHoldsTheCommittedFile) {
  const std::vector<std::uint8_t> embedded = bundleBytes(GetParam().name);
  // Without this a name missing from both places would pass, as two empty vectors are equal.
  ASSERT_FALSE(embedded.empty());
  EXPECT_TRUE(embedded == fileBytes(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(All, EmbeddedPicture, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& i) {
                           std::string n = i.param.name;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "find-box.png" becomes "find_box_png".
                           std::replace(n.begin(), n.end(), '.', '_');
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST(EmbeddedPicture, BundleHoldsNothingElse) {
  char** names = g_resources_enumerate_children("/org/vitrel/browser", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  ASSERT_NE(names, nullptr);
  std::vector<std::string> listed;
  for (char** n = names; *n; ++n) listed.push_back(*n);
  g_strfreev(names);
  // The order in which GLib lists the children is not promised, so both lists are sorted before
  // they are compared.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected;
  for (const Kind& k : kKinds) expected.push_back(k.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

// ---------------------------------------------------------------------------------------------
// The skin: what the window's outline is made from.

class Skin : public testing::Test {
 protected:
  // Decoded once for the whole suite, as it has 750000 pixels. The tests share it, so none may
  // change it.
  static void SetUpTestSuite() { skin = new Picture(fromBundle("skin.gif")); }
  static void TearDownTestSuite() {
    delete skin;
    skin = nullptr;
  }
  static bool clear(int x, int y) { return skin->at(x, y).clear(); }
  // Horizontal runs of opaque pixels in row y, as the region builder makes rectangles of them.
  static int runs(int y) {
    // A run is counted at its left end: an opaque pixel in column 0 or with a transparent one
    // before it. Opaque columns 0 to 2 and 5 make 2 runs. Testing x == 0 first keeps clear() from
    // being asked about column -1.
    int n = 0;
    for (int x = 0; x < skin->width; ++x)
      if (!clear(x, y) && (x == 0 || clear(x - 1, y))) ++n;
    return n;
  }
  static Picture* skin;
};
Picture* Skin::skin = nullptr;

TEST_F(Skin, ColourTableHasTransparentWhiteAtTheEndAndUnusedBlackAndWhiteAtTheStart) {
  const GifHeader h = readGifHeader(bundleBytes("skin.gif"));
  EXPECT_EQ(h.width, 1000);
  EXPECT_EQ(h.height, 750);
  // Fatal, because the lines below index the table up to 255.
  ASSERT_EQ(h.table.size(), 256u);
  EXPECT_EQ(h.transparentIndex, 255);
  EXPECT_EQ(h.table[255], (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(h.table[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(h.table[1], (std::array<std::uint8_t, 3>{255, 255, 255}));
  // Only index 255 is transparent, so a pixel of entry 0 or 1 would show opaque black or white.
  long blackOrWhite = 0;
  for (const Rgba& p : skin->pixels) blackOrWhite += p.is(0, 0, 0) || p.is(255, 255, 255);
  EXPECT_EQ(blackOrWhite, 0);
}

TEST_F(Skin, CountsTransparentAndOpaquePixels) {
  long transparent = 0, opaque = 0;
  for (const Rgba& p : skin->pixels) {
    transparent += p.a == 0;
    opaque += p.a == 255;
  }
  // The two counts add up to 750000, the whole of 1000 by 750, so no pixel is partly transparent.
  EXPECT_EQ(transparent, 55819);
  EXPECT_EQ(opaque, 694181);
}

TEST_F(Skin, BorderIsTransparentAllRound) {
  int opaque = 0;
  for (int y = 0; y < 750; ++y)
    for (int x = 0; x < 1000; ++x)
      if ((y <= 8 || y >= 739 || x <= 7 || x >= 987) && !clear(x, y)) ++opaque;
  EXPECT_EQ(opaque, 0);
  EXPECT_TRUE(clear(0, 749));  // the key pixel
}

TEST_F(Skin, RowsMakeTheRegionsRectangles) {
  int total = 0, logo = 0, logoMost = 0, first = -1, last = -1, minX = 1000, maxX = -1;
  for (int y = 0; y < 750; ++y) {
    const int n = runs(y);
    total += n;
    if (n == 0) continue;
    if (first < 0) first = y;
    last = y;
    if (y <= 32) {
      logo += n;
      logoMost = std::max(logoMost, n);
    } else {
      // The corner cuts shorten a panel row but must not split it, so each makes a single
      // rectangle.
      EXPECT_EQ(n, 1) << "panel row " << y;
    }
    for (int x = 0; x < 1000; ++x)
      if (!clear(x, y)) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  }
  // 98 runs in the logo's rows and one in each of the 706 panel rows, 33 to 738. An empty panel
  // row, which the loop skips, would show up here.
  EXPECT_EQ(total, 804);
  EXPECT_EQ(first, 9);
  EXPECT_EQ(last, 738);
  EXPECT_EQ(minX, 8);
  EXPECT_EQ(maxX, 986);
  EXPECT_EQ(logo, 98);
  EXPECT_LE(logoMost, 9);
}

TEST_F(Skin, LogoStandsOnThePanelsTopEdge) {
  int minX = 1000, maxX = -1, minY = 750, maxY = -1;
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 1000; ++x)
      if (!clear(x, y)) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  // Columns 21 to 187 and rows 9 to 32 make 167 by 24, the size of logo-lit.png; the lit logo's
  // test uses (21, 9) as its offset.
  EXPECT_EQ(minX, 21);
  EXPECT_EQ(maxX, 187);
  EXPECT_EQ(minY, 9);
  EXPECT_EQ(maxY, 32);
}

TEST_F(Skin, CornerCutsFillExactlyTheirBoxes) {
  struct Box {
    int x0, x1, y0, y1;
  };
  // Both ends are inclusive, so the first box is 9 by 9. Only the bounds of the transparent pixels
  // are compared, not the shape of the cut within them.
  const Box corners[] = {{8, 16, 33, 41}, {977, 986, 33, 43}, {8, 19, 729, 738}, {975, 986, 728, 738}};
  for (const Box& c : corners) {
    // Search the panel's rectangle around the corner, well beyond the box.
    Box found{1000, -1, 750, -1};
    const int sx0 = c.x0 < 500 ? 8 : 950, sx1 = c.x0 < 500 ? 40 : 986;
    const int sy0 = c.y0 < 400 ? 33 : 700, sy1 = c.y0 < 400 ? 70 : 738;
    for (int y = sy0; y <= sy1; ++y)
      for (int x = sx0; x <= sx1; ++x)
        if (clear(x, y)) found = {std::min(found.x0, x), std::max(found.x1, x), std::min(found.y0, y), std::max(found.y1, y)};
    EXPECT_EQ(found.x0, c.x0);
    EXPECT_EQ(found.x1, c.x1);
    EXPECT_EQ(found.y0, c.y0);
    EXPECT_EQ(found.y1, c.y1);
  }
}

TEST_F(Skin, FourPocketsAreClosedInWhereTheLettersMeetThePanel) {
  // Transparent pixels that a 4-neighbour flood from the picture's edge cannot reach.
  const int w = skin->width, h = skin->height;
  // 0 is opaque or not yet reached, 1 is joined to the picture's edge, and 2 upwards are the
  // pockets.
  std::vector<int> label(static_cast<std::size_t>(w) * h, 0);
  std::vector<int> stack;
  auto fill = [&](int seed, int id) {
    int size = 0;
    stack.assign(1, seed);
    while (!stack.empty()) {
      const int k = stack.back();
      stack.pop_back();
      const int x = k % w, y = k / w;
      // Checked when a pixel is taken off the stack, so one pushed by several neighbours is still
      // counted once. An opaque or already labelled seed gives size 0.
      if (label[static_cast<std::size_t>(k)] || !clear(x, y)) continue;
      label[static_cast<std::size_t>(k)] = id;
      ++size;
      // The edge tests also stop k - 1 and k + 1 from wrapping into the neighbouring row.
      if (x > 0) stack.push_back(k - 1);
      if (x + 1 < w) stack.push_back(k + 1);
      if (y > 0) stack.push_back(k - w);
      if (y + 1 < h) stack.push_back(k + w);
    }
    return size;
  };
  // The outside must be labelled before the search below, which takes any transparent pixel still
  // at 0 for part of a pocket.
  for (int x = 0; x < w; ++x) fill(x, 1), fill((h - 1) * w + x, 1);
  for (int y = 0; y < h; ++y) fill(y * w, 1), fill(y * w + w - 1, 1);
  std::vector<int> pockets;
  int id = 2;
  for (int y = 27; y <= 32; ++y)
    for (int x = 32; x <= 82; ++x)
      if (clear(x, y) && label[static_cast<std::size_t>(y * w + x)] == 0) {
        const int size = fill(y * w + x, id);
        // Each pocket lies wholly inside the window.
        for (int k = 0; k < w * h; ++k)
          if (label[static_cast<std::size_t>(k)] == id) {
            // The fill itself is not held to the search window, so a pocket that ran out of it
            // would be caught here.
            EXPECT_TRUE(k % w >= 32 && k % w <= 82 && k / w >= 27 && k / w <= 32) << "pocket pixel " << k % w << "," << k / w;
          }
        pockets.push_back(size);
        ++id;
      }
  // Reverse iterators sort the largest first, so the order in which the pockets are found does not
  // matter.
  std::sort(pockets.rbegin(), pockets.rend());
  EXPECT_EQ(pockets, (std::vector<int>{27, 8, 4, 2}));
}

TEST_F(Skin, PanelGradientRunsFromLightToDarkBlue) {
  const int centre = (8 + 986) / 2;
  auto blue = [&](int y) {
    const Rgba& p = skin->at(centre, y);
    return p.a == 255 && p.b > p.r + 60;
  };
  // The scans stop at the panel's ends. With no blue at all, top would reach 738 and the rim's
  // width of 705 would fail below.
  int top = 33, bottom = 738;
  while (top < 738 && !blue(top)) ++top;
  while (bottom > 33 && !blue(bottom)) --bottom;
  EXPECT_TRUE(skin->at(centre, top).is(120, 120, 253)) << "top of the gradient at y " << top;
  EXPECT_TRUE(skin->at(centre, bottom).is(0, 0, 133)) << "bottom of the gradient at y " << bottom;
  // The rim lies outside the gradient, 6 to 8 pixels wide at the top and the bottom.
  EXPECT_GE(top - 33, 6);
  EXPECT_LE(top - 33, 8);
  EXPECT_GE(738 - bottom, 6);
  EXPECT_LE(738 - bottom, 8);
}

// The logo as it shows while clicks pass through: the logo's own pixels, no other, in colours
// that no pixel of the chrome logo has.
TEST_F(Skin, LitLogoCoversExactlyTheLogoInOtherColours) {
  const Picture lit = fromBundle("logo-lit.png");
  ASSERT_EQ(lit.width, 167);
  ASSERT_EQ(lit.height, 24);
  long differ = 0, warm = 0, solid = 0;
  for (int y = 0; y < lit.height; ++y)
    for (int x = 0; x < lit.width; ++x) {
      const Rgba& l = lit.at(x, y);
      const Rgba& s = skin->at(21 + x, 9 + y);
      // Counts a mismatch either way: a lit pixel outside the logo, or a logo pixel left unlit.
      if (l.clear() != s.clear()) ++differ;
      if (l.clear()) continue;
      ++solid;
      // Chrome is grey; the lit logo is clearly warmer than any grey.
      if (l.r >= l.g + 40 && l.g >= l.b + 20) ++warm;
    }
  EXPECT_EQ(differ, 0);
  // Every pixel that shows must be warm: (200, 150, 100) passes, while a grey such as (150, 150,
  // 150) has no distance between its channels and fails.
  EXPECT_EQ(warm, solid);
}

// ---------------------------------------------------------------------------------------------

TEST(HandPointer, HotSpotIsTheFingertip) {
  const Picture hand = fromBundle("hand.gif");
  ASSERT_EQ(hand.width, 32);
  const Rgba& hot = hand.at(kHandHotX, kHandHotY);
  EXPECT_TRUE(hot.is(0, 0, 0) || hot.is(255, 255, 255));
  // The hot spot can't be in row 0, since the row above it is read here.
  EXPECT_TRUE(hand.at(kHandHotX, kHandHotY - 1).clear());  // nothing above the tip
  int clearPixels = 0;
  for (const Rgba& p : hand.pixels) {
    EXPECT_TRUE(p.clear() || p.is(0, 0, 0) || p.is(255, 255, 255));
    clearPixels += p.clear();
  }
  EXPECT_GT(clearPixels, 0);
  EXPECT_LT(clearPixels, 32 * 32);
}

class SquareButton : public testing::TestWithParam<const char*> {};

TEST_P(SquareButton, CornersMatchTheDragBar) {
  const Picture p = fromBundle(GetParam());
  // Stops before the corners are read when the picture did not load and has no pixels.
  ASSERT_GT(p.width, 0);
  // The first pair names its type because the list's element type is deduced from it; the bare
  // braces after it follow.
  for (const auto& [x, y] : {std::pair{0, 0}, {p.width - 1, 0}, {0, p.height - 1}, {p.width - 1, p.height - 1}})
    EXPECT_TRUE(p.at(x, y).is(192, 192, 192)) << GetParam() << " corner " << x << "," << y;
}

// image6.gif is left out: its corners are transparent and have no colour to match, which
// ExitButton checks.
INSTANTIATE_TEST_SUITE_P(All, SquareButton,
                         testing::Values("image1.bmp", "image2.bmp", "image3.bmp", "image4.bmp", "image5.bmp",
                                         "image7.bmp", "image8.bmp"));

TEST(ExitButton, RoundButtonInATransparentSurround) {
  const Picture p = fromBundle("image6.gif");
  ASSERT_EQ(p.width, 16);
  EXPECT_TRUE(p.at(0, 0).clear());
  EXPECT_TRUE(p.at(15, 15).clear());
  EXPECT_FALSE(p.at(8, 8).clear());
  EXPECT_FALSE(p.at(8, 1).clear());  // the circle reaches close to the edge
}

TEST(WindowIcon, GifHasAFullColourTableAndPngMatchesIt) {
  const GifHeader h = readGifHeader(bundleBytes("icon.gif"));
  EXPECT_EQ(h.width, 32);
  EXPECT_EQ(h.table.size(), 256u);
  GError* error = nullptr;
  GdkPixbuf* png = gdk_pixbuf_new_from_file(VITREL_RESOURCES_DIR "/vitrel.png", &error);
  ASSERT_NE(png, nullptr) << (error ? error->message : "");
  const Picture desktop = fromPixbuf(png);
  const Picture window = fromBundle("icon.gif");
  EXPECT_EQ(desktop.width, 32);
  EXPECT_EQ(desktop.height, 32);
  EXPECT_TRUE(desktop.hasAlpha);
  // Same picture: where the PNG is solid the GIF shows nearly the same colour.
  int compared = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const Rgba &a = desktop.at(x, y), &b = window.at(x, y);
      // Pixels that are not fully opaque in the PNG are passed over, so its soft edges are not
      // held against the GIF.
      if (a.a != 255) continue;
      ++compared;
      EXPECT_FALSE(b.clear());
      // The limit is on the three differences together, so 8 in each channel just passes and 9 in
      // each, 27, does not.
      EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 24) << x << "," << y;
    }
  // Of 1024 pixels more than 700 must have been compared, or a nearly empty PNG would pass
  // unnoticed.
  EXPECT_GT(compared, 700);
}

}  // namespace
