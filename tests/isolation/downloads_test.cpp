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
    {"AttachmentOfAShownType", "/attachment", "/attachment", true},
    {"AttachmentWithoutQuotes", "/attachment-bare", "/attachment-bare", true},
    {"UnknownType", "/unknown", "/unknown", true},
    {"OctetStream", "/binary", "/binary", true},
    // The page with the link shows; the file it asks for is not saved.
    {"LinkWithDownloadAttribute", "/link-page", "/file.bin", false},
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
