#include "shots.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "process.h"
#include "x_session.h"

namespace e2e {

std::string describe(const Rgb& c) {
  return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
         ")";
}

int distance(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

Rgb overBlack(const Rgb& c, int alpha) {
  auto f = [&](int v) { return static_cast<int>(std::lround(v * alpha / 255.0)); };
  return {f(c.r), f(c.g), f(c.b)};
}

Rgb asShown(const Rgb& c, int alpha) {
  return XSession::get().composites() ? overBlack(c, alpha) : c;
}

std::optional<Image> Image::load(const std::string& path, std::vector<bool>* alphaMask) {
  GError* error = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pb == nullptr) {
    std::cerr << "[e2e] cannot read " << path << ": " << (error ? error->message : "?") << "\n";
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  const bool hasAlpha = gdk_pixbuf_get_has_alpha(pb) != FALSE;
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  Image img(w, h);
  if (alphaMask != nullptr) alphaMask->assign(std::size_t(w) * h, true);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const guchar* p = px + std::size_t(y) * stride + std::size_t(x) * n;
      img.set(x, y, {p[0], p[1], p[2]});
      if (alphaMask != nullptr && hasAlpha) (*alphaMask)[std::size_t(y) * w + x] = p[3] >= 128;
    }
  }
  g_object_unref(pb);
  return img;
}

Image Image::crop(const Rect& r) const {
  const int x0 = std::clamp(r.x, 0, m_w), y0 = std::clamp(r.y, 0, m_h);
  const int x1 = std::clamp(r.x + r.width, 0, m_w), y1 = std::clamp(r.y + r.height, 0, m_h);
  Image out(x1 - x0, y1 - y0);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) out.set(x - x0, y - y0, at(x, y));
  return out;
}

double Image::shareNear(const Rect& r, const Rgb& c, int tolerance) const {
  long total = 0, near = 0;
  for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, m_h); ++y)
    for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, m_w); ++x) {
      ++total;
      if (distance(at(x, y), c) <= tolerance) ++near;
    }
  return total == 0 ? 0.0 : static_cast<double>(near) / static_cast<double>(total);
}

std::optional<Shot> screenshot(const std::string& label, bool announce) {
  auto& x = XSession::get();
  std::string name = "shot";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  Shot shot;
  shot.path = x.shotsDir() + "/" + name + "-" + label + ".png";
  SpawnOptions o;
  o.argv = {"import", "-display", x.display(), "-window", "root", shot.path};
  o.env = x.xEnv();
  o.env.push_back("PATH=" + envOr("PATH", "/usr/bin:/bin"));
  o.env.push_back("HOME=" + x.tempDir() + "/home");
  o.stderrPath = x.tempDir() + "/import.err";
  Process p(o);
  const auto st = p.waitExit(std::chrono::seconds(20));
  if (!st || !st->success()) {
    std::cerr << "[e2e] import failed for " << shot.path << "\n";
    return std::nullopt;
  }
  auto img = Image::load(shot.path);
  if (!img) return std::nullopt;
  shot.image = std::move(*img);
  if (announce) std::cout << "[e2e] screenshot " << shot.path << std::endl;
  return shot;
}

}  // namespace e2e
