// The window's keys and the mouse's side buttons, pressed for real on the running program: each
// outcome is read from the server's request log, the screen or the opacity property.
#include <gtest/gtest.h>

#include <iostream>

#include "harness/fixture.h"
#include "harness/http_server.h"
#include "harness/timing.h"

namespace e2e {
namespace {

const Rgb kColourA{200, 40, 40};
const Rgb kColourLink{40, 160, 60};
const Rgb kColourSlow{40, 40, 200};
// A point on the page, clear of everything the pages put there.
constexpr Point kOnPage{24 + 500, 80 + 400};

// Tells the server about every key the page receives, and about Escape by a path of its own.
const char* const kKeyPage = R"(<!doctype html><html><head><title>Keys</title></head>
<body style="margin:0;background:#e0e0e0;height:100vh">
<script>
document.addEventListener('keydown', function (e) {
  // A modifier's own press reaches the page before the window's key, as in every browser.
  if (['Control', 'Alt', 'Shift', 'Meta'].indexOf(e.key) >= 0) return;
  new Image().src = (e.key === 'Escape' ? '/saw-escape' : '/saw-key') + '?k=' +
      encodeURIComponent(e.key) + '&t=' + Date.now();
});
</script></body></html>)";

// Slow to answer a Ctrl: the window's Ctrl+L takes the focus to the address box before the page
// has let the Ctrl go by, and the engine hands it back to the window only after that.
const char* const kSlowCtrlPage = R"(<!doctype html><html><head><title>Slow Ctrl</title></head>
<body style="margin:0;background:#e0e0e0;height:100vh">
<script>
document.addEventListener('keydown', function (e) {
  if (e.key === 'Control') {
    for (var until = Date.now() + 400; Date.now() < until;) {}
    setTimeout(function () { new Image().src = '/ctrl-done?t=' + Date.now(); }, 0);
    return;
  }
  if (['Alt', 'Shift', 'Meta'].indexOf(e.key) >= 0) return;
  new Image().src = '/saw-key?k=' + encodeURIComponent(e.key) + '&t=' + Date.now();
});
</script></body></html>)";

// A link over the whole page: a press that the view took for a primary click would follow it.
std::string linkPage() {
  return "<!doctype html><html><head><title>Link</title></head><body style=\"margin:0\">"
         "<a href=\"/trap\" style=\"position:fixed;left:0;top:0;right:0;bottom:0;background:" +
         css(kColourLink) + "\">link</a></body></html>";
}

// Reports the width of its viewport in CSS pixels whenever it changes, which zoom does.
const char* const kZoomPage = R"(<!doctype html><html><head><title>Zoom</title></head>
<body style="margin:0;background:#f0f0c0">
<script>
var last = -1;
setInterval(function () {
  if (window.innerWidth !== last) {
    last = window.innerWidth;
    new Image().src = '/width?w=' + last + '&t=' + Date.now();
  }
}, 20);
</script></body></html>)";

const char* const kFieldPage = R"(<!doctype html><html><head><title>Field</title></head>
<body style="margin:0;background:#ffffff">
<form action="/submit" method="get">
<input name="q" id="q" style="position:absolute;left:100px;top:100px;width:400px;height:40px;font-size:20px">
</form>
<script>
document.getElementById('q').addEventListener('input', function (e) {
  new Image().src = '/value?v=' + encodeURIComponent('[' + e.target.value + ']') + '&t=' + Date.now();
});
</script></body></html>)";

std::string percentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

class WindowKeysTest : public ServedAppTest {
 protected:
  void SetUp() override {
    m_server.route("/a", pages::fixed(pages::coloured("Page A", css(kColourA), "A")));
    m_server.route("/link", pages::fixed(linkPage()));
    m_server.route("/trap", pages::fixed(pages::coloured("Trap", "#000000", "T")));
    m_server.route("/keys", pages::fixed(kKeyPage));
    m_server.route("/slow-ctrl", pages::fixed(kSlowCtrlPage));
    m_server.route("/zoom", pages::fixed(kZoomPage));
    m_server.route("/field", pages::fixed(kFieldPage));
    m_server.route("/slow", pages::slow("Slow page", css(kColourSlow), std::chrono::seconds(10)));
    for (const char* beacon :
         {"/ctrl-done", "/saw-key", "/saw-escape", "/width", "/submit", "/value", "/ran"}) {
      m_server.route(beacon, pages::fixed("ok"));
    }
    ServedAppTest::SetUp();
  }

  // Loads the key page and puts the focus in it, proven by a key the page reports.
  void focusKeyPage() {
    go(m_server.url("/keys"));
    ASSERT_TRUE(waitForPage({0xe0, 0xe0, 0xe0}, "keys"));
    ASSERT_TRUE(input::moveTo(at(kOnPage)));
    ASSERT_TRUE(input::click(1));
    const int before = m_server.count("/saw-key");
    ASSERT_TRUE(input::key("x"));
    // Generous: under the sanitizers on a busy machine the first key can take many seconds.
    if (!m_server.waitForRequests("/saw-key", before + 1, std::chrono::seconds(30))) {
      shot("focus-lost");
      input::key("y");
      bool y = m_server.waitForRequests("/saw-key", before + 1, std::chrono::seconds(5));
      input::click(1);
      input::key("z");
      bool z = m_server.waitForRequests("/saw-key", before + 1, std::chrono::seconds(5));
      FAIL() << "the page did not get the focus; y " << y << " z " << z << " " << m_server.describeLog();
    }
  }

  // The query value `name` of the latest request for `path`.
  std::string lastQuery(const std::string& path, const std::string& name) {
    const auto entry = m_server.last(path);
    if (!entry) return "";
    const std::string& t = entry->request.target;
    const std::size_t at = t.find(name + "=");
    if (at == std::string::npos) return "";
    const std::size_t end = t.find('&', at);
    return t.substr(at + name.size() + 1, end == std::string::npos ? end : end - at - name.size() - 1);
  }

};

TEST_F(WindowKeysTest, FocusKeysTakeTheFocusFromThePageAndSelectTheAddress) {
  for (const std::string k : {"ctrl+l", "alt+d", "F6"}) {
    SCOPED_TRACE(k);
    focusKeyPage();
    const int keysSeen = m_server.count("/saw-key");
    const int before = m_server.count("/a");
    ASSERT_TRUE(input::key(k));
    // Typed text replaces the whole address, which goes nowhere unless it is all gone.
    ASSERT_TRUE(input::type(m_server.url("/a")));
    ASSERT_TRUE(input::key("Return"));
    EXPECT_TRUE(m_server.waitForRequests("/a", before + 1, std::chrono::seconds(15)));
    EXPECT_TRUE(waitForPage(kColourA, "a"));
    EXPECT_EQ(m_server.count("/saw-key"), keysSeen) << "the page got the window's key";
  }
}

// A window key that takes the focus from a page still busy with the key before it: the page's
// keys after it all reach the page.
TEST_F(WindowKeysTest, APageSlowToAnswerAKeyLosesNoKeyAfterAWindowKey) {
  go(m_server.url("/slow-ctrl"));
  ASSERT_TRUE(waitForPage({0xe0, 0xe0, 0xe0}, "slow-ctrl"));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(input::moveTo(at(kOnPage)));
    ASSERT_TRUE(input::click(1));
    const int keysSeen = m_server.count("/saw-key");
    ASSERT_TRUE(input::key("x"));
    ASSERT_TRUE(m_server.waitForRequests("/saw-key", keysSeen + 1, std::chrono::seconds(30)))
        << "the page did not get the focus";
    const int ctrls = m_server.count("/ctrl-done");
    ASSERT_TRUE(input::key("ctrl+l"));
    ASSERT_TRUE(m_server.waitForRequests("/ctrl-done", ctrls + 1, std::chrono::seconds(15)));
    // Back to the page: its first key is the page's.
    ASSERT_TRUE(input::moveTo(at(kOnPage)));
    ASSERT_TRUE(input::click(1));
    ASSERT_TRUE(input::key("y"));
    EXPECT_TRUE(m_server.waitForRequests("/saw-key", keysSeen + 2, std::chrono::seconds(15)))
        << "the page's first key after the window's Ctrl+L was lost";
    const auto last = m_server.last("/saw-key");
    ASSERT_TRUE(last);
    EXPECT_NE(last->request.target.find("k=y"), std::string::npos) << last->request.target;
  }
}

TEST_F(WindowKeysTest, BackAndForwardByKeysAndSideButtons) {
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  go(m_server.url("/link"));
  ASSERT_TRUE(waitForPage(kColourLink, "link"));
  struct Step {
    bool button;
    std::string what;  // key, or button number
    Rgb shows;
  };
  for (const Step& s : {Step{false, "alt+Left", kColourA}, Step{false, "alt+Right", kColourLink},
                        Step{true, "8", kColourA}, Step{true, "9", kColourLink},
                        Step{true, "8", kColourA}}) {
    SCOPED_TRACE(s.what);
    if (s.button) {
      // Over the link, which the press must not follow.
      ASSERT_TRUE(input::moveTo(at(kOnPage)));
      ASSERT_TRUE(input::click(std::stoi(s.what)));
    } else {
      ASSERT_TRUE(input::key(s.what));
    }
    EXPECT_TRUE(waitForPage(s.shows, "after-" + s.what));
  }
  EXPECT_EQ(m_server.count("/trap"), 0) << "a side button followed the link";
}

TEST_F(WindowKeysTest, ReloadKeysLoadThePageAgainFromTheBoxAndFromThePage) {
  focusKeyPage();
  const int keysSeen = m_server.count("/saw-key");
  int loads = m_server.count("/keys");
  for (const std::string k : {"F5", "ctrl+r"}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(input::key(k));
    EXPECT_TRUE(m_server.waitForRequests("/keys", ++loads, std::chrono::seconds(15)));
  }
  go(m_server.url("/a"));  // the focus in the address box
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  ASSERT_TRUE(input::key("F5"));
  EXPECT_TRUE(m_server.waitForRequests("/a", 2, std::chrono::seconds(15)));
  EXPECT_EQ(m_server.count("/saw-key"), keysSeen) << "the page got a reload key";
}

TIMING_TEST_F(WindowKeysTest, EscapeStopsALoadAndOtherwiseGoesToThePage) {
  focusKeyPage();
  ASSERT_TRUE(input::key("Escape"));
  EXPECT_TRUE(m_server.waitForRequests("/saw-escape", 1, std::chrono::seconds(10)))
      << "with nothing loading, Escape belongs to the page";

  go(m_server.url("/slow"));
  ASSERT_TRUE(m_server.waitForRequests("/slow", 1, std::chrono::seconds(15)));
  ASSERT_TRUE(waitForPage(kColourSlow, "slow-partial"));
  const auto started = m_server.last("/slow")->request.arrived;
  ASSERT_TRUE(input::key("Escape"));
  const auto end = m_server.waitForEnd("/slow", std::chrono::seconds(8));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->outcome, Outcome::ClientClosed);
  std::cout << "[e2e] Escape ended the load "
            << std::chrono::duration<double>(end->ended - started).count()
            << " s after the request (the page takes 10 s)" << std::endl;
}

// A javascript: address that has run leaves nothing loading, though it started no load to
// finish: Escape is the page's again.
TEST_F(WindowKeysTest, AfterAJavascriptAddressEscapeGoesToThePage) {
  focusKeyPage();
  ASSERT_TRUE(input::key("ctrl+l"));
  ASSERT_TRUE(input::type("javascript:void(new Image().src='/ran')"));
  ASSERT_TRUE(input::key("Return"));
  ASSERT_TRUE(m_server.waitForRequests("/ran", 1, std::chrono::seconds(10)));
  ASSERT_TRUE(input::moveTo(at(kOnPage)));
  ASSERT_TRUE(input::click(1));
  const int before = m_server.count("/saw-escape");
  // The address's run is told a moment after its script ran.
  EXPECT_TRUE(waitUntil(
      [&] {
        input::key("Escape");
        return m_server.waitForRequests("/saw-escape", before + 1, std::chrono::milliseconds(500));
      },
      std::chrono::seconds(5)))
      << "Escape did not reach the page: " << m_server.describeLog();
}

// With the dropdown open, Escape closes the dropdown and nothing else: the load goes on.
TEST_F(WindowKeysTest, EscapeInAnOpenDropdownOnlyClosesIt) {
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  go(m_server.url("/slow"));
  ASSERT_TRUE(m_server.waitForRequests("/slow", 1, std::chrono::seconds(15)));
  // The arrow at the box's right end opens the list; its rows lie under the box.
  const Point arrow = at(controls::txtURL.x + controls::txtURL.width - 10, 66);
  // Right of the addresses in the first row, where the list is plain white.
  const Point firstRow = at(controls::txtURL.x + 450, controls::txtURL.y + controls::txtURL.height + 8);
  ASSERT_TRUE(input::moveTo(arrow));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(waitUntil(
      [&] {
        input::park();
        const auto s = screenshot("dropdown", false);
        // The list's white rows cover what was the page's colour below the box.
        return s && s->image.shareNear({firstRow.x, firstRow.y, 40, 4}, {255, 255, 255}, 10) > 0.9;
      },
      std::chrono::seconds(5)))
      << "the dropdown did not open";
  ASSERT_TRUE(input::key("Escape"));
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto s = screenshot("dropdown-closed", false);
        return s && s->image.shareNear({firstRow.x, firstRow.y, 40, 4}, {255, 255, 255}, 10) < 0.1;
      },
      std::chrono::seconds(5)))
      << "Escape did not close the dropdown";
  const auto end = m_server.waitForEnd("/slow", std::chrono::seconds(20));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->outcome, Outcome::Completed) << "Escape in the dropdown stopped the load";
}

TEST_F(WindowKeysTest, OpacityKeysStepLikeTheButtonsWithTheSameLimits) {
  ASSERT_EQ(app().opacity(), 245);
  ASSERT_TRUE(input::key("ctrl+shift+Up"));
  ASSERT_TRUE(waitOpacity(255)) << app().opacity();
  ASSERT_TRUE(input::key("ctrl+shift+Up"));
  for (int want = 245; want >= 125; want -= 10) {
    ASSERT_TRUE(input::key("ctrl+shift+Down"));
    ASSERT_TRUE(waitOpacity(want)) << "wanted " << want << ", reads " << app().opacity();
  }
  // At the lower limit, nothing more; the next step up starts from it.
  ASSERT_TRUE(input::key("ctrl+shift+Down"));
  ASSERT_TRUE(input::key("ctrl+shift+Up"));
  EXPECT_TRUE(waitOpacity(135)) << app().opacity();
  // From the page too.
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  ASSERT_TRUE(input::moveTo(at(kOnPage)));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(input::key("ctrl+shift+Up"));
  EXPECT_TRUE(waitOpacity(145)) << app().opacity();
}

TEST_F(WindowKeysTest, ZoomKeysAndCtrlWheelStepThroughTheLevels) {
  go(m_server.url("/zoom"));
  auto width = [&] { return lastQuery("/width", "w"); };
  auto waitLevel = [&](double level) {
    const int want = static_cast<int>(controls::WB.width / level + 0.5);
    const bool ok = waitUntil(
        [&] {
          const std::string w = width();
          return !w.empty() && std::abs(std::stoi(w) - want) <= 2;
        },
        std::chrono::seconds(10));
    if (!ok) ADD_FAILURE() << "at zoom " << level << " the page's width should be about " << want
                           << ", it reported " << width();
    return ok;
  };
  ASSERT_TRUE(waitLevel(1.0));
  struct Step {
    std::string key;  // "wheel-up" / "wheel-down": Ctrl+wheel over the page
    double level;
  };
  for (const Step& s :
       {Step{"ctrl+plus", 1.10}, Step{"ctrl+equal", 1.20}, Step{"ctrl+minus", 1.10},
        Step{"ctrl+0", 1.00}, Step{"ctrl+minus", 0.90}, Step{"ctrl+minus", 0.80},
        Step{"ctrl+minus", 0.67}, Step{"ctrl+minus", 0.50}, Step{"ctrl+minus", 0.30},
        Step{"ctrl+minus", 0.30}, Step{"ctrl+plus", 0.50}, Step{"ctrl+0", 1.00},
        Step{"wheel-up", 1.10}, Step{"wheel-up", 1.20}, Step{"wheel-down", 1.10},
        Step{"wheel-down", 1.00}, Step{"wheel-down", 0.90}}) {
    SCOPED_TRACE(s.key);
    if (s.key.rfind("wheel-", 0) == 0) {
      ASSERT_TRUE(input::moveTo(at(kOnPage)));
      ASSERT_TRUE(input::xdotool({"keydown", "ctrl"}));
      ASSERT_TRUE(input::click(s.key == "wheel-up" ? 4 : 5));
      ASSERT_TRUE(input::xdotool({"keyup", "ctrl"}));
    } else {
      ASSERT_TRUE(input::key(s.key));
    }
    ASSERT_TRUE(waitLevel(s.level));
  }
  // The steps 3.00 at the top.
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(input::key("ctrl+plus"));
  EXPECT_TRUE(waitLevel(3.00));
}

// The engine's text fields have no undo of their own (Ctrl+Z does nothing in them, with or
// without this window's keys); that the page receives Ctrl+Z is shown below.
TEST_F(WindowKeysTest, APagesTextFieldKeepsItsEditingKeys) {
  go(m_server.url("/field"));
  ASSERT_TRUE(waitForPage({255, 255, 255}, "field"));
  ASSERT_TRUE(input::moveTo(at(24 + 300, 80 + 120)));
  ASSERT_TRUE(input::click(1));
  struct Step {
    std::string keys;   // "type:" and text, or a key
    std::string value;  // the field's value afterwards, as the page reports it; "" no change
  };
  for (const Step& s : {Step{"type:abc", "abc"}, Step{"BackSpace", "ab"}, Step{"Home", ""},
                        Step{"type:Z", "Zab"}, Step{"End", ""}, Step{"type:!", "Zab!"},
                        Step{"ctrl+a", ""},
                        Step{"ctrl+c", ""}, Step{"End", ""}, Step{"ctrl+v", "Zab!Zab!"},
                        Step{"ctrl+a", ""}, Step{"ctrl+x", "[]"}, Step{"type:q", "q"},
                        Step{"ctrl+v", "qZab!Zab!"}, Step{"Left", ""}, Step{"Left", ""},
                        Step{"type:-", "qZab!Za-b!"}}) {
    SCOPED_TRACE(s.keys);
    if (s.keys.rfind("type:", 0) == 0) {
      ASSERT_TRUE(input::type(s.keys.substr(5)));
    } else {
      ASSERT_TRUE(input::key(s.keys));
    }
    if (s.value.empty()) continue;
    const std::string want = s.value == "[]" ? "[]" : "[" + s.value + "]";
    EXPECT_TRUE(waitUntil([&] { return percentDecoded(lastQuery("/value", "v")) == want; },
                          std::chrono::seconds(10)))
        << "the field holds " << percentDecoded(lastQuery("/value", "v")) << ", not " << want;
  }
  ASSERT_TRUE(input::key("Return"));
  ASSERT_TRUE(m_server.waitForRequests("/submit", 1, std::chrono::seconds(15)));
  EXPECT_EQ(lastQuery("/submit", "q"), "qZab%21Za-b%21");
}

TEST_F(WindowKeysTest, ThePageReceivesTheKeysTheWindowLeavesIt) {
  focusKeyPage();
  int seen = m_server.count("/saw-key");
  for (const std::string k : {"ctrl+a", "ctrl+c", "ctrl+v", "ctrl+x", "ctrl+z", "BackSpace",
                              "Home", "End", "Left", "Right", "shift+Left", "ctrl+Down", "q"}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(input::key(k));
    EXPECT_TRUE(m_server.waitForRequests("/saw-key", ++seen, std::chrono::seconds(10)))
        << "the page did not receive " << k;
  }
}

TEST_F(WindowKeysTest, CloseKeysEndTheProgramWithStatusZero) {
  // From the page, and from the address box in a fresh program.
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  ASSERT_TRUE(input::moveTo(at(kOnPage)));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(input::key("ctrl+w"));
  auto status = app().waitExit(std::chrono::seconds(10));
  ASSERT_TRUE(status) << "Ctrl+W left the program running";
  EXPECT_TRUE(status->success()) << status->describe();

  m_app = std::make_unique<VitrelApp>();
  ASSERT_TRUE(m_app->waitUntilShown());
  ASSERT_TRUE(input::moveTo(at(300, 66)));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(input::key("ctrl+q"));
  status = app().waitExit(std::chrono::seconds(10));
  ASSERT_TRUE(status) << "Ctrl+Q left the program running";
  EXPECT_TRUE(status->success()) << status->describe();
}

}  // namespace
}  // namespace e2e
