#pragma once
// A test with the program freshly started and its window on the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app.h"
#include "controls.h"
#include "http_server.h"
#include "input.h"
#include "poll.h"
#include "shots.h"
#include "x_session.h"

namespace e2e {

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
  // double-click distance apart, so quick clicks stay single clicks). `scale`: the window's
  // GDK_SCALE, `r` being in its logical pixels.
  bool clickControl(const Rect& r, int scale = 1);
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

  std::unique_ptr<VitrelApp> m_app;
  bool m_flip = false;
};

// An AppTest whose pages come from a server of its own. A test's SetUp sets the routes and then
// calls this one, which starts the program and returns once the fade has ended, so that every
// screenshot sees the same opacity. A failed test prints the server's log.
class ServedAppTest : public AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  HttpServer m_server;
};

}  // namespace e2e
