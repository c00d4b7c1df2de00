#include "pixelbuffer/picture.h"

#include <utility>

namespace vitrel {

Picture::~Picture() {
  if (m_bitmap != 0) surface::deleteObject(m_bitmap);
}

Picture::Picture(Picture&& other) noexcept : m_bitmap(std::exchange(other.m_bitmap, 0)) {}

Picture& Picture::operator=(Picture&& other) noexcept {
  if (this != &other) {
    if (m_bitmap != 0) surface::deleteObject(m_bitmap);
    m_bitmap = std::exchange(other.m_bitmap, 0);
  }
  return *this;
}

Picture Picture::fromRgba(std::int32_t width, std::int32_t height, const std::uint8_t* rgba,
                          std::int32_t stride) {
  Picture picture;
  if (rgba == nullptr || width < 1 || height < 1 || stride / 4 < width) return picture;
  picture.m_bitmap = surface::createScreenBitmap(0, width, height);
  std::uint8_t* out = surface::screenBitmapBits(picture.m_bitmap);
  if (out == nullptr) return picture;
  // Screen format: blue, green, red, unused; rows top-down, as the RGBA rows come.
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = rgba + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint8_t* d = out + static_cast<std::ptrdiff_t>(y) * width * 4;
    for (std::int32_t x = 0; x < width; ++x, s += 4, d += 4) {
      // A transparent pixel has no colour of its own; black is what shows behind the window.
      const bool opaque = s[3] >= 128;
      d[0] = opaque ? s[2] : 0;
      d[1] = opaque ? s[1] : 0;
      d[2] = opaque ? s[0] : 0;
      d[3] = 0;
    }
  }
  return picture;
}

}  // namespace vitrel
