#pragma once
// Fakes for the window's logic: a platform, its shaping target and a web view that write every
// call into one shared log, in order, and fail the calls a test names.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "pixelbuffer/picture.h"
#include "window/form1.h"
#include "window/form1_platform.h"
#include "window/web_browser.h"

namespace vitrel::fakes {

// Every call of the fakes: "Name" or "Name argument". Failed calls are logged too: the log says
// what the logic attempted, the fakes' state says what took effect.
using CallLog = std::vector<std::string>;

// What a toolkit may throw that is none of our errors (as Glib::Error is no std::exception).
struct ForeignError {};

// Calls due to fail, by name, each with the number of failures left (-1: every time).
class Faults {
 public:
  void fail(const std::string& call, int times = -1) { m_left[call] = {times, false}; }
  void failWithForeignError(const std::string& call) { m_left[call] = {-1, true}; }
  void clear() { m_left.clear(); }
  void check(const std::string& call) {
    const auto it = m_left.find(call);
    if (it == m_left.end() || it->second.times == 0) return;
    if (it->second.times > 0) --it->second.times;
    if (it->second.foreign) throw ForeignError{};
    throw PlatformError(call + " refused");
  }

 private:
  struct Plan {
    int times;
    bool foreign;
  };
  std::map<std::string, Plan> m_left;
};

// A decorated window of the kind the shaping routine was written for: side and bottom frames
// of 4 pixels, 23 pixels of title bar and top frame, 15 twips a pixel. Outer sizes live in
// twips and the client area follows from them. Calls are logged with the prefix "shape:".
class FakeShapeWindow : public ShapeWindow {
 public:
  static constexpr float kTwipsPerPixel = 15.0f;
  static constexpr float kSide = 4.0f;
  static constexpr float kTop = 23.0f;

  FakeShapeWindow(CallLog& log, Faults& faults) : m_log(log), m_faults(faults) {}

  Picture picture;
  // As designed: 1000 x 768 pixels outside, 992 x 741 inside.
  float outerWidthTwips = 1000 * kTwipsPerPixel;
  float outerHeightTwips = 768 * kTwipsPerPixel;
  bool scaleModePixels = false;
  std::optional<std::vector<RegionRect>> region;

  void SetScaleModePixels() override {
    call("SetScaleModePixels");
    scaleModePixels = true;
  }
  float OuterWidthTwips() override {
    call("OuterWidthTwips");
    return outerWidthTwips;
  }
  float OuterHeightTwips() override {
    call("OuterHeightTwips");
    return outerHeightTwips;
  }
  float ClientWidthPixels() override {
    call("ClientWidthPixels");
    return clientWidth();
  }
  float ClientHeightPixels() override {
    call("ClientHeightPixels");
    return clientHeight();
  }
  float TwipsToPixelsX(float twips) override {
    call("TwipsToPixelsX");
    return twips / kTwipsPerPixel;
  }
  float TwipsToPixelsY(float twips) override {
    call("TwipsToPixelsY");
    return twips / kTwipsPerPixel;
  }
  float TwipsPerPixelX() override {
    call("TwipsPerPixelX");
    return kTwipsPerPixel;
  }
  float TwipsPerPixelY() override {
    call("TwipsPerPixelY");
    return kTwipsPerPixel;
  }
  void SetOuterWidthTwips(float twips) override {
    call("SetOuterWidthTwips");
    outerWidthTwips = twips;
  }
  void SetOuterHeightTwips(float twips) override {
    call("SetOuterHeightTwips");
    outerHeightTwips = twips;
  }
  const Picture& GetPicture() override {
    call("GetPicture");
    return picture;
  }
  void SetWindowRegion(std::vector<RegionRect> rects) override {
    call("SetWindowRegion");
    region = std::move(rects);
  }

  float clientWidth() const { return outerWidthTwips / kTwipsPerPixel - 2 * kSide; }
  float clientHeight() const { return outerHeightTwips / kTwipsPerPixel - kTop - kSide; }

 private:
  void call(const std::string& name) {
    m_log.push_back("shape:" + name);
    m_faults.check("shape:" + name);
  }

  CallLog& m_log;
  Faults& m_faults;
};

class FakePlatform : public Form1Platform {
 public:
  FakePlatform(CallLog& log, Faults& faults, FakeShapeWindow& shape)
      : m_log(log), m_faults(faults), m_shape(shape) {}

  // What the window shows; changed only by calls that went through.
  bool hasPicture = false;
  bool layered = false;
  std::optional<std::uint8_t> opacity;
  bool timerEnabled = false;
  std::string addressText;
  bool addressBoxFocused = false;
  std::vector<std::string> dropdown;
  std::string caption = "0 %";  // as laid out
  int captureReleases = 0;
  int moves = 0;
  bool closed = false;
  bool ended = false;

  void AddLayeredStyle() override {
    call("AddLayeredStyle");
    layered = true;
  }
  bool HasPicture() override {
    call("HasPicture");
    return hasPicture;
  }
  ShapeWindow& ShapeTarget() override {
    call("ShapeTarget");
    return m_shape;
  }
  void ApplyOpacity(std::uint8_t alpha) override {
    call("ApplyOpacity", std::to_string(alpha));
    opacity = alpha;
  }
  void SetTimerEnabled(bool enabled) override {
    call("SetTimerEnabled", enabled ? "on" : "off");
    timerEnabled = enabled;
  }
  std::string AddressText() override {
    call("AddressText");
    return addressText;
  }
  void FocusAddressBox() override {
    call("FocusAddressBox");
    addressBoxFocused = true;
  }
  void AppendAddressItem(const std::string& text) override {
    call("AppendAddressItem", text);
    dropdown.push_back(text);
  }
  void SetProgressCaption(const std::string& text) override {
    call("SetProgressCaption", text);
    caption = text;
  }
  void ReleaseCapture() override {
    call("ReleaseCapture");
    ++captureReleases;
  }
  void BeginWindowMove() override {
    call("BeginWindowMove");
    ++moves;
  }
  void CloseWindow() override {
    call("CloseWindow");
    closed = true;
  }
  void EndProgram() override {
    call("EndProgram");
    ended = true;
  }

 private:
  void call(const std::string& name, const std::string& argument = {}) {
    m_log.push_back(argument.empty() ? name : name + " " + argument);
    m_faults.check(name);
  }

  CallLog& m_log;
  Faults& m_faults;
  FakeShapeWindow& m_shape;
};

class FakeWebBrowser : public WebBrowser {
 public:
  FakeWebBrowser(CallLog& log, Faults& faults) : m_log(log), m_faults(faults) {}

  std::vector<std::string> navigated;  // addresses whose Navigate2 went through
  int backs = 0, forwards = 0, stops = 0, refreshes = 0;

  void Navigate2(const std::string& address) override {
    call("Navigate2", address);
    navigated.push_back(address);
  }
  void GoBack() override {
    call("GoBack");
    ++backs;
  }
  void GoForward() override {
    call("GoForward");
    ++forwards;
  }
  void Stop() override {
    call("Stop");
    ++stops;
  }
  void Refresh() override {
    call("Refresh");
    ++refreshes;
  }

 private:
  void call(const std::string& name, const std::string& argument = {}) {
    m_log.push_back(argument.empty() ? name : name + " " + argument);
    m_faults.check(name);
  }

  CallLog& m_log;
  Faults& m_faults;
};

// A window with its fakes, wired as the program wires the real ones.
struct World {
  CallLog log;
  Faults faults;
  FakeShapeWindow shape{log, faults};
  FakePlatform platform{log, faults, shape};
  FakeWebBrowser wb{log, faults};
  Form1 form{platform, wb};

  // The calls logged from index `mark` on.
  CallLog since(std::size_t mark) const {
    return CallLog(log.begin() + static_cast<std::ptrdiff_t>(mark), log.end());
  }
  // Start-up and the first activation, as the window goes through them when it first shows.
  void show() {
    form.Form_Load();
    form.Form_Activate();
  }
};

}  // namespace vitrel::fakes
