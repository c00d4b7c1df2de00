// A response the view can't show, or one sent as an attachment, is not downloaded: nothing is
// written anywhere, and the page that was showing stays. So is a download a page starts itself
// (a link with a download attribute).
#include <gtest/gtest.h>

#include <string>

#include "isolation.h"

namespace isolation {
namespace {

const Rgb kShowing{200, 40, 40};

struct DownloadCase {
  const char* name;
  const char* path;         // what GO is sent to
  const char* fetched;      // the request that shows the engine asked for the body
  bool pageStays;           // the first page still shows afterwards
  friend void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }
};

const DownloadCase kCases[] = {
    {.name = "AttachmentOfAShownType",
     .path = "/attachment",
     .fetched = "/attachment",
     .pageStays = true},
    {.name = "AttachmentWithoutQuotes",
     .path = "/attachment-bare",
     .fetched = "/attachment-bare",
     .pageStays = true},
    {.name = "UnknownType", .path = "/unknown", .fetched = "/unknown", .pageStays = true},
    {.name = "OctetStream", .path = "/binary", .fetched = "/binary", .pageStays = true},
    // The page with the link shows; the file it asks for is not saved.
    {.name = "LinkWithDownloadAttribute",
     .path = "/link-page",
     .fetched = "/file.bin",
     .pageStays = false},
};

class DownloadTest : public IsolatedAppTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, NothingIsWrittenAndThePageStays) {
  const auto& c = GetParam();
  const std::string body(200000, 'x');
  m_server.route("/page", e2e::pages::fixed(colourPage("Page", kShowing)));
  m_server.route("/attachment", raw(200, "text/plain", body,
                                    {"Content-Disposition: attachment; filename=\"notes.txt\""}));
  m_server.route("/attachment-bare", raw(200, "text/html", "<h1>x</h1>",
                                         {"Content-Disposition: ATTACHMENT;filename=page.html"}));
  m_server.route("/unknown", raw(200, "application/x-vitrel-unknown", body));
  m_server.route("/binary", raw(200, "application/octet-stream", body));
  m_server.route("/file.bin", raw(200, "application/octet-stream", body));
  m_server.route("/link-page",
                 e2e::pages::fixed(colourPage("Link", {40, 160, 60},
                                              "<a id=\"d\" href=\"/file.bin\" download=\"f.bin\">f</a>"
                                              "<script>document.getElementById('d').click()</script>")));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  go(m_server.url("/page"));
  ASSERT_TRUE(waitForPage(kShowing, "before"));
  go(m_server.url(c.path));
  ASSERT_TRUE(m_server.waitForRequests(c.fetched, 1, std::chrono::seconds(20)))
      << "the engine never asked for " << c.fetched;
  // Time for a download to get going, had it been allowed.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  if (c.pageStays) {
    EXPECT_GT(pageShare(kShowing, "after"), 0.9) << "the page that was showing did not stay";
  }
  EXPECT_EQ(mappedTopLevels(windowPid(app().window())), 1) << "a dialog opened";
  expectAliveAndAnswering(c.name);
  app().stop();
  for (const auto& w : m_isolation->writes(app().homeDir())) ADD_FAILURE() << "written: " << w;
}

INSTANTIATE_TEST_SUITE_P(Downloads, DownloadTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace isolation

namespace isolation {
namespace {

// Where the notice stands: across the middle of the view's bottom edge.
constexpr e2e::Rect kNoticeStrip{24 + 330, 80 + 647 - 52, 290, 16};

class DownloadNoticeTest : public IsolatedAppTest {
 protected:
  // The share of the notice's strip that the notice's dark back covers.
  double noticeShare(const std::string& label) {
    const auto s = shot(label, false);
    const auto g = app().geometry();
    if (!s || !g) return 0;
    return s->image.shareNear({g->x + kNoticeStrip.x, g->y + kNoticeStrip.y, kNoticeStrip.width,
                               kNoticeStrip.height},
                              e2e::overBlack({32, 32, 32}, app().opacity()), 40);
  }
  bool waitNotice(bool shown, std::chrono::milliseconds limit, const std::string& label) {
    return e2e::waitUntil([&] { return (noticeShare(label) > 0.4) == shown; }, limit,
                          std::chrono::milliseconds(100));
  }
};

TEST_F(DownloadNoticeTest, ARefusedDownloadIsToldOverThePageWithoutTakingTheFocus) {
  m_server.route("/page", e2e::pages::fixed(colourPage(
                              "Page", kShowing,
                              "<script>document.onmousedown=function(){"
                              "new Image().src='/page-clicked'}</script>")));
  m_server.route("/notes", raw(200, "text/plain", std::string(5000, 'x'),
                               {"Content-Disposition: attachment; filename=\"notes.txt\""}));
  m_server.route("/after", e2e::pages::fixed(colourPage("After", {40, 160, 60})));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  go(m_server.url("/page"));
  ASSERT_TRUE(waitForPage(kShowing, "before"));
  EXPECT_LT(noticeShare("no-notice"), 0.1) << "a notice shows before any download";
  go(m_server.url("/notes"));
  ASSERT_TRUE(m_server.waitForRequests("/notes", 1, std::chrono::seconds(20)));
  ASSERT_TRUE(waitNotice(true, std::chrono::seconds(5), "notice")) << "no notice showed";
  const auto shownAt = e2e::Clock::now();
  shot("download-notice");
  EXPECT_GT(pageShare(kShowing, "with-notice"), 0.9) << "the page did not stay";

  // The notice took no focus: what is typed now still goes to the address box.
  ASSERT_TRUE(e2e::input::key("ctrl+a"));
  ASSERT_TRUE(e2e::input::type(m_server.url("/after")));
  ASSERT_TRUE(e2e::input::key("Return"));
  EXPECT_TRUE(m_server.waitForRequests("/after", 1, std::chrono::seconds(15)))
      << "the address box lost the focus";

  // It goes by itself after about five seconds.
  ASSERT_TRUE(waitNotice(false, std::chrono::seconds(8), "notice-gone")) << "the notice stayed";
  const auto shownFor = e2e::Clock::now() - shownAt;
  EXPECT_GT(shownFor, std::chrono::seconds(3)) << "the notice went too soon to be read";

  // And on a click, which is the notice's and not the page's.
  go(m_server.url("/page"));
  ASSERT_TRUE(waitForPage(kShowing, "again"));
  go(m_server.url("/notes"));
  ASSERT_TRUE(waitNotice(true, std::chrono::seconds(5), "notice-2"));
  const auto g = app().geometry();
  ASSERT_TRUE(g);
  ASSERT_TRUE(e2e::input::moveTo(at(kNoticeStrip.x + kNoticeStrip.width / 2,
                                    kNoticeStrip.y + kNoticeStrip.height / 2)));
  ASSERT_TRUE(e2e::input::click(1));
  EXPECT_TRUE(waitNotice(false, std::chrono::seconds(2), "clicked-away"))
      << "a click did not take the notice away";
  EXPECT_EQ(m_server.count("/page-clicked"), 0) << "the click went through to the page";
  expectAliveAndAnswering("notice");
  app().stop();
  for (const auto& w : m_isolation->writes(app().homeDir())) ADD_FAILURE() << "written: " << w;
}

}  // namespace
}  // namespace isolation
