#pragma once
// A two-dimensional byte view (byte within the row, memory row) over pixel memory that someone
// else owns. Every access is index-tested; one outside the bounds raises the index error
// instead of touching memory. Dropping the view frees nothing.
#include <cstdint>

#include "common/errors.h"

namespace vitrel {

class PixelView {
 public:
  PixelView(std::uint8_t* base, std::int32_t bytesPerRow, std::int32_t rows)
      : m_base(base), m_bytesPerRow(bytesPerRow), m_rows(rows) {}

  std::uint8_t& operator()(std::int32_t xb, std::int32_t r) const {
    if (!inBounds(xb, r)) throw IndexOutOfRangeError();
    return m_base[static_cast<std::int64_t>(r) * m_bytesPerRow + xb];
  }

  bool inBounds(std::int32_t xb, std::int32_t r) const {
    return m_base != nullptr && xb >= 0 && xb < m_bytesPerRow && r >= 0 && r < m_rows;
  }

  // Row r's bytes for loops that have proven their own bounds; checks only the row.
  std::uint8_t* row(std::int32_t r) const {
    if (m_base == nullptr || r < 0 || r >= m_rows) throw IndexOutOfRangeError();
    return m_base + static_cast<std::int64_t>(r) * m_bytesPerRow;
  }

  std::int32_t bytesPerRow() const { return m_bytesPerRow; }
  std::int32_t rows() const { return m_rows; }

 private:
  std::uint8_t* m_base;
  std::int32_t m_bytesPerRow;
  std::int32_t m_rows;
};

}  // namespace vitrel
