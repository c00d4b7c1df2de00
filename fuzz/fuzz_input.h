#pragma once
// Reads a fuzzer's bytes as the values a target needs. Past the end every read gives zero, so
// any input, however short, is a complete test case.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace vitrel::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  bool empty() const { return m_pos >= m_size; }
  std::size_t remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }

  template <typename T>
  T take() {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>((v << 8) | byte());
    return static_cast<T>(v);
  }

  bool flag() { return (byte() & 1) != 0; }

  // A value in [lo, hi]; the spread of the raw value over the range keeps small inputs small.
  std::int64_t inRange(std::int64_t lo, std::int64_t hi) {
    if (hi <= lo) return lo;
    const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
    std::uint64_t raw = span <= 0x100 ? byte() : span <= 0x10000 ? take<std::uint16_t>()
                                                                  : take<std::uint32_t>();
    if (span > 0xFFFFFFFFull) raw = (raw << 32) | take<std::uint32_t>();
    return lo + static_cast<std::int64_t>(span == 0 ? raw : raw % span);
  }

  // A 32-bit value that is often one of the edges a size or a coordinate check turns on.
  std::int32_t edgyInt32(std::int32_t small) {
    static constexpr std::int32_t kEdges[] = {
        0, 1, -1, 2, 3, 4, 15, 16, 17, 47, 48, 49, 255, 256, 32767, 32768, -32768, -32769,
        715827882, 715827883, 1073741823, std::numeric_limits<std::int32_t>::max(),
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max() - 1,
        std::numeric_limits<std::int32_t>::min() + 1};
    switch (byte() % 4) {
      case 0:
        return kEdges[byte() % (sizeof kEdges / sizeof kEdges[0])];
      case 1:
        return take<std::int32_t>();
      default:
        return static_cast<std::int32_t>(inRange(-small, small));
    }
  }

  // Up to `max` bytes; a length byte first.
  std::string text(std::size_t max) {
    std::size_t n = static_cast<std::size_t>(inRange(0, static_cast<std::int64_t>(max)));
    if (n > remaining()) n = remaining();
    std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return s;
  }

  // Fills `out` with the bytes that are left, repeating them (or zeros when none are left).
  void fill(std::uint8_t* out, std::size_t n) {
    const std::size_t left = remaining();
    if (left == 0) {
      std::memset(out, 0, n);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = m_data[m_pos + i % left];
    m_pos = m_size;
  }

 private:
  std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

// A failed check of a fuzz target: stops the run the way a sanitizer finding does, with the
// condition on standard error, so the input is kept as a crash.
[[noreturn]] void fail(const char* what, const char* file, int line);

}  // namespace vitrel::fuzz

#define FUZZ_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::vitrel::fuzz::fail(#cond, __FILE__, __LINE__))
