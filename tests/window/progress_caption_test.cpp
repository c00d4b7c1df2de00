// The load-progress label.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "fakes.h"

namespace vitrel {
namespace {

using fakes::CallLog;
using fakes::World;

struct CaptionCase {
  std::int32_t progress;
  std::int32_t progressMax;
  std::optional<std::string> caption;  // nullopt: the label keeps what it shows
};
void PrintTo(const CaptionCase& c, std::ostream* os) {
  *os << c.progress << " of " << c.progressMax;
}

class Caption : public ::testing::TestWithParam<CaptionCase> {};

// Calls ProgressCaption directly, without a window. Comparing optionals keeps the absence of a
// caption apart from a caption with some text.
TEST_P(Caption, IsTheRoundedPercentage) {
  const CaptionCase& c = GetParam();
  EXPECT_EQ(ProgressCaption(c.progress, c.progressMax), c.caption);
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
const std::nullopt_t unchanged = std::nullopt;

// There is a caption if progressMax is not zero and the rounded percentage fits 16 bits, -32768 to
// 32767. For 21 of 56 the divisor is about 0.56 and the quotient falls just under 37.5, giving 37,
// where an exact half would go to 38. For 145 of 232 it lands just over 62.5 and gives 63, where
// the half would go to 62.
INSTANTIATE_TEST_SUITE_P(
    Reports, Caption,
    ::testing::Values(CaptionCase{50, 100, "50 %"}, CaptionCase{0, 100, "0 %"},
                      CaptionCase{25, 200, "12 %"},  // 12.5, half to even
                      CaptionCase{27, 200, "14 %"},  // 13.5, half to even
                      CaptionCase{1023, 1024, "100 %"}, CaptionCase{300, 100, "300 %"},
                      CaptionCase{-1, 100, "-1 %"},
                      CaptionCase{-1, 200, "0 %"},  // -0.5, half to even, no sign
                      CaptionCase{-1, 10000, "0 %"}, CaptionCase{50, -100, "-50 %"},
                      CaptionCase{65533, 200, "32766 %"},
                      CaptionCase{65535, 200, unchanged},  // 32767.5 rounds to 32768
                      CaptionCase{40000, 100, unchanged}, CaptionCase{0, 0, unchanged},
                      CaptionCase{5, 0, unchanged}, CaptionCase{-1, 0, unchanged},
                      // The ends of the 16-bit range and of the arguments.
                      CaptionCase{65534, 200, "32767 %"},
                      CaptionCase{-65537, 200, "-32768 %"},  // -32768.5 goes to even
                      CaptionCase{-65539, 200, unchanged},   // -32769.5 goes to -32770
                      CaptionCase{0, -100, "0 %"},           // -0 is written without a sign
                      CaptionCase{-1, 300, "0 %"},
                      // ProgressMax / 100 is inexact here, so dividing by it lands beside the
                      // half that Progress * 100 / ProgressMax would give (37.5, 62.5).
                      CaptionCase{21, 56, "37 %"}, CaptionCase{145, 232, "63 %"},
                      CaptionCase{1, 3, "33 %"}, CaptionCase{2, 3, "67 %"},
                      CaptionCase{kMax, kMax, "100 %"}, CaptionCase{kMin, kMin, "100 %"},
                      CaptionCase{1, kMax, "0 %"}, CaptionCase{kMin, 1, unchanged},
                      CaptionCase{kMax, -1, unchanged}),
    [](const ::testing::TestParamInfo<CaptionCase>& row) {
      // Test names take no minus sign, so -1 of 100 becomes minus1_of_100. The value is widened
      // before it is negated, because the negative of kMin does not fit 32 bits.
      const auto number = [](std::int32_t v) {
        return v < 0 ? "minus" + std::to_string(-static_cast<std::int64_t>(v)) : std::to_string(v);
      };
      return number(row.param.progress) + "_of_" + number(row.param.progressMax);
    });

TEST(ProgressChange, SetsTheLabelOnlyWhenThereIsACaption) {
  World w;
  w.show();
  struct Step {
    std::int32_t progress, progressMax;
    const char* shows;
    CallLog calls;
  };
  // The steps share one window, so their order matters: a row without calls must show the text the
  // row before it left, as 5 of 0 keeps 12 % and 65535 of 200 keeps 0 %.
  const Step steps[] = {
      {25, 200, "12 %", {"SetProgressCaption 12 %"}},    {5, 0, "12 %", {}},
      {-1, 200, "0 %", {"SetProgressCaption 0 %"}},      {65535, 200, "0 %", {}},
      {300, 100, "300 %", {"SetProgressCaption 300 %"}},
  };
  for (const Step& s : steps) {
    const std::size_t mark = w.log.size();
    w.form.WB_ProgressChange(s.progress, s.progressMax);
    EXPECT_EQ(w.platform.caption, s.shows) << s.progress << "/" << s.progressMax;
    EXPECT_EQ(w.since(mark), s.calls) << s.progress << "/" << s.progressMax;
  }
}

TEST(ProgressChange, ARefusedCaptionIsIgnored) {
  World w;
  w.show();
  w.form.WB_ProgressChange(50, 100);
  // Refused once only: the report of 75 is lost without an exception, the label keeps its text,
  // and the next report gets through.
  w.faults.fail("SetProgressCaption", 1);
  EXPECT_NO_THROW(w.form.WB_ProgressChange(75, 100));
  EXPECT_EQ(w.platform.caption, "50 %");
  w.form.WB_ProgressChange(100, 100);
  EXPECT_EQ(w.platform.caption, "100 %");
}

}  // namespace
}  // namespace vitrel
