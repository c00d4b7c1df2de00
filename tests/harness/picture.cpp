/*
 * Loads image files into RGB grids and compares grids or shape rectangles with what a screen
 * should show. Transparency travels apart from the colours, as a flag vector indexed y * width + x
 * that Image::load fills and the two comparisons read. Both comparisons walk device pixels and
 * divide by the scale to find the source pixel: at scale 3, device columns 3 to 5 all read source
 * column 1.
 */
#include "picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#ifndef VITREL_RESOURCES_DIR
#define VITREL_RESOURCES_DIR "resources"
#endif

namespace e2e {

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
  // Stays all true for a picture without alpha, whose pixels have no fourth byte to read.
  if (alphaMask != nullptr) alphaMask->assign(std::size_t(w) * h, true);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows can be padded at the end, so the row offset comes from the stride and not from w * n.
      const guchar* p = px + std::size_t(y) * stride + std::size_t(x) * n;
      img.set(x, y, {p[0], p[1], p[2]});
      if (alphaMask != nullptr && hasAlpha) (*alphaMask)[std::size_t(y) * w + x] = p[3] >= 128;
    }
  }
  g_object_unref(pb);
  return img;
}

Image Image::crop(const Rect& r) const {
  // Both corners are clamped, so a rectangle wholly outside gives an empty image: in a width of
  // 100, x 120 with width 10 clamps to 100 and 100.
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
  // An area with no pixel on the image has share 0 instead of dividing by zero.
  return total == 0 ? 0.0 : static_cast<double>(near) / static_cast<double>(total);
}

std::optional<Image> resource(const std::string& name, std::vector<bool>* opaque) {
  return Image::load(std::string(VITREL_RESOURCES_DIR) + "/" + name, opaque);
}

long pictureMismatch(const Image& screen, const Rect& place, int scale, const Image& picture,
                     const std::vector<bool>& solid, int alpha) {
  if (picture.width() != place.width) return -1;
  long off = 0;
  for (int y = 0; y < place.height * scale; ++y)
    for (int x = 0; x < place.width * scale; ++x) {
      if (!solid[std::size_t(y / scale) * picture.width() + x / scale]) continue;
      const Rgb want = overBlack(picture.at(x / scale, y / scale), alpha);
      const int px = place.x * scale + x, py = place.y * scale + y;
      // The bounds come first because at() does no checking of its own.
      if (px >= screen.width() || py >= screen.height() || distance(screen.at(px, py), want) > 3)
        ++off;
    }
  return off;
}

ShapeDiff compareShape(const std::vector<Rect>& rects, const std::vector<bool>& opaque, int width,
                       int height, int scale, int listed) {
  const int w = width * scale, h = height * scale;
  ShapeDiff d;
  d.rects = rects.size();
  d.shown.assign(std::size_t(w) * h, false);
  for (const auto& r : rects)
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) {
        // Overlapping rectangles set the same flag, so shownCount counts a shared pixel once,
        // while outside counts it once per rectangle.
        if (x < 0 || y < 0 || x >= w || y >= h)
          ++d.outside;
        else
          d.shown[std::size_t(y) * w + x] = true;
      }
  std::ostringstream first;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool o = opaque[std::size_t(y / scale) * width + x / scale];
      const bool sh = d.shown[std::size_t(y) * w + x];
      d.shownCount += sh;
      if (o == sh) continue;
      // cut + extra is the number of differences found so far, so the text stops after `listed`
      // entries while the counting goes on.
      if (d.cut + d.extra < listed)
        first << " (" << x << "," << y << (o ? " cut" : " shown") << ")";
      ++(o ? d.cut : d.extra);
    }
  d.first = first.str();
  return d;
}

}  // namespace e2e
