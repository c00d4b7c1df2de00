// Navigation against pages served on 127.0.0.1 by the test: the address box, the dropdown, the
// navigation buttons and the progress caption.
#include <gtest/gtest.h>

#include <iostream>

#include "harness/fixture.h"
#include "harness/http_server.h"
#include "harness/other_window.h"
#include "harness/timing.h"

// Xlib last: its macros clash with gtest.
#include <X11/Xlib.h>

namespace e2e {
namespace {

const Rgb kColourA{200, 40, 40};
const Rgb kColourB{40, 160, 60};
const Rgb kColourSlow{40, 40, 200};

// The caption's place: lblPro sizes itself to its text, so this is wide enough for "100 %" but
// stops short of the back button.
constexpr Rect kCaptionArea{686, 56, 48, 22};

class NavigationTest : public ServedAppTest {
 protected:
  void SetUp() override {
    m_server.route("/a", pages::fixed(pages::coloured("Page A", css(kColourA), "A")));
    m_server.route("/b", pages::fixed(pages::coloured("Page B", css(kColourB), "B")));
    m_server.route("/slow", pages::slow("Slow page", css(kColourSlow), std::chrono::seconds(6)));
    m_server.route("/slower",
                   pages::slow("Slower page", css(kColourSlow), std::chrono::seconds(10)));
    ServedAppTest::SetUp();
  }

  // GO with `text` typed where the focus already is (the address box, after activation).
  void goFromTheFocus(const std::string& text) {
    ASSERT_TRUE(input::type(text));
    ASSERT_TRUE(input::key("Return"));
  }

  std::optional<Image> caption(const std::string& label, bool announce = false) {
    const auto s = shot(label, announce);
    const auto g = app().geometry();
    if (!s || !g) return std::nullopt;
    return s->image.crop({g->x + kCaptionArea.x, g->y + kCaptionArea.y, kCaptionArea.width,
                          kCaptionArea.height});
  }

};

TEST_F(NavigationTest, EnterInTheAddressBoxLoadsTheTypedAddress) {
  go(m_server.url("/a"));
  ASSERT_TRUE(m_server.waitForRequests("/a", 1, std::chrono::seconds(15)));
  EXPECT_EQ(m_server.last("/a")->request.method, "GET");
  waitForPage(kColourA, "page-a");
}

TEST_F(NavigationTest, AddressBoxHasTheFocusAtStart) {
  goFromTheFocus(m_server.url("/a"));
  EXPECT_TRUE(m_server.waitForRequests("/a", 1, std::chrono::seconds(15)))
      << "typing without clicking first reached no address box";
}

TEST_F(NavigationTest, AddressWithoutSchemeLoadsOverHttp) {
  go("127.0.0.1:" + std::to_string(m_server.port()) + "/b");
  ASSERT_TRUE(m_server.waitForRequests("/b", 1, std::chrono::seconds(15)));
  waitForPage(kColourB, "page-b");
}

TEST_F(NavigationTest, GoButtonLoadsTheTypedAddress) {
  ASSERT_TRUE(input::moveTo(at(300, 66)));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(input::type(m_server.url("/b")));
  ASSERT_TRUE(clickControl(controls::Image3));
  ASSERT_TRUE(m_server.waitForRequests("/b", 1, std::chrono::seconds(15)));
  waitForPage(kColourB, "page-b");
}

TEST_F(NavigationTest, EmptyAddressBoxWithEnterRequestsNothing) {
  ASSERT_TRUE(input::moveTo(at(300, 66)));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(input::key("Return"));
  EXPECT_FALSE(waitUntil([&] { return !m_server.log().empty(); }, std::chrono::seconds(1)))
      << m_server.describeLog();
  // The same box, typed into, does reach the server: the silence above was the empty text's.
  go(m_server.url("/a"));
  EXPECT_TRUE(m_server.waitForRequests("/a", 1, std::chrono::seconds(15)));
}

TEST_F(NavigationTest, BackAndForwardMoveBetweenTwoPages) {
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  go(m_server.url("/b"));
  ASSERT_TRUE(waitForPage(kColourB, "b"));
  ASSERT_TRUE(clickControl(controls::Image1));
  ASSERT_TRUE(waitForPage(kColourA, "back-to-a"));
  ASSERT_TRUE(clickControl(controls::Image2));
  ASSERT_TRUE(waitForPage(kColourB, "forward-to-b"));
}

// Back shows the page as it was left, from the engine's page cache: the server is not asked
// for it again and its load script does not run again (it calls /ran each time it runs).
TEST_F(NavigationTest, BackShowsTheEarlierPageWithoutLoadingItAgain) {
  m_server.route("/kept", pages::fixed(pages::coloured("Kept page", css(kColourA), "K") +
                                       "<script>addEventListener('load', function () {"
                                       " new Image().src = '/ran?' + Date.now(); });</script>"));
  m_server.route("/ran", pages::fixed(""));
  go(m_server.url("/kept"));
  ASSERT_TRUE(waitForPage(kColourA, "kept"));
  ASSERT_TRUE(m_server.waitForRequests("/ran", 1, std::chrono::seconds(15)));
  go(m_server.url("/b"));
  ASSERT_TRUE(waitForPage(kColourB, "b"));

  ASSERT_TRUE(clickControl(controls::Image1));
  ASSERT_TRUE(waitForPage(kColourA, "back-to-kept"));
  // A page loaded again would ask for itself before it showed, and call /ran right after.
  EXPECT_FALSE(waitUntil([&] { return m_server.count("/kept") > 1 || m_server.count("/ran") > 1; },
                         std::chrono::seconds(2)))
      << m_server.describeLog();
}

TEST_F(NavigationTest, PickingTheFirstDropdownEntryLoadsIt) {
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  go(m_server.url("/b"));
  ASSERT_TRUE(waitForPage(kColourB, "b"));
  ASSERT_EQ(m_server.count("/a"), 1);

  const auto before = viewableTopLevels();
  // The arrow button at the right end of the address box.
  ASSERT_TRUE(input::moveTo(at(controls::txtURL.x + controls::txtURL.width - 10, 66)));
  ASSERT_TRUE(input::click(1));
  const std::optional<Rect> list = waitForNewTopLevel(before, std::chrono::seconds(5));
  ASSERT_TRUE(list) << "no dropdown list appeared";
  if (auto s = screenshot("dropdown-open")) std::cout << "[e2e] dropdown at " << describe(*list) << "\n";
  // The first entry is the list's top row.
  ASSERT_TRUE(input::moveTo({list->x + list->width / 2, list->y + 8}));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(m_server.waitForRequests("/a", 2, std::chrono::seconds(15)))
      << "picking the first entry did not load " << m_server.url("/a");
  waitForPage(kColourA, "picked-a");
}

TEST_F(NavigationTest, DownKeyInTheAddressBoxPicksTheFirstEntryAndLoadsIt) {
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  go(m_server.url("/b"));
  ASSERT_TRUE(waitForPage(kColourB, "b"));
  ASSERT_EQ(m_server.count("/a"), 1);
  // No entry is selected yet, so the first arrow step lands on the first one.
  ASSERT_TRUE(input::key("Down"));
  ASSERT_TRUE(m_server.waitForRequests("/a", 2, std::chrono::seconds(15)))
      << "Down in the address box did not load the first entry";
  waitForPage(kColourA, "down-a");
}

TIMING_TEST_F(NavigationTest, ProgressCaptionIsBelow100WhileASlowPageLoadsThen100) {
  // The caption after a finished load reads "100 %": that picture is the reference.
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  std::optional<Image> done, again;
  ASSERT_TRUE(waitUntil(
      [&] {
        again = caption("caption-after-a");
        const bool same = done && again && *done == *again;
        done = again;
        return same;
      },
      std::chrono::seconds(5), std::chrono::milliseconds(100)))
      << "the caption does not settle after a finished load";

  go(m_server.url("/slow"));
  ASSERT_TRUE(m_server.waitForRequests("/slow", 1, std::chrono::seconds(15)));
  // While the server is still dripping the body, the caption is not the finished one. (Not
  // waited for through the page's first part on the screen: when a page replaces another, the
  // engine may keep the old one up until much more of the new one has come, on two cores in
  // about a third of the runs.)
  std::optional<Image> during;
  const bool changed = waitUntil(
      [&] {
        during = caption("caption-during-slow");
        return during && !(*during == *done);
      },
      std::chrono::seconds(3), std::chrono::milliseconds(100));
  const auto inFlight = m_server.last("/slow");
  ASSERT_TRUE(during && inFlight);
  ASSERT_EQ(inFlight->outcome, Outcome::InFlight) << "the slow page was already done";
  EXPECT_TRUE(changed) << "the caption reads as after a finished load while the page is still "
                          "loading";

  const auto end = m_server.waitForEnd("/slow", std::chrono::seconds(15));
  ASSERT_TRUE(end);
  ASSERT_EQ(end->outcome, Outcome::Completed) << m_server.describeLog();
  std::optional<Image> after;
  EXPECT_TRUE(waitUntil(
      [&] {
        after = caption("caption-after-slow");
        return after && *after == *done;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(150)))
      << "the caption does not return to the finished-load picture";
}

TEST_F(NavigationTest, SwitchingAwayAndBackNeitherNavigatesAgainNorRestartsTheFade) {
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  ASSERT_TRUE(waitUntil([&] { return activeWindow() == app().window(); }, std::chrono::seconds(3)))
      << "the program's window is not the active one";
  {
    OtherWindow other;
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == other.id(); }, std::chrono::seconds(5)))
        << "the other window did not become active";
    requestActivation(app().window());
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == app().window(); },
                          std::chrono::seconds(5)))
        << "the program's window did not become active again";
  }
  // Activation runs once: no second navigation to the box's text, no fade from 35 again.
  EXPECT_FALSE(waitUntil([&] { return app().opacity() != 245 || m_server.count("/a") != 1; },
                         std::chrono::milliseconds(1500)))
      << "opacity " << app().opacity() << "; " << m_server.describeLog();
}

TIMING_TEST_F(NavigationTest, StopHaltsASlowLoad) {
  go(m_server.url("/slower"));
  ASSERT_TRUE(m_server.waitForRequests("/slower", 1, std::chrono::seconds(15)));
  // The load is under way once the server has the request (it answers with half the page at
  // once). Not waited for on the screen: the engine may show the first part only much later.
  const auto started = m_server.last("/slower")->request.arrived;
  ASSERT_TRUE(clickControl(controls::Image4));
  const auto end = m_server.waitForEnd("/slower", std::chrono::seconds(8));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->outcome, Outcome::ClientClosed) << m_server.describeLog();
  std::cout << "[e2e] the connection ended "
            << std::chrono::duration<double>(end->ended - started).count()
            << " s after the request (the page takes 10 s)" << std::endl;
}

// A loading page with nothing to show yet leaves the page before on screen, the engine holding
// back its pictures of the new one; Stop must act on the load all the same.
TIMING_TEST_F(NavigationTest, StopHaltsALoadThatHasShownNothingYet) {
  m_server.route("/committed", pages::fixed("ok"));
  m_server.route("/nothing-yet", [](const HttpRequest&, HttpConnection& c) {
    // Once its script runs the page is the one being parsed; the rest, comments only, never
    // comes while the test looks.
    const std::string first =
        "<!DOCTYPE html><html><head><title>Nothing yet</title></head><body>"
        "<script>new Image().src = '/committed';</script>";
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Length: 1000000\r\nConnection: close\r\n\r\n";
    if (!c.send(head + first)) return Outcome::ClientClosed;
    for (int i = 0; i < 200; ++i) {
      if (c.waitOrHangUp(std::chrono::milliseconds(100)) || !c.send("<!-- more -->\n"))
        return Outcome::ClientClosed;
    }
    return Outcome::Completed;
  });
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  go(m_server.url("/nothing-yet"));
  ASSERT_TRUE(m_server.waitForRequests("/committed", 1, std::chrono::seconds(15)))
      << m_server.describeLog();
  ASSERT_TRUE(waitForPage(kColourA, "a-while-nothing-yet", std::chrono::seconds(1)))
      << "the page before did not stay on screen";
  const auto clicked = Clock::now();
  ASSERT_TRUE(clickControl(controls::Image4));
  const auto end = m_server.waitForEnd("/nothing-yet", std::chrono::seconds(8));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->outcome, Outcome::ClientClosed) << m_server.describeLog();
  std::cout << "[e2e] the connection ended "
            << std::chrono::duration<double>(end->ended - clicked).count()
            << " s after the click on Stop (the page takes 20 s)" << std::endl;
}

// The tests above wait for the first part of a slow page before they act, so it must show
// however the network splits it, also where the engine's own first piece ends and wherever a
// layout falls between two pieces.
TIMING_TEST_F(NavigationTest, ASlowPageShowsItsFirstPartWhereverItsBytesAreSplit) {
  for (const std::size_t cut :
       {std::size_t{256}, std::size_t{512}, std::size_t{640}, std::size_t{1024}}) {
    SCOPED_TRACE("first " + std::to_string(cut) + " bytes alone");
    const std::string path = "/slow-cut-" + std::to_string(cut);
    m_server.route(path,
                   pages::slow("Slow page", css(kColourSlow), std::chrono::seconds(20), 20, cut));
    go(m_server.url("/a"));
    ASSERT_TRUE(waitForPage(kColourA, "a-before-" + std::to_string(cut)));
    go(m_server.url(path));
    ASSERT_TRUE(m_server.waitForRequests(path, 1, std::chrono::seconds(15)));
    ASSERT_TRUE(waitForPage(kColourSlow, "cut-" + std::to_string(cut), std::chrono::seconds(3)))
        << "the first part of the slow page never showed";
    const auto inFlight = m_server.last(path);
    ASSERT_TRUE(inFlight);
    EXPECT_EQ(inFlight->outcome, Outcome::InFlight) << "it only showed once it had all come in";
  }
}

TEST_F(NavigationTest, ReloadRequestsThePageAgain) {
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  ASSERT_EQ(m_server.count("/a"), 1);
  ASSERT_TRUE(clickControl(controls::Image5));
  EXPECT_TRUE(m_server.waitForRequests("/a", 2, std::chrono::seconds(15)))
      << m_server.describeLog();
  waitForPage(kColourA, "reloaded");
}

}  // namespace
}  // namespace e2e
