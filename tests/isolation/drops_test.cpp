// Addresses dropped on the page from another program: http: and https: links and local files
// are followed as the engine follows a link; javascript:, data: and every other scheme are
// ignored, and the page that is there stays and runs nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "harness/input.h"
#include "harness/process.h"
#include "harness/x_session.h"
#include "isolation.h"

namespace isolation {
namespace {

const Rgb kPage{200, 40, 40};
const Rgb kDropped{40, 160, 60};

enum class Expect { Follows, Ignored };

struct DropCase {
  const char* name;
  const char* address;  // PAGE, FILE: replaced by the server's address and a local file
  Expect expect;
  friend void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }
};

const DropCase kCases[] = {
    {.name = "HttpLink", .address = "SERVER/dropped", .expect = Expect::Follows},
    {.name = "LocalFile", .address = "FILE", .expect = Expect::Follows},
    {.name = "JavascriptAddress",
     .address = "javascript:void(new Image().src='SERVER/pwned-js?'+document.domain)",
     .expect = Expect::Ignored},
    {.name = "DataAddress",
     .address = "data:text/html,<script>new Image().src='SERVER/pwned-data'</script>",
     .expect = Expect::Ignored},
    {.name = "OtherScheme",
     .address = "vitrel-test://SERVER/pwned-other",
     .expect = Expect::Ignored},
};

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

class DropFixture : public IsolatedAppTest {
 protected:
  // Drags `address` from a drag source of the test's own onto the middle of the page, as a
  // hand would: press on the source, move out in steps, hover over the page until it has heard
  // of the drag, let go. A drag that the X server's drag protocol lost on a busy machine is
  // made again.
  void dropOnPage(const std::string& address, bool pageHears) {
    const std::string home = e2e::makeTempDir("vitrel-drag-source");
    e2e::SpawnOptions o;
    o.argv = {DRAG_SOURCE_EXE, address};
    o.env = {"DISPLAY=" + e2e::XSession::get().display(), "HOME=" + home,
             "XDG_RUNTIME_DIR=" + home, "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
             "PATH=/usr/bin:/bin"};
    o.stdoutPath = home + "/out";
    o.stderrPath = home + "/err";
    e2e::Process source(o);
    auto said = [&] { return e2e::readFile(home + "/out"); };
    ASSERT_TRUE(e2e::waitUntil([&] { return said().find("ready") != std::string::npos; },
                               std::chrono::seconds(10), std::chrono::milliseconds(10)))
        << "the drag source did not show: " << e2e::readFile(home + "/err");
    const e2e::Point from{60, 60};
    const e2e::Point to = at(500, 400);
    bool reached = false;
    for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
      const std::size_t before = said().size();
      ASSERT_TRUE(e2e::input::moveTo(from));
      ASSERT_TRUE(e2e::input::press(1));
      for (int i = 1; i <= 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(e2e::input::moveTo(
            {from.x + (to.x - from.x) * i / 20, from.y + (to.y - from.y) * i / 20}));
      }
      // The drop target answers each position it is told of; a page that hears of drags
      // tells the server.
      int wiggle = 0;
      const bool heard = e2e::waitUntil(
          [&] {
            e2e::input::moveTo({to.x + (++wiggle % 2), to.y});
            return m_server.count("/dragenter") > 0;
          },
          pageHears ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(400),
          std::chrono::milliseconds(30));
      ASSERT_TRUE(e2e::input::release(1));
      // The source says over which window the drag ended: the program's, or the drag was lost.
      ASSERT_TRUE(e2e::waitUntil([&] { return said().find("ended", before) != std::string::npos; },
                                 std::chrono::seconds(5), std::chrono::milliseconds(10)))
          << said();
      char over[32];
      std::snprintf(over, sizeof over, "over 0x%lx", app().window());
      const bool overProgram = said().find(over, before) != std::string::npos;
      reached = overProgram && (heard || !pageHears);
    }
    ASSERT_TRUE(reached) << "the drag never reached the page: " << said();
    source.stop();
    e2e::removeTree(home);
  }

  // The page hears of the drag (listening changes nothing the engine does with the drop), so
  // the test knows the drag reached it.
  static constexpr const char* kHearsDrags =
      "<script>document.addEventListener('dragenter',function(){"
      "new Image().src='/dragenter'})</script>";

  std::string localPage() {
    const std::string file = std::string(ISOLATION_WORK_DIR) + "/dropped-page.html";
    std::filesystem::create_directories(ISOLATION_WORK_DIR);
    std::ofstream(file) << "<!DOCTYPE html><body style='margin:0;background:rgb(40,160,60)'>";
    return file;
  }
};

class DropTest : public DropFixture, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTest, FollowedLikeALinkOrIgnored) {
  const auto& c = GetParam();
  const std::string file = localPage();
  std::string address = c.address;
  replaceAll(address, "SERVER", m_server.url(""));
  replaceAll(address, "FILE", "file://" + file);
  m_server.route("/page", e2e::pages::fixed(colourPage("Page", kPage, kHearsDrags)));
  m_server.route("/dropped", e2e::pages::fixed(colourPage("Dropped", kDropped)));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  go(m_server.url("/page"));
  ASSERT_TRUE(waitForPage(kPage, "page"));
  dropOnPage(address, c.expect == Expect::Follows);
  if (HasFatalFailure()) return;

  if (c.expect == Expect::Follows) {
    if (std::string(c.name) == "HttpLink") {
      EXPECT_TRUE(m_server.waitForRequests("/dropped", 1, std::chrono::seconds(10)))
          << m_server.describeLog();
    }
    EXPECT_TRUE(waitForPage(kDropped, "dropped"));
  } else {
    EXPECT_FALSE(requestArrives(m_server, "/pwned", std::chrono::seconds(3)))
        << "the dropped address ran or loaded: " << m_server.describeLog();
    EXPECT_GT(pageShare(kPage, "stayed"), 0.9) << "the page that was there did not stay";
  }
  expectAliveAndAnswering(c.name);
}

INSTANTIATE_TEST_SUITE_P(Drops, DropTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A page that takes drops (an upload area) gets the drop, and the file does not open.
TEST_F(DropFixture, APageThatTakesTheDropGetsItAndNothingOpens) {
  const std::string file = localPage();
  m_server.route("/page", e2e::pages::fixed(colourPage(
                              "Page", kPage,
                              std::string(kHearsDrags) +
                                  "<script>document.addEventListener('dragover',function(e){"
                                  "e.preventDefault()});document.addEventListener('drop',"
                                  "function(e){e.preventDefault();var f=e.dataTransfer.files;new Image().src='/took?'+"
                                  "encodeURIComponent(f.length?f[0].name:'none:'+e.dataTransfer.types.join(','))})</script>")));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  go(m_server.url("/page"));
  ASSERT_TRUE(waitForPage(kPage, "page"));
  dropOnPage("file://" + file, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_server.waitForRequests("/took", 1, std::chrono::seconds(10)))
      << "the page did not get the drop: " << m_server.describeLog();
  // Past the time after which the program would open a file the page had not taken.
  EXPECT_FALSE(e2e::waitUntil([&] { return pageShare(kDropped, "opened") > 0.5; },
                              std::chrono::seconds(2), std::chrono::milliseconds(100)))
      << "the file opened though the page took it";
  EXPECT_GT(pageShare(kPage, "stayed"), 0.9);
}

}  // namespace
}  // namespace isolation
