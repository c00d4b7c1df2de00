// The skin picture: a blue panel with a bevelled grey rim and a chrome word logo standing on its
// top edge, whole above the rim on a strip of its dark backing, cut out of a transparent
// surround. The window takes its outline from this picture, so
// its pixel counts are part of the program's contract and are checked by `verifySkin`.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "image.h"

namespace art::skin {

inline constexpr int kWidth = 1000;
inline constexpr int kHeight = 750;
inline constexpr int kTransparentIndex = 255;

// Geometry of the word logo, in pixels of the picture (x to the right, y down). The letters are
// solid shapes (the chrome faces); a dark backing of width `backing` runs around them and joins
// neighbours that stand closer than twice that width.
struct LogoParams {
  double backing = 2.5;
  double capTop = 11.5;     // top of V, l and the i's dot
  double xTop = 15.875;     // top of i, r, e and the t's bar
  double base = 33.0;       // the panel's top edge
  double feet = 31.25;      // where the letters end, clear of the rim, so that they read whole
  double stem = 8.875;      // width of the upright strokes
  double bar = 5.625;       // height of the horizontal strokes
  double eBar = 3.1875;     // the e's strokes are thinner to keep its counters open
  double round = 4.0;       // outer corner radius of the squared letters
  double innerRound = 2.0;

  double vLeft = 23.5;
  double vWidth = 33.75;
  double vArm = 13.25;      // horizontal thickness of each arm at the top
  double vFoot = 8.0;
  double vNotch = 23.125;   // lowest point of the notch between the arms

  double tailEnd = 3.3125;  // where the V's sweep comes down onto the rim, past the t's stem
  double tailRoot = 23.0;   // height of the sweep's upper edge where it leaves the V
  double tailLift = 3.0;    // how far its underside stays clear of the rim
  double toeReach = 1.0;    // how far the toe leans out to the right where it meets the rim

  // Room between the letters' faces; the backing closes gaps under twice its width.
  double gapVi = 6.5, gapIt = 2.3125, gapTr = 5.75, gapRe = 5.75, gapEl = 3.0;
  double tSpurLeft = 2.5, tSpurRight = 3.375;
  double tRise = 0.5;       // the t's stem starts this far below the cap line
  double dotHeight = 3.375;
  double rWidth = 27.25;
  double right = 185.5;     // right edge of the l; the e takes the room left between r and l
  double eFootRound = 1.0;
  // Openings in the backing beneath the sweep, from the V towards the toe: the widths of their
  // rows, the lowest row first.
  std::vector<std::vector<int>> slots = {{10, 9, 8}, {4, 4}, {2, 2}, {2}};
};

// Each corner of the panel is cut by one run of pixels a row, given as the widths of the cut
// rows counted from the panel's outer edge row inward.
struct CornerCuts {
  std::vector<int> topLeft, topRight, bottomLeft, bottomRight;
};

struct SkinDesign {
  LogoParams logo;
  CornerCuts corners;
};

SkinDesign defaultDesign();

// true where the picture is opaque.
std::vector<std::uint8_t> drawMask(const SkinDesign& design);
// The finished picture, with the palette laid out as verifySkin expects.
IndexedImage drawSkin(const SkinDesign& design);

struct Pocket {
  int size = 0;
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool touchesPanel = false;
};

// What the region builder and the picture's users rely on, measured on a decoded picture.
struct SkinReport {
  int width = 0, height = 0;
  std::size_t paletteSize = 0;
  int transparentIndex = -1;
  Rgb transparentColour;
  bool paletteEndsUsed = false;  // entry 0 or 1 used by a pixel
  bool pureBlackOrWhite = false;  // an opaque pixel is (0,0,0) or (255,255,255)
  long transparent = 0, opaque = 0;
  int rectangles = 0, firstRow = -1, lastRow = -1, minX = -1, maxX = -1;
  int logoRuns = 0, logoMaxRuns = 0;
  bool panelRowsSingle = false;
  bool borderClear = false;
  int logoMinX = -1, logoMaxX = -1, logoMinY = -1, logoMaxY = -1;
  std::array<bool, 4> cornerBoxesExact{};
  std::vector<Pocket> enclosed;  // transparent components not reachable from the border
  bool closedDiagonally = false;  // a flood that also steps diagonally reaches no more pixels
  Rgb gradientTop, gradientBottom;
};

// The box of the word logo in the picture (x, y, width, height).
inline constexpr int kLogoBox[4] = {21, 9, 167, 24};

// The logo as the window shows it while clicks pass through it to the windows below: the same
// pixels as in `skin`, in glowing amber instead of chrome, and see-through around them.
RgbaImage drawLitLogo(const IndexedImage& skin);

SkinReport measureSkin(const IndexedImage& image);
// Writes one line per property and returns false when any differs from the contract.
bool verifySkin(const SkinReport& report, std::ostream& out);

}  // namespace art::skin
