// Pages that hold their web process (an endless loop, an alert() loop, dialog after dialog, a
// leave-page question) against the user's GO, back, forward, reload, stop and the window's own
// controls. The pages are served on 127.0.0.1; "another site" is a second server reached by the
// name localhost.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "harness/fixture.h"
#include "harness/http_server.h"
#include "system/process_table.h"

namespace e2e {
namespace {

const Rgb kHung{170, 30, 140};
const Rgb kColourA{200, 40, 40};
const Rgb kColourB{40, 160, 60};
const Rgb kColourOther{40, 40, 200};
const Rgb kStoppedPage{244, 244, 244};  // the program's own page after a stop
const Rgb kDialog{251, 251, 251};       // the background of the page's dialogs

// Part of the view that the pages' big letter and their dialogs never cover.
constexpr Rect kPageArea{24 + 30, 80 + 420, 880, 200};

// Asks the server for `path` and waits for the answer, so the test knows how far the script
// has come even when it never returns to the event loop afterwards.
const std::string kBeacon =
    "function beacon(p){var x=new XMLHttpRequest();x.open('GET',p,false);x.send();}";

// A page that paints, says so, and then runs `script` in a timer.
std::string scriptPage(const std::string& title, const Rgb& colour, const std::string& script) {
  return pages::coloured(title, css(colour), "H") + "<script>" + kBeacon +
         "setTimeout(function(){" + script + "},300);</script></body></html>";
}

const std::string kEndlessLoop = "beacon('/spinning');for(;;){}";
const std::string kAlertLoop = "beacon('/spinning');for(var i=0;;i++){alert('Again '+i);}";

// The CPU time a process has used so far, in clock ticks (user and system); -1 once it is gone.
long cpuTicks(const vitrel::ProcessId& process) {
  const auto stat = vitrel::ProcessTable().stat(process);
  return stat ? static_cast<long>(stat->cpuTicks) : -1;
}

// The web processes under `root`.
std::vector<vitrel::ProcessId> webProcesses(pid_t root) {
  std::vector<vitrel::ProcessId> out;
  for (const auto& e : vitrel::ProcessTable().descendantsOf(root))
    if (e.name == vitrel::kWebProcessName) out.push_back(e.id);
  return out;
}

class HangTest : public AppTest {
 protected:
  // Below the middle, where a page's dialog stands.
  bool waitForPage(const Rgb& colour, const std::string& label,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return AppTest::waitForPage(colour, label, limit, kPageArea);
  }

  void SetUp() override {
    m_server.route("/a", pages::fixed(pages::coloured("Page A", css(kColourA), "A")));
    m_server.route("/b", pages::fixed(pages::coloured("Page B", css(kColourB), "B")));
    m_server.route("/spin", pages::fixed(scriptPage("Spins", kHung, kEndlessLoop)));
    m_server.route("/alerts", pages::fixed(scriptPage("Alerts", kHung, kAlertLoop)));
    m_server.route("/unload", pages::fixed(pages::coloured("Spins when left", css(kHung), "U") +
                                           "<script>addEventListener('unload',function(){"
                                           "navigator.sendBeacon('/spinning');for(;;){}});"
                                           "</script></body></html>"));
    for (const char* beacon : {"/spinning", "/answer", "/asking"})
      m_server.route(beacon, pages::fixed("ok"));
    m_other.route("/b", pages::fixed(pages::coloured("Other site", css(kColourOther), "O")));
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFadeDone()) << "opacity " << app().opacity();
  }

  void TearDown() override {
    if (HasFailure())
      std::cout << "[e2e] server log: " << m_server.describeLog()
                << "\n[e2e] other site's log: " << m_other.describeLog() << std::endl;
    AppTest::TearDown();
  }

  std::string otherSite(const std::string& path) const {
    return "http://localhost:" + std::to_string(m_other.port()) + path;
  }

  // Puts `text` into the address box, replacing what is there.
  Rect onScreen(const Rect& r) { return app().toScreen(r).value_or(r); }

  // The page's dialog on the screen: the rows and columns of the view that its background
  // colour crosses over a long stretch (a page's text has a few such pixels, never a line).
  std::optional<Rect> dialogOn(const Shot& s) {
    const Rgb want = overBlack(kDialog, app().opacity());
    const Rect view = onScreen(controls::WB);
    if (view.x + view.width > s.image.width() || view.y + view.height > s.image.height())
      return std::nullopt;
    std::vector<int> rows(view.height), columns(view.width);
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x)
        if (distance(s.image.at(view.x + x, view.y + y), want) <= 3) {
          ++rows[y];
          ++columns[x];
        }
    constexpr int kLine = 60;
    const auto first = [](const std::vector<int>& v) {
      for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] >= kLine) return static_cast<int>(i);
      return -1;
    };
    const auto last = [](const std::vector<int>& v) {
      for (std::size_t i = v.size(); i-- > 0;)
        if (v[i] >= kLine) return static_cast<int>(i);
      return -1;
    };
    const int x0 = first(columns), x1 = last(columns), y0 = first(rows), y1 = last(rows);
    if (x0 < 0 || y0 < 0) return std::nullopt;
    return Rect{view.x + x0, view.y + y0, x1 - x0 + 1, y1 - y0 + 1};
  }

  std::optional<Rect> waitForDialog(const std::string& label, std::optional<Shot>* seen = nullptr) {
    std::optional<Rect> box;
    std::optional<Shot> last;
    waitUntil(
        [&] {
          last = shot(label, false);
          box = last ? dialogOn(*last) : std::nullopt;
          return box.has_value();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
    if (last) std::cout << "[e2e] screenshot " << last->path << std::endl;
    if (seen != nullptr) *seen = last;
    return box;
  }

  // Loads a page that holds its web process and waits until it does.
  void openHungPage(const std::string& path) {
    const int before = m_server.count("/spinning");
    go(m_server.url(path));
    ASSERT_TRUE(waitForPage(kHung, "hung-page"));
    ASSERT_TRUE(m_server.waitForRequests("/spinning", before + 1, std::chrono::seconds(10)))
        << "the page's script never began";
  }

  // From the click or key that asked for it to `colour` painted in the view; the figure goes to
  // the test's output (the goal is 5 s; a slow machine must not fail the test for it).
  void expectPainted(Clock::time_point asked, const Rgb& colour, const std::string& what) {
    ASSERT_TRUE(waitForPage(colour, what));
    std::cout << "[e2e] figure: " << what << " painted " << secondsSince(asked)
              << " s after it was asked for, while the old page held its process" << std::endl;
  }

  HttpServer m_server;
  HttpServer m_other;
};

// ---- GO away from a page that holds its process ------------------------------------------

struct GoCase {
  const char* name;
  const char* page;  // path of the page that holds its process
  bool otherSite = false;      // GO to a page of another site
  bool dialogFirst = false;    // the page shows a dialog before GO is pressed
  bool goButton = false;       // GO by its button rather than by Enter in the address box
  bool spinsWhenLeft = false;  // the page holds its process only once it is being left
  friend void PrintTo(const GoCase& c, std::ostream* os) { *os << c.name; }
};

const GoCase kGoCases[] = {
    {.name = "EndlessLoopThenSameSite", .page = "/spin"},
    {.name = "EndlessLoopThenOtherSite", .page = "/spin", .otherSite = true},
    {.name = "EndlessLoopThenGoButton", .page = "/spin", .goButton = true},
    {.name = "AlertLoopThenSameSite", .page = "/alerts", .dialogFirst = true},
    {.name = "AlertLoopThenOtherSite", .page = "/alerts", .otherSite = true, .dialogFirst = true},
    {.name = "EndlessUnloadHandlerThenSameSite", .page = "/unload", .spinsWhenLeft = true},
};

class GoAwayTest : public HangTest, public ::testing::WithParamInterface<GoCase> {};

TEST_P(GoAwayTest, ReachesTheServerAndIsPainted) {
  const GoCase& c = GetParam();
  if (c.spinsWhenLeft) {
    go(m_server.url(c.page));
    ASSERT_TRUE(waitForPage(kHung, "page-to-leave"));
  } else {
    openHungPage(c.page);
  }
  if (HasFatalFailure()) return;
  const pid_t program = windowPid(app().window());
  const std::vector<vitrel::ProcessId> held = webProcesses(program);
  ASSERT_FALSE(held.empty()) << "no web process of the program (pid " << program << ") found";
  if (c.dialogFirst) {
    ASSERT_TRUE(waitForDialog("page-dialog")) << "the page's alert never showed";
  }

  const std::string target = c.otherSite ? otherSite("/b") : m_server.url("/b");
  typeAddress(target);
  const auto asked = Clock::now();
  if (c.goButton) {
    ASSERT_TRUE(clickControl(controls::Image3));
  } else {
    ASSERT_TRUE(input::key("Return"));
  }
  HttpServer& server = c.otherSite ? m_other : m_server;
  ASSERT_TRUE(server.waitForRequests("/b", 1, std::chrono::seconds(15)))
      << "GO to " << target << " never reached the server";
  expectPainted(asked, c.otherSite ? kColourOther : kColourB, "go");
  std::vector<vitrel::ProcessId> now;
  if (!c.spinsWhenLeft || m_server.count("/spinning") > 0) {
    // The process the page held was ended, not left spinning.
    EXPECT_TRUE(waitUntil(
        [&] {
          now = webProcesses(program);
          for (const auto& process : held)
            if (std::find(now.begin(), now.end(), process) != now.end()) return false;
          return true;
        },
        std::chrono::seconds(10)))
        << "the web process that the page held still runs";
  } else {
    // The engine may keep the page it left for back and forward without unloading it, and
    // then nothing spins: whichever way, within a few seconds no web process of the program
    // spends a second of CPU time in a second.
    const long hz = sysconf(_SC_CLK_TCK);
    EXPECT_TRUE(waitUntil(
        [&] {
          std::vector<std::pair<vitrel::ProcessId, long>> before;
          for (const auto& process : webProcesses(program))
            before.emplace_back(process, cpuTicks(process));
          std::this_thread::sleep_for(std::chrono::seconds(1));
          for (const auto& [process, ticks] : before)
            if (ticks >= 0 && cpuTicks(process) - ticks > hz * 8 / 10) return false;
          return true;
        },
        std::chrono::seconds(10)))
        << "a web process of the program still spins";
  }
  // The next GO is an ordinary one again.
  go(m_server.url("/a"));
  EXPECT_TRUE(waitForPage(kColourA, "next-go"));
  EXPECT_TRUE(app().running());
}

INSTANTIATE_TEST_SUITE_P(HungPages, GoAwayTest, ::testing::ValuesIn(kGoCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the navigation buttons on a spinning page -------------------------------------------

TEST_F(HangTest, BackLeavesASpinningPage) {
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  openHungPage("/spin");
  if (HasFatalFailure()) return;
  const auto asked = Clock::now();
  ASSERT_TRUE(clickControl(controls::Image1));
  expectPainted(asked, kColourA, "back");
}

TEST_F(HangTest, ForwardLeavesASpinningPage) {
  openHungPage("/spin");
  if (HasFatalFailure()) return;
  go(m_server.url("/b"));
  ASSERT_TRUE(waitForPage(kColourB, "b"));
  // Back onto the spinning page: it loads again and spins again.
  ASSERT_TRUE(clickControl(controls::Image1));
  ASSERT_TRUE(m_server.waitForRequests("/spinning", 2, std::chrono::seconds(15)))
      << "back did not bring the spinning page again";
  const auto asked = Clock::now();
  ASSERT_TRUE(clickControl(controls::Image2));
  expectPainted(asked, kColourB, "forward");
}

TEST_F(HangTest, ReloadLoadsASpinningPageAgain) {
  openHungPage("/spin");
  if (HasFatalFailure()) return;
  ASSERT_EQ(m_server.count("/spin"), 1);
  ASSERT_TRUE(clickControl(controls::Image5));
  EXPECT_TRUE(m_server.waitForRequests("/spin", 2, std::chrono::seconds(15)))
      << "reload never reached the server";
  EXPECT_TRUE(m_server.waitForRequests("/spinning", 2, std::chrono::seconds(15)))
      << "the reloaded page did not run";
}

TEST_F(HangTest, StopEndsASpinningPageAndSaysSo) {
  openHungPage("/spin");
  if (HasFatalFailure()) return;
  const auto asked = Clock::now();
  ASSERT_TRUE(clickControl(controls::Image4));
  expectPainted(asked, kStoppedPage, "stopped-page");
  // GO loads the page again, in a process that answers.
  go(m_server.url("/a"));
  EXPECT_TRUE(waitForPage(kColourA, "after-stop"));
}

TEST_F(HangTest, StopOnAnAnsweringPageLeavesItShown) {
  go(m_server.url("/a"));
  ASSERT_TRUE(waitForPage(kColourA, "a"));
  ASSERT_TRUE(clickControl(controls::Image4));
  // Longer than the watchdog gives a process to answer: the page that answered stays.
  EXPECT_FALSE(waitUntil(
      [&] {
        const auto s = shot("after-stop", false);
        return s && s->image.shareNear(onScreen(kPageArea), overBlack(kColourA, app().opacity()),
                                       6) < 0.9;
      },
      std::chrono::seconds(5), std::chrono::milliseconds(250)))
      << "stop replaced a page that was answering";
}

// ---- the window's own controls while the page spins --------------------------------------

TEST_F(HangTest, WindowControlsDoNotWaitOnASpinningPage) {
  openHungPage("/spin");
  if (HasFatalFailure()) return;
  // Longer than any wait of the engine's for its web process.
  auto t = Clock::now();
  ASSERT_TRUE(clickControl(controls::Image7));
  EXPECT_TRUE(waitOpacity(235)) << "opacity " << app().opacity();
  std::cout << "[e2e] figure: opacity step " << secondsSince(t) << " s" << std::endl;

  const auto before = app().geometry();
  ASSERT_TRUE(before);
  const Point from = at(500, 52);  // the grey bar
  bool followed = false;
  t = Clock::now();
  ASSERT_TRUE(input::drag(from, {from.x - 60, from.y + 40}, 1, [&] {
    followed = waitUntil(
        [&] {
          const auto g = app().geometry();
          return g && g->x == before->x - 60 && g->y == before->y + 40;
        },
        std::chrono::seconds(5));
  }));
  EXPECT_TRUE(followed) << "the window did not follow the drag: " << describe(*app().geometry());
  std::cout << "[e2e] figure: drag " << secondsSince(t) << " s" << std::endl;

  // The address box takes typing while the page spins (the GO tests show where it goes).
  t = Clock::now();
  ASSERT_TRUE(input::moveTo(at(300, 66)));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(input::key("ctrl+a"));
  ASSERT_TRUE(input::key("BackSpace"));
  const auto empty = shot("box-empty", false);
  ASSERT_TRUE(input::type("typed while the page spins"));
  const Rect box = onScreen(controls::txtURL);
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto s = shot("box-typed", false);
        return s && empty && !(s->image.crop(box) == empty->image.crop(box));
      },
      std::chrono::seconds(5), std::chrono::milliseconds(50)))
      << "the typed text did not show";
  std::cout << "[e2e] figure: typing " << secondsSince(t) << " s" << std::endl;

  t = Clock::now();
  ASSERT_TRUE(clickControl(controls::Image6));
  EXPECT_TRUE(app().waitExit(std::chrono::seconds(5))) << "Exit did not end the program";
  std::cout << "[e2e] figure: exit " << secondsSince(t) << " s" << std::endl;
}

// ---- page dialogs ------------------------------------------------------------------------

struct CancelCase {
  const char* name;
  const char* call;      // the script's dialog call
  const char* returned;  // what it returns when the user's GO closes it
  friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
};

const CancelCase kCancelCases[] = {
    {.name = "Alert", .call = "(alert('Hello'),'returned')", .returned = "returned"},
    {.name = "Confirm", .call = "confirm('Go on?')", .returned = "false"},
    {.name = "Prompt", .call = "prompt('Your name?','someone')", .returned = "null"},
};

class DialogCancelTest : public HangTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(DialogCancelTest, GoClosesTheOpenDialogAsCancelledAndGoesOn) {
  const CancelCase& c = GetParam();
  m_server.route("/asks",
                 pages::fixed(scriptPage("Asks", kHung,
                                         std::string("var r=") + c.call +
                                             ";beacon('/answer?r='+encodeURIComponent(r));")));
  go(m_server.url("/asks"));
  ASSERT_TRUE(waitForDialog("dialog")) << "the page's dialog never showed";
  go(m_server.url("/b"));
  ASSERT_TRUE(m_server.waitForRequests("/answer", 1, std::chrono::seconds(10)));
  EXPECT_EQ(m_server.last("/answer")->request.target, std::string("/answer?r=") + c.returned);
  EXPECT_TRUE(m_server.waitForRequests("/b", 1, std::chrono::seconds(10)));
  EXPECT_TRUE(waitForPage(kColourB, "b"));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogCancelTest, ::testing::ValuesIn(kCancelCases),
                         [](const auto& p) { return std::string(p.param.name); });

// However long a page's message, the dialog stays inside the view with its heading and its
// buttons: the message scrolls within it. Blank lines around the page's own text can't push
// the program's heading out of sight either.
struct TallCase {
  const char* name;
  const char* call;
  friend void PrintTo(const TallCase& c, std::ostream* os) { *os << c.name; }
};

const TallCase kTallCases[] = {
    {.name = "TwoHundredLines", .call = "alert('LINE\\n'.repeat(200))"},
    {.name = "BlankPadded",
     .call = "alert('\\n'.repeat(80) + 'The page at bank.example says:\\n\\nYour password?' + "
             "'\\n'.repeat(80))"},
    {.name = "LongPrompt", .call = "prompt('L\\n'.repeat(300), 'x'.repeat(5000))"},
};

class TallDialogTest : public HangTest, public ::testing::WithParamInterface<TallCase> {};

TEST_P(TallDialogTest, TheWholeBoxAndItsButtonsStayInTheView) {
  m_server.route("/tall", pages::fixed(scriptPage("Tall", kHung,
                                                  std::string("var r=") + GetParam().call +
                                                      ";beacon('/answer?r=' + (r === undefined ?"
                                                      " 'ok' : String(r).length));")));
  go(m_server.url("/tall"));
  const auto box = waitForDialog("tall");
  ASSERT_TRUE(box) << "the page's dialog never showed";
  const Rect view = onScreen(controls::WB);
  EXPECT_GT(box->y, view.y + 8) << describe(*box) << " in " << describe(view);
  EXPECT_LT(box->y + box->height, view.y + view.height - 8)
      << describe(*box) << " in " << describe(view);
  EXPECT_LT(box->height, view.height - 16);
  // OK is the rightmost button at the foot of the box, in view: clicking it answers the page.
  ASSERT_TRUE(input::moveTo({box->x + box->width - 57, box->y + box->height - 32}));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(m_server.waitForRequests("/answer", 1, std::chrono::seconds(10)))
      << "the OK button was not where the box ends";
  // A prompt's default comes back whole.
  const std::string want = std::string(GetParam().name) == "LongPrompt" ? "5000" : "ok";
  EXPECT_EQ(m_server.last("/answer")->request.target, "/answer?r=" + want);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TallDialogTest, ::testing::ValuesIn(kTallCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(HangTest, APageGetsNoMoreThanThreeDialogsInARow) {
  constexpr int kAsked = 8;
  m_server.route(
      "/many", pages::fixed(pages::coloured("Many", css(kHung), "M") + "<script>" + kBeacon +
                            "document.onclick=function(){for(var i=0;i<" + std::to_string(kAsked) +
                            ";i++){beacon('/asking?i='+i);var r=confirm('Question '+i);"
                            "beacon('/answer?i='+i+'&r='+r);}};</script></body></html>"));
  go(m_server.url("/many"));
  ASSERT_TRUE(waitForPage(kHung, "many"));
  // A click in the page starts the questions, and leaves the keyboard there.
  ASSERT_TRUE(input::moveTo(at(500, 650)));
  ASSERT_TRUE(input::click(1));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(m_server.waitForRequests("/asking", i + 1, std::chrono::seconds(10)));
    ASSERT_TRUE(waitForDialog("question-" + std::to_string(i))) << "dialog " << i << " not shown";
    ASSERT_TRUE(input::key("Return"));  // OK
    ASSERT_TRUE(m_server.waitForRequests("/answer", i + 1, std::chrono::seconds(10)));
  }
  // The rest answer at once, with nobody pressing anything.
  ASSERT_TRUE(m_server.waitForRequests("/answer", kAsked, std::chrono::seconds(10)))
      << "a fourth dialog within 10 s waited for the user";
  std::vector<std::string> answers;
  for (const auto& e : m_server.log())
    if (e.request.path == "/answer") answers.push_back(e.request.target);
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kAsked));
  for (int i = 0; i < kAsked; ++i)
    EXPECT_EQ(answers[i], "/answer?i=" + std::to_string(i) + "&r=" + (i < 3 ? "true" : "false"));
  EXPECT_TRUE(waitForPage(kHung, "no-dialog-left"));

  // The next page has its dialogs again.
  m_server.route("/one", pages::fixed(scriptPage("One", kColourA, "alert('Once more');")));
  go(m_server.url("/one"));
  EXPECT_TRUE(waitForDialog("next-page-dialog")) << "the next page's dialog did not show";
}

TEST_F(HangTest, LeavePageQuestionIsTheProgramsOwnAndDecides) {
  const auto leavePage = [](const std::string& title, const Rgb& colour, const std::string& text) {
    return pages::fixed(pages::coloured(title, css(colour), "L") +
                        "<script>addEventListener('beforeunload',function(e){e.preventDefault();"
                        "e.returnValue='" +
                        text + "';return '" + text + "';});</script></body></html>");
  };
  m_server.route("/leave1", leavePage("Leave 1", kColourA, "Stay! Your prize is waiting here"));
  m_server.route("/leave2", leavePage("Leave 2", kColourOther,
                                      "A much longer text from the page that it would like "
                                      "the user to read before going anywhere at all"));
  const auto clickPage = [&] {
    // The engine asks only once the user has done something in the page.
    ASSERT_TRUE(input::moveTo(at(500, 650)));
    ASSERT_TRUE(input::click(1));
  };
  const auto clickInDialog = [&](const Rect& box, int fromRight) {
    ASSERT_TRUE(input::moveTo({box.x + box.width - fromRight, box.y + box.height - 32}));
    ASSERT_TRUE(input::click(1));
  };
  constexpr int kLeave = 57, kStay = 153;  // button centres from the dialog's right edge

  go(m_server.url("/leave1"));
  ASSERT_TRUE(waitForPage(kColourA, "leave1"));
  clickPage();
  go(m_server.url("/leave2"));
  std::optional<Shot> first;
  const auto box1 = waitForDialog("question-1", &first);
  ASSERT_TRUE(box1) << "no leave-page question";
  // Stay: the page stays, and nothing is requested.
  clickInDialog(*box1, kStay);
  EXPECT_FALSE(m_server.waitForRequests("/leave2", 1, std::chrono::milliseconds(1500)))
      << "Stay still left the page";
  EXPECT_TRUE(waitForPage(kColourA, "stayed"));
  // Longer than the watchdog gives a process: staying is no hang.
  EXPECT_FALSE(m_server.waitForRequests("/leave2", 1, std::chrono::seconds(4)));

  go(m_server.url("/leave2"));
  const auto box2 = waitForDialog("question-2");
  ASSERT_TRUE(box2);
  clickInDialog(*box2, kLeave);
  ASSERT_TRUE(m_server.waitForRequests("/leave2", 1, std::chrono::seconds(10)));
  ASSERT_TRUE(waitForPage(kColourOther, "leave2"));

  clickPage();
  go(m_server.url("/b"));
  std::optional<Shot> second;
  const auto box3 = waitForDialog("question-3", &second);
  ASSERT_TRUE(box3);
  // Pages with different texts get the same question, word for word. (The words only: the
  // rounded corners of the box and its buttons let the page show through.)
  ASSERT_EQ(box1->width, box3->width);
  ASSERT_EQ(box1->height, box3->height);
  const auto inner = [](const Rect& r) {
    return Rect{r.x + 4, r.y + 4, r.width - 8, r.height - 60};
  };
  EXPECT_TRUE(first->image.crop(inner(*box1)) == second->image.crop(inner(*box3)))
      << "the question differs with the page's text: " << first->path << " " << describe(*box1)
      << " " << second->path << " " << describe(*box3);
  clickInDialog(*box3, kLeave);
  EXPECT_TRUE(m_server.waitForRequests("/b", 1, std::chrono::seconds(10)));
  EXPECT_TRUE(waitForPage(kColourB, "left"));
}

}  // namespace
}  // namespace e2e
