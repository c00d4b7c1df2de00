// 8-bit RGBA PNG. The pixel data goes into stored (uncompressed) deflate blocks: the pictures
// are tiny, and it keeps the writer short and its output obviously deterministic.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

namespace art {

std::vector<std::uint8_t> encodePng(const RgbaImage& image);

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t adler32(const std::vector<std::uint8_t>& data);

}  // namespace art
