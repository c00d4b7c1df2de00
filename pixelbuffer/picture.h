#pragma once
// The picture object: a decoded picture whose bitmap is a screen-format bitmap of the surface
// layer. Decoding is the platform's job (gdk-pixbuf); this class only holds the result.
#include <cstdint>

#include "pixelbuffer/surface.h"

namespace vitrel {

class Picture {
 public:
  Picture() = default;  // no picture: Handle() is 0
  ~Picture();
  Picture(Picture&& other) noexcept;
  Picture& operator=(Picture&& other) noexcept;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // Makes the bitmap from 8-bit RGBA rows, top row first. Pixels with alpha below 128 become
  // black; alpha is otherwise dropped. An empty or failed picture has Handle() 0.
  static Picture fromRgba(std::int32_t width, std::int32_t height, const std::uint8_t* rgba,
                          std::int32_t stride);

  // The bitmap; 0 when there is no picture.
  surface::Handle Handle() const { return m_bitmap; }

 private:
  surface::Handle m_bitmap = 0;
};

}  // namespace vitrel
