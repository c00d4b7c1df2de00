#pragma once
// Screenshots of the whole screen, as the compositor shows it, saved as PNG and read back for
// pixel checks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app.h"

namespace e2e {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::string describe(const Rgb& c);
// Largest per-channel difference.
int distance(const Rgb& a, const Rgb& b);
// `c` as seen through a window of opacity `alpha` over the black root.
Rgb overBlack(const Rgb& c, int alpha);
// `c` as the session's screen shows a window of opacity `alpha` over the black root: see-through
// where a compositor applies the opacity, `c` itself where none does.
Rgb asShown(const Rgb& c, int alpha);

class Image {
 public:
  Image() = default;
  Image(int width, int height) : m_w(width), m_h(height), m_px(std::size_t(width) * height) {}
  // Reads a PNG (or anything gdk-pixbuf reads); nullopt when it can't. `alphaMask` receives, if
  // given, one flag per pixel: alpha of 128 or more.
  static std::optional<Image> load(const std::string& path, std::vector<bool>* alphaMask = nullptr);

  int width() const { return m_w; }
  int height() const { return m_h; }
  Rgb at(int x, int y) const { return m_px[std::size_t(y) * m_w + x]; }
  void set(int x, int y, Rgb c) { m_px[std::size_t(y) * m_w + x] = c; }
  Image crop(const Rect& r) const;  // clipped to the image
  // Share of the pixels of `r` within `tolerance` of `c`.
  double shareNear(const Rect& r, const Rgb& c, int tolerance) const;
  friend bool operator==(const Image&, const Image&) = default;

 private:
  int m_w = 0, m_h = 0;
  std::vector<Rgb> m_px;
};

// A screenshot of the root window saved as <shots dir>/<test name>-<label>.png via ImageMagick's
// import; the path is printed, and the image is returned for pixel checks.
struct Shot {
  std::string path;
  Image image;
};
// `announce`: print the path (polling loops print only the last one, on failure).
std::optional<Shot> screenshot(const std::string& label, bool announce = true);

}  // namespace e2e
