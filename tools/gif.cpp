/*
 * Turns a palette picture into the bytes of a GIF and reads such bytes back. Encoding checks the
 * table size and the indices first, then writes header, colour table, optional transparency block
 * and frame, and sends the pixels through an LZW coder into a bit packer. Decoding walks the same
 * layout in order, joins the data sub-blocks and rebuilds the strings from the codes alone. Both
 * sides number new strings from just after the end code and start over at a clear code.
 */
#include "gif.h"

#include <algorithm>
#include <stdexcept>

namespace art {
namespace {

// Low byte first: 340 is 0x154 and goes out as 0x54, 0x01.
void put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

int log2Exact(std::size_t n) {
  int bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  if ((std::size_t{1} << bits) != n || bits < 1 || bits > 8)
    throw std::invalid_argument("GIF colour table size must be a power of two from 2 to 256");
  return bits;
}

// Packs variable-width codes least significant bit first, as GIF wants, and cuts the result
// into sub-blocks of at most 255 bytes.
class CodeWriter {
 public:
  // At most 7 bits wait between calls and a code has at most 12, so 32 bits suffice. Codes 4, 1
  // and 6 at width 3 make 0x18C: the byte 0x8C leaves and one bit stays.
  void put(int code, int width) {
    acc_ |= static_cast<std::uint32_t>(code) << nbits_;
    nbits_ += width;
    while (nbits_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      nbits_ -= 8;
    }
  }
  void finish(std::vector<std::uint8_t>& out) {
    // The last partial byte goes out with its unused high bits zero. 600 bytes make blocks of 255,
    // 255 and 90, and the zero length below ends the chain.
    if (nbits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
    for (std::size_t i = 0; i < bytes_.size(); i += 255) {
      const std::size_t n = std::min<std::size_t>(255, bytes_.size() - i);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(i),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t acc_ = 0;
  int nbits_ = 0;
};

void lzwEncode(const std::vector<std::uint8_t>& indices, int minCodeSize, std::vector<std::uint8_t>& out) {
  const int clearCode = 1 << minCodeSize;
  const int endCode = clearCode + 1;
  constexpr int kMaxCode = 4095;
  // child[code * 256 + symbol] is the code for the string `code` followed by `symbol`, 0 if none
  // (0 is never a valid child: children are numbered from clearCode + 2 on).
  std::vector<std::uint16_t> child(static_cast<std::size_t>(kMaxCode + 1) * 256, 0);
  CodeWriter writer;
  int codeSize = minCodeSize + 1;
  int lastCode = endCode;
  writer.put(clearCode, codeSize);
  if (indices.empty()) {
    writer.put(endCode, codeSize);
    writer.finish(out);
    return;
  }
  // `current` is the code of the longest known string that ends at the last pixel read; nothing is
  // written until a pixel fails to extend it. For 1, 1, 1, 1 with minCodeSize 2 the loop writes 1
  // and numbers the pair 6, then takes the next pair as that one code and writes 6.
  int current = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const int symbol = indices[i];
    std::uint16_t& next = child[static_cast<std::size_t>(current) * 256 + static_cast<std::size_t>(symbol)];
    if (next != 0) {
      current = next;
      continue;
    }
    writer.put(current, codeSize);
    next = static_cast<std::uint16_t>(++lastCode);
    // The decoder adds each entry one code later than we do, so widening right after adding
    // the entry that fills the current width keeps both sides in step.
    if (lastCode >= (1 << codeSize) && codeSize < 12) ++codeSize;
    // Code 4095 is the last that fits in 12 bits, so the table starts afresh. The clear code still
    // goes out at the old width, since the reader resets its width only after seeing it.
    if (lastCode == kMaxCode) {
      writer.put(clearCode, codeSize);
      std::fill(child.begin(), child.end(), 0);
      codeSize = minCodeSize + 1;
      lastCode = endCode;
    }
    current = symbol;
  }
  writer.put(current, codeSize);
  // A clear before the end code spares the decoder the question of whether the entry that the
  // last code adds widens the codes.
  writer.put(clearCode, codeSize);
  writer.put(endCode, minCodeSize + 1);
  writer.finish(out);
}

}  // namespace

std::vector<std::uint8_t> encodeGif(const IndexedImage& image) {
  const int tableBits = log2Exact(image.palette.size());
  if (image.indices.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    throw std::invalid_argument("GIF index count does not match the size");
  // Checked before any coding: with a four-colour table an index of 4 would go out as the clear
  // code.
  for (std::uint8_t v : image.indices)
    if (v >= image.palette.size()) throw std::invalid_argument("GIF index outside the colour table");

  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  put16(out, image.width);
  put16(out, image.height);
  // Global table present, 8 bits of colour resolution, not sorted, table size.
  out.push_back(static_cast<std::uint8_t>(0x80 | (7 << 4) | (tableBits - 1)));
  out.push_back(0);  // background colour index
  out.push_back(0);  // no pixel aspect ratio
  for (const Rgb& c : image.palette) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
  if (image.transparentIndex >= 0) {
    // Graphic Control Extension: no disposal, no user input, transparent flag, no delay.
    out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00});
    out.push_back(static_cast<std::uint8_t>(image.transparentIndex));
    out.push_back(0);
  }
  out.push_back(0x2C);  // image descriptor
  put16(out, 0);
  put16(out, 0);
  put16(out, image.width);
  put16(out, image.height);
  out.push_back(0);  // no local table, not interlaced
  // GIF's LZW starts from at least 2 bits, so a two-colour table still uses clear code 4 and end
  // code 5.
  const int minCodeSize = std::max(2, tableBits);
  out.push_back(static_cast<std::uint8_t>(minCodeSize));
  lzwEncode(image.indices, minCodeSize, out);
  out.push_back(0x3B);  // trailer
  return out;
}

IndexedImage decodeGif(const std::vector<std::uint8_t>& in) {
  std::size_t pos = 0;
  auto need = [&](std::size_t n) {
    if (pos + n > in.size()) throw std::runtime_error("GIF ends early");
  };
  auto get8 = [&]() {
    need(1);
    return static_cast<int>(in[pos++]);
  };
  auto get16 = [&]() {
    // Two statements fix the reading order; the operands of | may be evaluated in either order.
    const int lo = get8();
    return lo | (get8() << 8);
  };
  need(6);
  if (std::string(in.begin(), in.begin() + 6) != "GIF89a") throw std::runtime_error("not a GIF89a file");
  pos = 6;
  IndexedImage image;
  image.width = get16();
  image.height = get16();
  const int flags = get8();
  get8();
  get8();
  if ((flags & 0x80) == 0) throw std::runtime_error("GIF has no global colour table");
  image.palette.resize(std::size_t{1} << ((flags & 7) + 1));
  for (Rgb& c : image.palette) {
    c.r = static_cast<std::uint8_t>(get8());
    c.g = static_cast<std::uint8_t>(get8());
    c.b = static_cast<std::uint8_t>(get8());
  }
  for (;;) {
    const int block = get8();
    if (block == 0x21) {
      const int label = get8();
      // Extensions are chains of sub-blocks ended by a zero length, so other kinds are stepped
      // over by length alone. In the graphic control block, byte 0 holds the transparency flag and
      // byte 3 the index.
      for (int size = get8(); size != 0; size = get8()) {
        need(static_cast<std::size_t>(size));
        if (label == 0xF9 && size == 4 && (in[pos] & 1)) image.transparentIndex = in[pos + 3];
        pos += static_cast<std::size_t>(size);
      }
    } else if (block == 0x2C) {
      break;
    } else {
      throw std::runtime_error("GIF has no image");
    }
  }
  // Each read moves pos on and || works left to right, so the terms must stay in file order: left,
  // top, width, height, flags.
  if (get16() != 0 || get16() != 0 || get16() != image.width || get16() != image.height || get8() != 0)
    throw std::runtime_error("GIF image is not a plain full-size frame");
  const int minCodeSize = get8();
  std::vector<std::uint8_t> data;
  // Codes may straddle sub-block borders, so the payloads are joined before any bits are read.
  for (int size = get8(); size != 0; size = get8()) {
    need(static_cast<std::size_t>(size));
    data.insert(data.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                in.begin() + static_cast<std::ptrdiff_t>(pos + static_cast<std::size_t>(size)));
    pos += static_cast<std::size_t>(size);
  }
  if (get8() != 0x3B) throw std::runtime_error("GIF trailer missing");

  const int clearCode = 1 << minCodeSize;
  const int endCode = clearCode + 1;
  // A string is stored as the code of its prefix plus one last pixel; -1 ends the chain at a
  // single pixel. `first` keeps the opening pixel, which saves walking the chain for it.
  std::vector<int> prefix(4096, -1);
  std::vector<std::uint8_t> suffix(4096, 0), first(4096, 0);
  for (int c = 0; c < clearCode; ++c) {
    suffix[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
    first[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
  }
  int codeSize = minCodeSize + 1, nextCode = endCode + 1, previous = -1;
  std::size_t bitPos = 0;
  std::vector<std::uint8_t> stack;
  auto emit = [&](int code) {
    stack.clear();
    for (int c = code; c >= 0; c = prefix[static_cast<std::size_t>(c)]) stack.push_back(suffix[static_cast<std::size_t>(c)]);
    image.indices.insert(image.indices.end(), stack.rbegin(), stack.rend());
  };
  for (;;) {
    if (bitPos + static_cast<std::size_t>(codeSize) > data.size() * 8) throw std::runtime_error("GIF data ends early");
    int code = 0;
    for (int b = 0; b < codeSize; ++b, ++bitPos)
      code |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << b;
    if (code == clearCode) {
      codeSize = minCodeSize + 1;
      nextCode = endCode + 1;
      previous = -1;
      continue;
    }
    if (code == endCode) break;
    if (previous < 0) {
      if (code >= clearCode) throw std::runtime_error("GIF code out of order");
      emit(code);
    } else {
      if (code > nextCode) throw std::runtime_error("GIF code out of range");
      // A code equal to nextCode names the entry about to be made: the previous string plus its
      // own first pixel. After code 1, code 6 thus becomes 1, 1. The entry must be filled in
      // before emit walks it.
      const std::uint8_t head = code < nextCode ? first[static_cast<std::size_t>(code)] : first[static_cast<std::size_t>(previous)];
      if (nextCode < 4096) {
        prefix[static_cast<std::size_t>(nextCode)] = previous;
        suffix[static_cast<std::size_t>(nextCode)] = head;
        first[static_cast<std::size_t>(nextCode)] = first[static_cast<std::size_t>(previous)];
        ++nextCode;
      }
      emit(code);
      // Once nextCode reaches 8, 3 bits cannot express it, so reading goes on at 4; the width
      // stops at 12.
      if (nextCode == (1 << codeSize) && codeSize < 12) ++codeSize;
    }
    previous = code;
  }
  if (image.indices.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    throw std::runtime_error("GIF holds the wrong number of pixels");
  return image;
}

}  // namespace art
