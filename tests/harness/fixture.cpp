/*
 * Starts the program for each test, drives it with pointer and keyboard input, and judges it by
 * polling its opacity and screenshots. The base SetUp returns once the window is shown, and the
 * served variant goes on until the opacity reads 245. Client coordinates go through toScreen
 * before they reach the pointer or a screenshot.
 */
#include "fixture.h"

#include <iostream>

namespace e2e {

void AppTest::SetUp() {
  ASSERT_TRUE(XSession::get().healthy()) << "window manager or compositor gone";
  input::park();
  m_app = std::make_unique<VitrelApp>(std::vector<std::string>{}, appEnv());
  const auto t0 = Clock::now();
  ASSERT_TRUE(m_app->waitUntilShown())
      << "the program's window did not show (program "
      << (m_app->running() ? "still running" : "ended") << ")\nstderr:\n"
      << m_app->stderrTail();
  std::cout << "[e2e] window shown after " << secondsSince(t0) << " s" << std::endl;
}

void AppTest::TearDown() {
  // SetUp can stop at its first assertion, before m_app is made.
  if (!m_app) return;
  if (HasFailure()) {
    if (auto s = screenshot("at-failure")) std::cout << "[e2e] failure screenshot " << s->path << "\n";
    std::cout << "[e2e] program stderr (tail):\n" << m_app->stderrTail() << std::endl;
  }
  m_app.reset();
}

bool AppTest::clickControl(const Rect& r, int scale) {
  m_flip = !m_flip;
  // The spots are near opposite corners: a 20x20 control at (10, 10) is clicked at (13, 13), then
  // at (26, 26).
  const Point c = m_flip ? Point{r.x + 3, r.y + 3} : Point{r.x + r.width - 4, r.y + r.height - 4};
  return input::moveTo(at(c.x * scale, c.y * scale)) && input::click(1);
}

bool AppTest::waitOpacity(int value, std::chrono::milliseconds limit) {
  return waitUntil([&] { return m_app->opacity() == value; }, limit);
}

void AppTest::typeAddress(const std::string& text) {
  ASSERT_TRUE(input::moveTo(at(300, 66)));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(input::key("ctrl+a"));
  ASSERT_TRUE(input::type(text));
}

void AppTest::go(const std::string& text) {
  typeAddress(text);
  ASSERT_TRUE(input::key("Return"));
}

bool AppTest::waitFadeDone(std::chrono::milliseconds limit) {
  return waitOpacity(245, limit);
}

std::optional<Shot> AppTest::shot(const std::string& label, bool announce) {
  input::park();
  return screenshot(label, announce);
}

Image AppTest::windowImage(const Shot& s) const {
  const auto g = m_app->geometry();
  return g ? s.image.crop(*g) : Image();
}

bool AppTest::waitForPage(const Rgb& colour, const std::string& label,
                          std::chrono::milliseconds limit, const Rect& area) {
  // The expected colour is worked out once, from the opacity at entry, so the fade should have
  // ended before this call.
  const Rgb want = asShown(colour, m_app->opacity());
  std::optional<Shot> last;
  double share = 0;
  const bool ok = waitUntil(
      [&] {
        last = shot(label, false);
        const auto onScreen = m_app->toScreen(area);
        // A missing screenshot or position counts as not yet, and polling goes on until the limit.
        if (!last || !onScreen) return false;
        share = last->image.shareNear(*onScreen, want, 6);
        return share > 0.9;
      },
      limit, std::chrono::milliseconds(150));
  if (ok) std::cout << "[e2e] screenshot " << last->path << std::endl;
  if (!ok)
    ADD_FAILURE() << "the view does not show " << describe(colour) << " (seen on "
                  << static_cast<int>(share * 100) << " % of the area); "
                  << (last ? last->path : std::string("no screenshot"));
  return ok;
}

void ServedAppTest::SetUp() {
  AppTest::SetUp();
  // A failed ASSERT in the base SetUp returns only from that function, so this check keeps app()
  // from being used without a shown window.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFadeDone()) << "opacity " << app().opacity();
}

void ServedAppTest::TearDown() {
  if (HasFailure()) std::cout << "[e2e] server log: " << m_server.describeLog() << std::endl;
  AppTest::TearDown();
}

}  // namespace e2e
