// vitrel-art: draws the program's pictures and writes them into the directory given on the
// command line. The output depends on nothing but this code, so running it again gives the same
// bytes; resources/ holds the committed copy and a test compares the two.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bmp.h"
#include "buttons.h"
#include "find_box.h"
#include "gif.h"
#include "icon.h"
#include "paint.h"
#include "png.h"
#include "pointer.h"
#include "skin.h"

namespace {

using namespace art;

// Replaces any file already at `path`; binary mode keeps the bytes untranslated on every platform.
// A failure throws, which ends the whole run through the handler in main, unlike a failed check().
void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the single test after it covers a failed open, a
  // failed write and a failed flush. Tested before the close, a disk that fills up at the last
  // flush would go unnoticed.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  std::cout << "wrote " << path.filename().string() << " (" << bytes.size() << " bytes)\n";
}

// Prints the result and folds it into `all`, which stays false once any check has failed. It
// doesn't throw, so the remaining pictures are still written and reported.
void check(bool ok, const std::string& what, bool& all) {
  std::cout << (ok ? "  ok    " : "  FAIL  ") << what << '\n';
  all = all && ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 for a failed check or an exception, 0 when every check
  // passed.
  if (argc != 2) {
    std::cerr << "usage: vitrel-art OUTPUT-DIRECTORY\n";
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    // Makes missing parent directories too; a directory that already exists is no error.
    std::filesystem::create_directories(dir);
    bool all = true;

    // The skin is checked on what a decoder reads back from the file, not on the drawing.
    const std::vector<std::uint8_t> skinGif = encodeGif(skin::drawSkin(skin::defaultDesign()));
    write(dir / "skin.gif", skinGif);
    std::cout << "skin.gif:\n";
    // Decoded from the bytes in memory that write() was given; the disk isn't read again.
    const IndexedImage skinBack = decodeGif(skinGif);
    // verifySkin stands left of `&&` so that it runs, and prints its lines, whatever `all` holds.
    all = skin::verifySkin(skin::measureSkin(skinBack), std::cout) && all;

    // Drawn from the decoded skin, so that the lit logo covers exactly the logo's pixels.
    const RgbaImage lit = skin::drawLitLogo(skinBack);
    write(dir / "logo-lit.png", encodePng(lit));
    // Elements 2 and 3 of kLogoBox are its width and height, so the picture must be 167 x 24.
    check(lit.width == skin::kLogoBox[2] && lit.height == skin::kLogoBox[3],
          "logo-lit.png: the logo's box, " + std::to_string(lit.width) + " x " + std::to_string(lit.height), all);

    using buttons::Direction;
    // Every picture in the table is drawn while the array is initialised, before the first is
    // written. `size` is the expected side, held against the drawn picture in the loop.
    const struct {
      const char* name;
      RgbImage picture;
      int size;
    } squares[] = {
        {"image8.bmp", buttons::arrowSquare(Direction::Up), 20},   {"image7.bmp", buttons::arrowSquare(Direction::Down), 20},
        {"image3.bmp", buttons::arrowSquare(Direction::Right), 20}, {"image2.bmp", buttons::arrowRound(Direction::Right), 19},
        {"image1.bmp", buttons::arrowRound(Direction::Left), 19},   {"image5.bmp", buttons::reloadPage(), 19},
        {"image4.bmp", buttons::stopPage(), 19},
    };
    for (const auto& s : squares) {
      write(dir / s.name, encodeBmp24(s.picture));
      check(s.picture.width == s.size && s.picture.height == s.size,
            std::string(s.name) + ": " + std::to_string(s.size) + " x " + std::to_string(s.size) + ", 24 bits", all);
    }

    const IndexedImage exit = toIndexed(buttons::exitButton(), buttons::kBarGrey, true);
    const std::vector<std::uint8_t> exitGif = encodeGif(exit);
    write(dir / "image6.gif", exitGif);
    const IndexedImage exitBack = decodeGif(exitGif);
    // The size comes first: `&&` stops there on a mismatch, so pixel (8, 8) is read only from a
    // picture known to hold it. The corner must be transparent and the middle must not be.
    check(exitBack.width == 16 && exitBack.height == 16 && exitBack.transparentIndex >= 0 &&
              exitBack.at(0, 0) == exitBack.transparentIndex && exitBack.at(8, 8) != exitBack.transparentIndex,
          "image6.gif: 16 x 16, transparent surround", all);

    const std::vector<std::uint8_t> handGif = encodeGif(pointer::hand());
    write(dir / "hand.gif", handGif);
    const IndexedImage handBack = decodeGif(handGif);
    const int hot = handBack.at(pointer::kHotX, pointer::kHotY);
    // `hot` is a palette index, so the colour is looked up through the palette. The fingertip must
    // be pure black or pure white, with a transparent pixel directly above it. The label's (13, 4)
    // is plain text and has to be changed along with kHotX and kHotY.
    check(handBack.width == 32 && handBack.height == 32 && hot != handBack.transparentIndex &&
              (handBack.palette[static_cast<std::size_t>(hot)] == Rgb{0, 0, 0} ||
               handBack.palette[static_cast<std::size_t>(hot)] == Rgb{255, 255, 255}) &&
              handBack.at(pointer::kHotX, pointer::kHotY - 1) == handBack.transparentIndex,
          "hand.gif: 32 x 32, fingertip at the hot spot (13, 4)", all);

    // The variable may share the namespace's name: a name before `::` is looked up only among
    // namespaces and types, so `icon::` below still means the namespace.
    const RgbaImage icon = icon::draw();
    const IndexedImage iconIndexed = toIndexed(icon, Rgb{96, 96, 96}, true, 256);
    write(dir / "icon.gif", encodeGif(iconIndexed));
    write(dir / "vitrel.png", encodePng(icon));
    check(iconIndexed.width == 32 && iconIndexed.palette.size() == 256, "icon.gif: 32 x 32 in 256 colours; vitrel.png: 32 x 32", all);

    // The desktop's icon theme: vitrel.png is its 32 px member.
    for (const int size : icon::kThemeSizes) {
      // Without this skip the size already written as vitrel.png would come out a second time
      // under a numbered name.
      if (size == icon::kSize) continue;
      const RgbaImage themed = icon::draw(size);
      const std::string name = "vitrel-" + std::to_string(size) + ".png";
      write(dir / name, encodePng(themed));
      // Drawn to the edge of the square, see-through only outside the rounded corners.
      const int mid = size / 2, rim = size / 16 + 1;
      check(themed.width == size && themed.height == size && themed.at(0, 0).a == 0 &&
                themed.at(mid, rim).a == 255 && themed.at(rim, mid).a == 255 && themed.at(mid, mid).a == 255,
            name + ": " + std::to_string(size) + " x " + std::to_string(size) + ", opaque but for the corners", all);
    }

    // The find box: its panel and cross keep their see-through surround; its arrows are opaque
    // on the panel's grey, like the bar's buttons.
    const RgbaImage findPanel = find_box::panel();
    write(dir / "find-box.png", encodePng(findPanel));
    // Of the corners only the left two are probed: opaque at the top, transparent at the bottom.
    check(findPanel.width == find_box::kPanelWidth && findPanel.height == find_box::kPanelHeight &&
              findPanel.at(0, findPanel.height - 1).a == 0 && findPanel.at(0, 0).a == 255 &&
              findPanel.at(findPanel.width / 2, findPanel.height / 2).a == 255,
          "find-box.png: " + std::to_string(find_box::kPanelWidth) + " x " + std::to_string(find_box::kPanelHeight) +
              ", flat on top, rounded below",
          all);
    const RgbaImage findCross = find_box::cross();
    write(dir / "find-close.png", encodePng(findCross));
    check(findCross.width == find_box::kCrossSize && findCross.at(0, 0).a == 0 &&
              findCross.at(find_box::kCrossSize / 2, find_box::kCrossSize / 2).a == 255,
          "find-close.png: a cross on a see-through square", all);
    // std::pair deduces `const char*` for both names; as arrays, literals of different lengths
    // would give two types, and the braced list needs one.
    for (const auto& [name, picture] : {std::pair{"find-previous.bmp", buttons::arrowRound(Direction::Up)},
                                        std::pair{"find-next.bmp", buttons::arrowRound(Direction::Down)}}) {
      write(dir / name, encodeBmp24(picture));
      check(picture.width == 19 && picture.height == 19, std::string(name) + ": 19 x 19, 24 bits", all);
    }

    // Reached with every file already written, so a failed check leaves the pictures in place for
    // inspection and shows only in the output and the exit code.
    if (!all) {
      std::cerr << "vitrel-art: the pictures do not meet their contract (see FAIL above)\n";
      return 1;
    }
    std::cout << "all pictures check out\n";
    return 0;
  } catch (const std::exception& e) {
    // An exception stops the run where it happened: files written earlier stay, later ones are not
    // made.
    std::cerr << "vitrel-art: " << e.what() << '\n';
    return 1;
  }
}
