// The progress caption for random Progress and ProgressMax: unchanged (nullopt) exactly when
// ProgressMax is 0 or the rounded quotient leaves 16 bits; otherwise the decimal integer
// nearest to Progress / (ProgressMax / 100), a half to the even neighbour, then " %", with no
// sign on zero and no leading zeros.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "window/form1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vitrel::fuzz::Input in(data, size);
  const std::int32_t progress = in.flag() ? in.edgyInt32(20000) : in.take<std::int32_t>();
  const std::int32_t progressMax = in.flag() ? in.edgyInt32(20000) : in.take<std::int32_t>();
  const auto caption = vitrel::ProgressCaption(progress, progressMax);

  const double d = static_cast<double>(progressMax) / 100;
  if (progressMax == 0) {
    FUZZ_CHECK(!caption);
    return 0;
  }
  const double q = static_cast<double>(progress) / d;
  FUZZ_CHECK(std::fegetround() == FE_TONEAREST);
  const double n = std::nearbyint(q);
  if (!(n >= -32768.0 && n <= 32767.0)) {
    FUZZ_CHECK(!caption);
    return 0;
  }
  FUZZ_CHECK(caption.has_value());
  // Written independently of the code under test: digits by division.
  long v = static_cast<long>(n);
  std::string digits;
  const bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + v % 10));
    v /= 10;
  } while (v != 0);
  const std::string want = (negative ? "-" : "") + digits + " %";
  FUZZ_CHECK(*caption == want);
  FUZZ_CHECK(caption->rfind("-0", 0) != 0);
  return 0;
}
