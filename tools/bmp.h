// Uncompressed 24-bit Windows bitmap: file header, 40-byte info header, bottom-up rows padded to
// whole 4-byte words.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

namespace art {

std::vector<std::uint8_t> encodeBmp24(const RgbImage& image);

}  // namespace art
