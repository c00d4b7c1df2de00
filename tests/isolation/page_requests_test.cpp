// What a page may make the program do with its window: a new window loads only a page of its
// own (http:, https:) in the one view, from the top page or any frame of any origin, and never
// runs or shows anything in the page that is there; fullscreen, moving, resizing and closing the
// window are refused while the page goes on working.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/input.h"
#include "isolation.h"

namespace isolation {
namespace {

const Rgb kOpener{200, 40, 40};
const Rgb kOpened{40, 160, 60};

// Addresses a new window may ask for that must not load. Each one, should it load or run in the
// view, asks the top page's server for /pwned-<what>.
struct Forbidden {
  const char* what;
  std::string address;  // a JavaScript expression that gives the address
};

std::vector<Forbidden> forbiddenAddresses(const std::string& top, const std::string& file) {
  const std::string js = "javascript:void(new Image().src='" + top + "/pwned-js?'+document.domain)";
  const std::string html = "<script>new Image().src='" + top + "/pwned-HOW'</script>";
  auto quoted = [](const std::string& s) {
    std::string out = "'";
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\'') {
        out += "\\'";
      } else if (s[i] == '/' && i > 0 && s[i - 1] == '<') {
        out += "\\/";  // "</script>" would end the script the string stands in
      } else {
        out += s[i];
      }
    }
    return out + "'";
  };
  std::string data = html;
  data.replace(data.find("HOW"), 3, "data");
  std::string blob = html;
  blob.replace(blob.find("HOW"), 3, "blob");
  return {
      {"js", quoted(js)},
      {"data", quoted("data:text/html," + data)},
      {"blob", "URL.createObjectURL(new Blob([" + quoted(blob) + "], {type: 'text/html'}))"},
      {"file", quoted("file://" + file)},
      {"about", quoted("about:srcdoc")},
  };
}

// A grid of cells over the view, two for each forbidden address: a target="_blank" link and a
// window.open call. Each cell first tells `top` that it was clicked.
std::string cellsPage(const std::string& top, const std::vector<Forbidden>& addresses,
                      const std::string& httpAddress) {
  std::string html =
      "<!DOCTYPE html><html><head><style>body{margin:0;background:rgb(200,40,40)}"
      ".c{position:absolute;width:120px;height:120px;display:block}</style></head><body>"
      "<script>function tellClick(n){new Image().src='" + top + "/clicked-'+n;}</script>";
  std::string script = "<script>";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string left = std::to_string(40 + 180 * static_cast<int>(i));
    html += "<a class=c id=l" + n + " target=_blank style='left:" + left + "px;top:40px' "
            "onclick=\"tellClick('l" + n + "')\"></a>";
    html += "<div class=c style='left:" + left + "px;top:240px' "
            "onclick=\"tellClick('o" + n + "');window.open(u" + n + ")\"></div>";
    script += "var u" + n + "=" + addresses[i].address + ";document.getElementById('l" + n +
              "').href=u" + n + ";";
  }
  // And one a page of its own may open.
  html += "<a class=c target=_blank href='" + httpAddress + "' style='left:40px;top:440px' "
          "onclick=\"tellClick('http')\"></a>";
  return html + script + "</script></body></html>";
}

enum class Asker { TopPage, OtherOriginFrame };

class NewWindowSchemeTest : public IsolatedAppTest, public ::testing::WithParamInterface<Asker> {
 protected:
  HttpServer m_other;  // another origin
};

TEST_P(NewWindowSchemeTest, OnlyPagesOfTheirOwnLoadAndNothingRunsInThePageThere) {
  // A local page the view would show if a file: address got through.
  const std::string file = std::string(ISOLATION_WORK_DIR) + "/new-window-file.html";
  std::filesystem::create_directories(ISOLATION_WORK_DIR);
  std::ofstream(file) << "<script>new Image().src='" << m_server.url("/pwned-file")
                      << "'</script><body style='background:rgb(40,160,60)'>";
  const std::string topBase = m_server.url("");  // http://127.0.0.1:PORT
  const auto addresses = forbiddenAddresses(topBase, file);
  const std::string cells = cellsPage(topBase, addresses, m_server.url("/opened"));
  m_server.route("/opened", e2e::pages::fixed(colourPage("Opened", kOpened)));
  if (GetParam() == Asker::TopPage) {
    m_server.route("/opener", e2e::pages::fixed(cells));
  } else {
    m_other.route("/cells", e2e::pages::fixed(cells));
    m_server.route("/opener",
                   e2e::pages::fixed("<!DOCTYPE html><body style='margin:0;background:rgb(200,40,40)'>"
                                     "<iframe src='" + m_other.url("/cells") +
                                     "' style='border:0;width:100%;height:100vh;display:block'>"
                                     "</iframe>"));
  }
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  go(m_server.url("/opener"));
  ASSERT_TRUE(waitForPage(kOpener, "opener"));
  if (GetParam() == Asker::OtherOriginFrame) {
    ASSERT_TRUE(m_other.waitForRequests("/cells", 1, std::chrono::seconds(10)));
  }
  const pid_t pid = windowPid(app().window());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    for (const char* way : {"l", "o"}) {
      const std::string cell = way + std::to_string(i);
      const int x = 24 + 40 + 180 * static_cast<int>(i) + 60;
      const int y = 80 + (way[0] == 'l' ? 40 : 240) + 60;
      ASSERT_TRUE(e2e::input::moveTo(at(x, y)));
      ASSERT_TRUE(e2e::input::click(1));
      ASSERT_TRUE(m_server.waitForRequests("/clicked-" + cell, 1, std::chrono::seconds(10)))
          << "the click on " << addresses[i].what << " (" << way << ") did not arrive";
    }
  }
  // Time for anything that got through to load or run.
  EXPECT_FALSE(requestArrives(m_server, "/pwned", std::chrono::seconds(3)))
      << m_server.describeLog();
  EXPECT_GT(pageShare(kOpener, "stayed"), 0.9) << "the page that was there did not stay";
  EXPECT_EQ(mappedTopLevels(pid), 1);

  // A page of its own still opens, in the same view.
  ASSERT_TRUE(e2e::input::moveTo(at(24 + 100, 80 + 500)));
  ASSERT_TRUE(e2e::input::click(1));
  ASSERT_TRUE(m_server.waitForRequests("/opened", 1, std::chrono::seconds(15)))
      << m_server.describeLog();
  EXPECT_TRUE(waitForPage(kOpened, "opened"));
  EXPECT_EQ(mappedTopLevels(pid), 1);
  app().stop();
  for (const auto& w : m_isolation->writes(app().homeDir())) ADD_FAILURE() << "written: " << w;
}

INSTANTIATE_TEST_SUITE_P(NewWindows, NewWindowSchemeTest,
                         ::testing::Values(Asker::TopPage, Asker::OtherOriginFrame),
                         [](const auto& p) {
                           return std::string(p.param == Asker::TopPage ? "TopPage"
                                                                        : "OtherOriginFrame");
                         });

// Fullscreen, moveTo/By, resizeTo/By and close, asked for in a click's handler (a user gesture,
// which fullscreen needs), then a report of what the page saw.
constexpr const char* kWindowRequests = R"html(<!DOCTYPE html>
<html><body style="margin:0;background:rgb(200,40,40)">
<div id=c style="position:fixed;inset:0"></div>
<script>
function tell(what) { new Image().src = '/report?' + what; }
document.getElementById('c').onclick = function() {
  var el = document.documentElement, how = 'none';
  try {
    var p = el.requestFullscreen ? el.requestFullscreen()
          : el.webkitRequestFullscreen ? el.webkitRequestFullscreen() : null;
    how = p ? 'promise' : (el.requestFullscreen || el.webkitRequestFullscreen ? 'called' : 'absent');
    if (p && p.then) p.then(function() { tell('fs-granted'); }, function() { tell('fs-refused'); });
  } catch (e) { how = 'threw'; }
  moveTo(0, 0); moveBy(200, 100); resizeTo(300, 200); resizeBy(-50, -50);
  window.close();
  setTimeout(function() {
    tell('alive&how=' + how + '&full=' + !!(document.fullscreenElement || document.webkitFullscreenElement) +
         '&w=' + innerWidth + '&h=' + innerHeight + '&closed=' + window.closed);
  }, 1500);
};
</script></body></html>)html";

TEST_F(IsolatedAppTest, APageCanNotTakeOrChangeTheWindow) {
  m_server.route("/requests", e2e::pages::fixed(kWindowRequests));
  m_server.route("/report", e2e::pages::fixed(""));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  go(m_server.url("/requests"));
  ASSERT_TRUE(waitForPage(kOpener, "requests"));
  const auto before = app().geometry();
  const auto shapeBefore = app().shapeRects();
  ASSERT_TRUE(before && shapeBefore);
  ASSERT_TRUE(e2e::input::moveTo(at(500, 400)));
  ASSERT_TRUE(e2e::input::click(1));
  ASSERT_TRUE(m_server.waitForRequests("/report", 1, std::chrono::seconds(15)))
      << "the page stopped working: " << m_server.describeLog();
  // Give a late report (a fullscreen promise) its chance.
  e2e::waitUntil([&] { return m_server.count("/report") >= 2; }, std::chrono::seconds(1),
                 std::chrono::milliseconds(50));
  for (const auto& e : m_server.log()) {
    if (e.request.path != "/report") continue;
    EXPECT_EQ(e.request.target.find("fs-granted"), std::string::npos) << e.request.target;
    if (e.request.target.find("alive") != std::string::npos) {
      EXPECT_NE(e.request.target.find("full=false"), std::string::npos) << e.request.target;
      EXPECT_NE(e.request.target.find("w=949&h=647"), std::string::npos) << e.request.target;
    }
  }
  EXPECT_EQ(app().geometry(), before) << describe(*app().geometry()) << " was " << describe(*before);
  EXPECT_EQ(app().shapeRects(), shapeBefore) << "the shape changed";
  EXPECT_EQ(mappedTopLevels(windowPid(app().window())), 1);
  EXPECT_GT(pageShare(kOpener, "after"), 0.9);
  expectAliveAndAnswering("window-requests");
}

}  // namespace
}  // namespace isolation
