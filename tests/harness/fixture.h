#pragma once
// A test with the program freshly started and its window on the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app.h"
#include "input.h"
#include "poll.h"
#include "shots.h"
#include "x_session.h"

namespace e2e {

// Positions of the window's controls, in client coordinates (left, top, width, height).
namespace controls {
inline constexpr Rect txtURL{32, 56, 617, 21};
inline constexpr Rect WB{24, 80, 949, 647};
inline constexpr Rect lblPro{688, 58, 21, 16};
inline constexpr Rect Image8{880, 56, 20, 20};  // less see-through
inline constexpr Rect Image7{856, 56, 20, 20};  // more see-through
inline constexpr Rect Image6{944, 56, 16, 16};  // exit
inline constexpr Rect Image5{808, 56, 19, 19};  // reload
inline constexpr Rect Image4{784, 56, 19, 19};  // stop
inline constexpr Rect Image3{656, 56, 20, 20};  // go
inline constexpr Rect Image2{760, 56, 19, 19};  // forward
inline constexpr Rect Image1{736, 56, 19, 19};  // back
inline constexpr Rect Label1{24, 48, 948, 33};  // drag bar
inline constexpr int kWidth = 1000;
inline constexpr int kHeight = 750;
}  // namespace controls

inline Point centreOf(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the program gets in its environment beyond the harness's own (e.g. "GDK_SCALE=2").
  virtual std::vector<std::string> appEnv() const { return {}; }

  VitrelApp& app() { return *m_app; }
  // Screen position of client point (cx, cy).
  Point at(int cx, int cy) const { return m_app->toScreen(cx, cy); }
  Point at(Point c) const { return at(c.x, c.y); }
  // Clicks the middle of a control (alternating between two spots more than the toolkit's
  // double-click distance apart, so quick clicks stay single clicks).
  bool clickControl(const Rect& r);
  // Clicks into the address box, replaces its text with `text` (not yet entered).
  void typeAddress(const std::string& text);
  // typeAddress, then Enter: GO.
  void go(const std::string& text);
  // Waits for the opacity to read `value` (255: property gone or 255).
  bool waitOpacity(int value, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Waits for the fade to end at 245 (or whatever it ends at).
  bool waitFadeDone(std::chrono::milliseconds limit = std::chrono::seconds(8));
  // Screenshot with the pointer parked outside the window.
  std::optional<Shot> shot(const std::string& label, bool announce = true);
  // The window's part of a screenshot.
  Image windowImage(const Shot& s) const;
  // Polls screenshots until `area` of the window (client coordinates; by default the middle of
  // the view) shows `colour` on nine tenths of it; the last screenshot's path goes into the
  // failure message.
  bool waitForPage(const Rgb& colour, const std::string& label,
                   std::chrono::milliseconds limit = std::chrono::seconds(20),
                   const Rect& area = kMiddleOfThePage);

  // Part of the view that the test pages' big letter never covers.
  static constexpr Rect kMiddleOfThePage{24 + 300, 80 + 250, 600, 350};

  std::unique_ptr<VitrelApp> m_app;
  bool m_flip = false;
};

}  // namespace e2e
