/*
 * Turns a picture with alpha into one with a colour table. Pixels are blended onto a ground
 * colour, those to be left clear are marked, and the distinct colours of the rest decide the
 * table: they are taken as they are when they fit, else median cut reduces them. Each remaining
 * pixel then gets the index of its nearest colour.
 */
#include "paint.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace art {
namespace {

struct Box {
  std::vector<Rgb> colours;  // one entry a pixel, so the mean is weighted by use
};

int longestAxis(const std::vector<Rgb>& c, int& spread) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (const Rgb& p : c) {
    const int v[3] = {p.r, p.g, p.b};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  int axis = 0;
  // Ties keep the earlier of red, green and blue.
  for (int k = 1; k < 3; ++k)
    if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
  spread = hi[axis] - lo[axis];
  return axis;
}

std::uint8_t channel(const Rgb& p, int axis) { return axis == 0 ? p.r : axis == 1 ? p.g : p.b; }

std::vector<Rgb> medianCut(std::vector<Rgb> pixels, std::size_t count) {
  std::vector<Box> boxes(1);
  boxes[0].colours = std::move(pixels);
  while (boxes.size() < count) {
    std::size_t pick = boxes.size();
    int pickSpread = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      int spread = 0;
      longestAxis(boxes[i].colours, spread);
      // A box of one colour has spread 0 and is passed over; needing two pixels leaves at least
      // one in each half of a split.
      if (boxes[i].colours.size() > 1 && spread > pickSpread) {
        pick = i;
        pickSpread = spread;
      }
    }
    if (pick == boxes.size()) break;
    int spread = 0;
    const int axis = longestAxis(boxes[pick].colours, spread);
    // This reference dies when push_back below grows `boxes`, so the lower half must be trimmed
    // first.
    std::vector<Rgb>& c = boxes[pick].colours;
    std::stable_sort(c.begin(), c.end(), [&](const Rgb& a, const Rgb& b) { return channel(a, axis) < channel(b, axis); });
    Box upper;
    // The cut is by pixel count: five pixels leave two below and three above.
    upper.colours.assign(c.begin() + static_cast<std::ptrdiff_t>(c.size() / 2), c.end());
    c.resize(c.size() / 2);
    boxes.push_back(std::move(upper));
  }
  std::vector<Rgb> palette;
  for (const Box& box : boxes) {
    long r = 0, g = 0, b = 0;
    for (const Rgb& p : box.colours) {
      r += p.r;
      g += p.g;
      b += p.b;
    }
    const long n = static_cast<long>(box.colours.size());
    // Adding n / 2 rounds to the nearest: a sum of 5 over 2 pixels gives 3.
    palette.push_back({static_cast<std::uint8_t>((r + n / 2) / n), static_cast<std::uint8_t>((g + n / 2) / n),
                       static_cast<std::uint8_t>((b + n / 2) / n)});
  }
  return palette;
}

int distance2(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

}  // namespace

RgbImage flatten(const RgbaImage& image, Rgb ground) {
  RgbImage out(image.width, image.height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const Rgba& p = image.pixels[i];
    // White at alpha 128 over a ground of 192 comes out as 224.
    out.pixels[i] = mix(ground, Rgb{p.r, p.g, p.b}, p.a / 255.0);
  }
  return out;
}

IndexedImage toIndexed(const RgbaImage& image, Rgb ground, bool transparency, int tableSize) {
  const RgbImage flat = flatten(image, ground);
  std::vector<bool> clear(image.pixels.size(), false);
  std::vector<Rgb> used;
  std::map<std::uint32_t, int> seen;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    clear[i] = transparency && image.pixels[i].a < 128;
    if (clear[i]) continue;
    used.push_back(flat.pixels[i]);
    const Rgb c = flat.pixels[i];
    seen.emplace((static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b, 0);
  }
  const std::size_t reserved = transparency ? 1 : 0;
  // With transparency one slot is set aside, so 16 colours need 17 and the table grows to 32. A
  // positive tableSize is used as it stands.
  std::size_t size = tableSize > 0 ? static_cast<std::size_t>(tableSize) : 2;
  if (tableSize <= 0)
    while (size < 256 && size < seen.size() + reserved) size *= 2;
  if (size > 256) throw std::invalid_argument("GIF colour table larger than 256");

  std::vector<Rgb> colours;
  // The map keeps its keys sorted, so the table runs by red, then green, then blue, whatever the
  // pixel order.
  if (seen.size() + reserved <= size) {
    for (const auto& [key, unused] : seen)
      colours.push_back({static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>((key >> 8) & 0xFF),
                         static_cast<std::uint8_t>(key & 0xFF)});
  } else {
    colours = medianCut(used, size - reserved);
  }

  IndexedImage out;
  out.width = image.width;
  out.height = image.height;
  out.palette = colours;
  out.palette.resize(size, Rgb{0, 0, 0});
  if (transparency) {
    out.transparentIndex = static_cast<int>(size) - 1;
    out.palette.back() = {255, 255, 255};
  }
  out.indices.resize(image.pixels.size());
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    if (clear[i]) {
      out.indices[i] = static_cast<std::uint8_t>(out.transparentIndex);
      continue;
    }
    // The search covers `colours`, not the palette with its black padding and white transparent
    // entry. Equal distances keep the lower index.
    std::size_t best = 0;
    for (std::size_t k = 1; k < colours.size(); ++k)
      if (distance2(colours[k], flat.pixels[i]) < distance2(colours[best], flat.pixels[i])) best = k;
    out.indices[i] = static_cast<std::uint8_t>(best);
  }
  return out;
}

}  // namespace art
