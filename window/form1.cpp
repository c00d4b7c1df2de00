#include "window/form1.h"

#include <limits>

#include "common/arith.h"
#include "shaping/modcomm.h"

namespace vitrel {

namespace {

// One guarded statement: a failure skips the rest of it, shows nothing, and the caller goes on
// with its next statement. Any exception counts, not only ours: a guarded handler promises to
// pass no failure on, whatever the platform layer throws.
template <typename Statement>
void guarded(Statement&& statement) noexcept {
  try {
    statement();
  } catch (...) {
  }
}

// The test of a guarded conditional: a failure while evaluating it takes the true branch.
template <typename Test>
bool guardedTest(Test&& test) noexcept {
  try {
    return test();
  } catch (...) {
    return true;
  }
}

// Whether sHistory holds `text`. A comparison that can't be made counts as equal. The walk's
// index is of type Index and steps with overflow checks, so a walk that would step past the
// index type's range ends with the overflow error.
template <typename Index>
bool historyHolds(const AddressList& sHistory, std::int32_t upper, const std::string& text) {
  const std::uint64_t textKey = AddressList::key(text);
  for (Index i = 0; i <= upper; i = arith::checkedAdd<Index>(i, 1)) {
    if (guardedTest([&] { return sHistory.entryEquals(i, text, textKey); })) return true;
  }
  return false;
}

}  // namespace

Form1::Form1(Form1Platform& platform, WebBrowser& wb) : m_platform(platform), m_wb(wb) {}

void Form1::applyOpacity() { m_platform.ApplyOpacity(arith::toByte(m_iAlpha)); }

void Form1::setTimer(bool enabled) {
  m_platform.SetTimerEnabled(enabled);
  m_timerEnabled = enabled;
}

void Form1::Form_Load() {
  m_platform.AddLayeredStyle();
  if (m_platform.HasPicture()) {
    std::int32_t lTransColor = 1;  // take the key from the picture's bottom-left pixel
    ShapeFormToPicture(m_platform.ShapeTarget(), lTransColor);
  }
  m_iAlpha = 35;
  applyOpacity();
  setTimer(true);
  m_sHistory.create();
}

void Form1::Form_Activate() {
  if (m_activated) return;
  m_activated = true;

  guarded([&] {
    // A text that can't be read is taken for a non-empty one: the navigation to it is tried
    // (and fails with the second read), and about:blank is not loaded over the page.
    if (guardedTest([&] { return !m_platform.AddressText().empty(); })) {
      m_wb.Navigate2(m_platform.AddressText());
    } else {
      m_wb.Navigate2("about:blank");
    }
  });
  guarded([&] { m_platform.FocusAddressBox(); });
  guarded([&] { m_iAlpha = 35; });
  guarded([&] { applyOpacity(); });
  guarded([&] { setTimer(true); });
}

void Form1::Timer1_Timer() {
  if (m_iAlpha >= 245) {
    setTimer(false);
  } else {
    m_iAlpha = arith::checkedAdd<std::int16_t>(m_iAlpha, 10);
    applyOpacity();
  }
}

void Form1::Image7_Click() {
  if (m_iAlpha > 125) {
    m_iAlpha = arith::checkedSub<std::int16_t>(m_iAlpha, 10);
    applyOpacity();
  }
}

void Form1::Image8_Click() {
  if (m_iAlpha < 255) {
    m_iAlpha = arith::checkedAdd<std::int16_t>(m_iAlpha, 10);
    applyOpacity();
  }
}

void Form1::Image6_Click() { m_platform.EndProgram(); }

void Form1::Form_MouseDown(std::int16_t Button, std::int16_t /*Shift*/, float /*X*/, float /*Y*/) {
  if (Button != 1) return;
  m_platform.ReleaseCapture();
  m_platform.BeginWindowMove();
}

void Form1::Label1_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  Form_MouseDown(Button, Shift, X, Y);
}

void Form1::Form_DblClick() { m_platform.CloseWindow(); }

// GO. Every step is a guarded statement; the text is read once and used by every step.
void Form1::Image3_Click() {
  std::string text;
  bool empty = true;  // a text that can't be read ends GO like an empty one
  guarded([&] {
    text = m_platform.AddressText();
    empty = text.empty();
  });
  if (empty) return;

  bool recorded = false;
  guarded([&] {
    const std::int32_t upper = m_sHistory.upperIndex();
    if (upper <= std::numeric_limits<std::int16_t>::max()) {
      // The 16-bit walk: with upper index 32,767 and no equal entry it ends in the overflow
      // error, which leaves `recorded` false, so the text is recorded as usual.
      recorded = historyHolds<std::int16_t>(m_sHistory, upper, text);
    } else {
      // Past the 16-bit range the walk widens, so the whole list is still searched and a
      // text already recorded is never recorded again.
      recorded = historyHolds<std::int32_t>(m_sHistory, upper, text);
    }
  });

  if (!recorded) {
    guarded([&] { m_sHistory.grow(); });
    // When growing failed this overwrites the existing last entry.
    guarded([&] { m_sHistory.set(m_sHistory.upperIndex(), text); });
    guarded([&] { m_platform.AppendAddressItem(text); });
  }
  guarded([&] { m_platform.SetProgressCaption("0 %"); });
  guarded([&] { m_wb.Navigate2(text); });
}

void Form1::txtURL_Click() { Image3_Click(); }

void Form1::txtURL_KeyPress(std::int16_t& KeyAscii) {
  if (KeyAscii == 13) Image3_Click();
}

void Form1::txtURL_Scroll() { Image3_Click(); }

void Form1::Image1_Click() {
  guarded([&] { m_wb.GoBack(); });
}

void Form1::Image2_Click() {
  guarded([&] { m_wb.GoForward(); });
}

void Form1::Image4_Click() {
  guarded([&] { m_wb.Stop(); });
}

void Form1::Image5_Click() {
  guarded([&] { m_wb.Refresh(); });
}

void Form1::WB_ProgressChange(std::int32_t Progress, std::int32_t ProgressMax) {
  guarded([&] {
    if (const auto caption = ProgressCaption(Progress, ProgressMax)) {
      m_platform.SetProgressCaption(*caption);
    }
  });
}

std::optional<std::string> ProgressCaption(std::int32_t Progress, std::int32_t ProgressMax) {
  const double d = static_cast<double>(ProgressMax) / 100;
  if (d == 0.0) return std::nullopt;  // the division by d fails
  const double q = static_cast<double>(Progress) / d;
  std::int16_t n = 0;
  try {
    n = arith::roundHalfEven<std::int16_t>(q);
  } catch (const OverflowError&) {
    return std::nullopt;
  }
  // A quotient in -0.5..0 rounds to zero, written "0" without a sign.
  return std::to_string(n) + " %";
}

}  // namespace vitrel
