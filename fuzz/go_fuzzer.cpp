// GO on random texts, with random failures of the platform's calls and of the address list,
// against a model of the rule: an empty or unreadable text does nothing; otherwise the list is
// searched from index 0 (a comparison that fails counts as equal), a text not found is
// recorded at the end (when the list can't grow, over the last entry) and appended to the
// dropdown, the caption is set to "0 %" and the view is sent to the text. Every step's failure
// is contained: GO never throws, and what each failure leaves behind is what the model says.
// Entry points are picked at random: the GO button, a pick in the dropdown, Enter and other
// keys in the address box, a scroll of the list.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "fuzz_input.h"
#include "window/address_list.h"
#include "window/form1.h"
#include "window/form1_platform.h"
#include "window/web_browser.h"

namespace {

using vitrel::AddressList;

// The calls that can be made to fail, one bit each.
enum Fault : unsigned {
  kReadText = 1u << 0,
  kAppend = 1u << 1,
  kCaption = 1u << 2,
  kNavigate = 1u << 3,
  kGrow = 1u << 4,
  kStore = 1u << 5,
  kRead = 1u << 6,  // the comparison with entry `readFaultIndex`
};

class NullShape : public vitrel::ShapeWindow {
 public:
  void SetScaleModePixels() override {}
  float OuterWidthTwips() override { return 0; }
  float OuterHeightTwips() override { return 0; }
  float ClientWidthPixels() override { return 0; }
  float ClientHeightPixels() override { return 0; }
  float TwipsToPixelsX(float t) override { return t / 15; }
  float TwipsToPixelsY(float t) override { return t / 15; }
  float TwipsPerPixelX() override { return 15; }
  float TwipsPerPixelY() override { return 15; }
  void SetOuterWidthTwips(float) override {}
  void SetOuterHeightTwips(float) override {}
  const vitrel::Picture& GetPicture() override { return m_picture; }
  void SetWindowRegion(std::vector<vitrel::RegionRect>) override {}

 private:
  vitrel::Picture m_picture;
};

struct Platform : vitrel::Form1Platform, vitrel::WebBrowser {
  unsigned faults = 0;
  std::string text;
  std::vector<std::string> dropdown;
  std::optional<std::string> caption;
  std::vector<std::string> navigations;
  NullShape shape;

  void check(unsigned f) {
    if (faults & f) throw vitrel::PlatformError("refused");
  }
  void AddLayeredStyle() override {}
  bool HasPicture() override { return false; }
  vitrel::ShapeWindow& ShapeTarget() override { return shape; }
  void ApplyOpacity(std::uint8_t) override {}
  void SetTimerEnabled(bool) override {}
  std::string AddressText() override {
    check(kReadText);
    return text;
  }
  void FocusAddressBox() override {}
  void AppendAddressItem(const std::string& t) override {
    check(kAppend);
    dropdown.push_back(t);
  }
  void SetProgressCaption(const std::string& c) override {
    check(kCaption);
    caption = c;
  }
  void ReleaseCapture() override {}
  void BeginWindowMove() override {}
  void CloseWindow() override {}
  void EndProgram() override {}
  void Navigate2(const std::string& address) override {
    check(kNavigate);
    navigations.push_back(address);
  }
  void GoBack() override { throw vitrel::PlatformError("no page"); }
  void GoForward() override { throw vitrel::PlatformError("no page"); }
  void Stop() override {}
  void Refresh() override {}
};

// What GO should leave behind, step by step as the rule says.
struct Model {
  std::vector<std::string> list{"", ""};
  std::vector<std::string> dropdown;
  std::optional<std::string> caption;
  std::vector<std::string> navigations;

  void go(const std::string& text, unsigned faults, std::int32_t readFaultIndex) {
    if (faults & kReadText) return;
    if (text.empty()) return;
    bool found = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if ((faults & kRead) && static_cast<std::int32_t>(i) == readFaultIndex) {
        found = true;  // a comparison that can't be made counts as equal
        break;
      }
      if (list[i] == text) {
        found = true;
        break;
      }
    }
    if (!found) {
      if (!(faults & kGrow)) list.emplace_back();
      if (!(faults & kStore)) list.back() = text;
      if (!(faults & kAppend)) dropdown.push_back(text);
    }
    if (!(faults & kCaption)) caption = "0 %";
    if (!(faults & kNavigate)) navigations.push_back(text);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vitrel::fuzz::Input in(data, size);
  Platform platform;
  vitrel::Form1 form(platform, platform);
  form.Form_Load();
  FUZZ_CHECK(form.sHistory().upperIndex() == 1);
  Model model;

  // Texts are drawn from a small pool part of the time, so that repeats (and near-repeats:
  // other case, an extra space) are common.
  std::vector<std::string> pool;
  unsigned faults = 0;
  bool anyFault = false;
  std::int32_t readFaultIndex = -1;
  form.sHistory().setFaultHook([&](AddressList::Op op, std::int32_t index) {
    if (op == AddressList::Op::Grow && (faults & kGrow)) throw vitrel::OverflowError("grow");
    if (op == AddressList::Op::Store && (faults & kStore)) throw vitrel::PlatformError("store");
    if (op == AddressList::Op::Read && (faults & kRead) && index == readFaultIndex)
      throw vitrel::PlatformError("read");
  });

  for (int step = 0; step < 64 && !in.empty(); ++step) {
    std::string text;
    const auto pick = in.inRange(0, 3);
    if (pick == 0 && !pool.empty()) {
      text = pool[static_cast<std::size_t>(in.inRange(0, static_cast<std::int64_t>(pool.size()) - 1))];
      if (in.flag()) text += ' ';
    } else {
      text = in.text(pick == 3 ? 4096 : 24);
      pool.push_back(text);
    }
    faults = in.inRange(0, 3) == 0 ? static_cast<unsigned>(in.inRange(0, 127)) : 0u;
    readFaultIndex = static_cast<std::int32_t>(in.inRange(0, 8));
    platform.faults = faults;
    anyFault = anyFault || faults != 0;
    platform.text = text;

    const auto entry = in.inRange(0, 4);
    bool runsGo = true;
    switch (entry) {
      case 0: form.Image3_Click(); break;
      case 1: form.txtURL_Click(); break;
      case 2: form.txtURL_Scroll(); break;
      case 3: {
        std::int16_t key = 13;
        form.txtURL_KeyPress(key);
        FUZZ_CHECK(key == 13);
        break;
      }
      default: {
        std::int16_t key = static_cast<std::int16_t>(in.inRange(-1, 255));
        if (key == 13) key = 10;
        const std::int16_t before = key;
        form.txtURL_KeyPress(key);
        FUZZ_CHECK(key == before);
        runsGo = false;
      }
    }
    if (runsGo) model.go(text, faults, readFaultIndex);

    const AddressList& list = form.sHistory();
    FUZZ_CHECK(list.size() == model.list.size());
    form.sHistory().setFaultHook(nullptr);
    for (std::size_t i = 0; i < model.list.size(); ++i)
      FUZZ_CHECK(list.at(static_cast<std::int32_t>(i)) == model.list[i]);
    form.sHistory().setFaultHook([&](AddressList::Op op, std::int32_t index) {
      if (op == AddressList::Op::Grow && (faults & kGrow)) throw vitrel::OverflowError("grow");
      if (op == AddressList::Op::Store && (faults & kStore)) throw vitrel::PlatformError("store");
      if (op == AddressList::Op::Read && (faults & kRead) && index == readFaultIndex)
        throw vitrel::PlatformError("read");
    });
    FUZZ_CHECK(platform.dropdown == model.dropdown);
    FUZZ_CHECK(platform.caption == model.caption);
    FUZZ_CHECK(platform.navigations == model.navigations);
  }

  // Without failures, the dropdown is exactly entries 2.. of the list, and no two are equal.
  if (!anyFault) {
    FUZZ_CHECK(platform.dropdown.size() + 2 == model.list.size());
    FUZZ_CHECK(std::equal(platform.dropdown.begin(), platform.dropdown.end(), model.list.begin() + 2));
    FUZZ_CHECK(std::set<std::string>(platform.dropdown.begin(), platform.dropdown.end()).size() ==
               platform.dropdown.size());
  }
  return 0;
}
