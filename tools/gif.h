// GIF89a: one image, a global colour table, an optional transparent colour, LZW data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace art {

std::vector<std::uint8_t> encodeGif(const IndexedImage& image);

// Reads back what encodeGif writes (one image, global table, no interlace), so the tool can check
// its own files. Throws std::runtime_error on anything else.
IndexedImage decodeGif(const std::vector<std::uint8_t>& bytes);

}  // namespace art
