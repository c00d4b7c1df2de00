// The memory limit on the real program: a page that allocates without end is ended long before
// it takes the machine, the view says why, and the window goes on; a heavy but ordinary page
// is left alone at the default limit.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

#include <unistd.h>

#include "harness/fixture.h"
#include "harness/http_server.h"
#include "harness/timing.h"
#include "system/process_table.h"

namespace e2e {
namespace {

const Rgb kColourA{200, 40, 40};
const Rgb kErrorPage{0xf4, 0xf4, 0xf4};
const Rgb kColourBig{230, 200, 120};

// Allocates 8 MiB arrays as fast as it can, all within one script that never returns: the web
// process never gets to look at its own memory.
const char* const kHogOneScript = R"(<!doctype html><html><head><title>Hog</title></head>
<body style="margin:0;background:#2828c8"><script>
var keep = [];
setTimeout(function () {
  for (;;) { var a = new Float64Array(1 << 20); a.fill(Math.random()); keep.push(a); }
}, 100);
</script></body></html>)";

// The same in slices of 160 MiB, returning to the event loop between them.
const char* const kHogSlices = R"(<!doctype html><html><head><title>Hog</title></head>
<body style="margin:0;background:#2828c8"><script>
var keep = [];
function grow() {
  for (var i = 0; i < 20; i++) { var a = new Float64Array(1 << 20); a.fill(Math.random()); keep.push(a); }
  setTimeout(grow, 0);
}
setTimeout(grow, 100);
</script></body></html>)";

// The engine's web processes below `root`.
std::vector<vitrel::ProcessId> webProcessesBelow(pid_t root) {
  std::vector<vitrel::ProcessId> out;
  for (const auto& e : vitrel::ProcessTable().descendantsOf(root))
    if (e.name == vitrel::kWebProcessName) out.push_back(e.id);
  return out;
}

// Samples the resident memory of the program's web processes every 50 ms on a thread of its
// own, keeping the highest figure.
class RssSampler {
 public:
  explicit RssSampler(pid_t program)
      : m_thread([this, program] {
          while (!m_stop) {
            const vitrel::ProcessTable table;
            for (const auto& p : webProcessesBelow(program)) {
              const auto memory = table.memory(p);
              const std::uint64_t r = memory ? memory->resident : 0;
              if (r > m_peak) m_peak = r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~RssSampler() {
    m_stop = true;
    m_thread.join();
  }
  std::uint64_t peakMiB() const { return m_peak >> 20; }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint64_t> m_peak{0};
  std::thread m_thread;
};

class MemoryLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XSession::get().healthy());
    m_server.route("/a", pages::fixed(pages::coloured("Page A", css(kColourA), "A")));
    m_server.route("/hog-one-script", pages::fixed(kHogOneScript));
    m_server.route("/hog-slices", pages::fixed(kHogSlices));
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cout << "[e2e] server log: " << m_server.describeLog() << std::endl;
      if (m_app) std::cout << "[e2e] program stderr:\n" << m_app->stderrTail() << std::endl;
      if (auto s = screenshot("at-failure")) std::cout << "[e2e] screenshot " << s->path << "\n";
    }
    m_app.reset();
  }

  void start(const std::vector<std::string>& args) {
    input::park();
    m_app = std::make_unique<VitrelApp>(args);
    ASSERT_TRUE(m_app->waitUntilShown()) << m_app->stderrTail();
  }

  double pageShare(const Rgb& colour, const std::string& label, std::string* path = nullptr) {
    input::park();
    const auto s = screenshot(label, false);
    const auto area = m_app->toScreen(kMiddleOfThePage);
    if (!s || !area) return 0;
    if (path) *path = s->path;
    return s->image.shareNear(*area, overBlack(colour, m_app->opacity()), 6);
  }

  bool waitForPage(const Rgb& colour, const std::string& label,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::string path;
    const bool ok = waitUntil([&] { return pageShare(colour, label, &path) > 0.9; }, limit,
                              std::chrono::milliseconds(150));
    std::cout << "[e2e] screenshot " << path << std::endl;
    return ok;
  }

  void go(const std::string& text) {
    const Point box = m_app->toScreen(300, 66);
    ASSERT_TRUE(input::moveTo(box));
    ASSERT_TRUE(input::click(1));
    ASSERT_TRUE(input::key("ctrl+a"));
    ASSERT_TRUE(input::type(text));
    ASSERT_TRUE(input::key("Return"));
  }

  HttpServer m_server;
  std::unique_ptr<VitrelApp> m_app;
};

TIMING_TEST_F(MemoryLimitTest, ARunawayPageIsEndedBelowOneGiBAndTheWindowGoesOn) {
  for (const std::string page : {"/hog-one-script", "/hog-slices"}) {
    SCOPED_TRACE(page);
    start({"--memory-limit=512", m_server.url(page)});
    std::uint64_t peak = 0;
    {
      RssSampler sampler(m_app->pid());
      ASSERT_TRUE(m_server.waitForRequests(page, 1, std::chrono::seconds(20)));
      // The page's own colour, then the program's page in its place.
      EXPECT_TRUE(waitForPage(kErrorPage, "memory-limit-page", std::chrono::seconds(30)))
          << "the runaway page was not replaced by the memory-limit page";
      peak = sampler.peakMiB();
    }
    std::cout << "[e2e] " << page << ": the web process's resident memory peaked at " << peak
              << " MiB under a limit of 512 MiB" << std::endl;
    EXPECT_GT(peak, 400u) << "the page did not get near the limit: the test shows nothing";
    EXPECT_LT(peak, 1024u);
    EXPECT_TRUE(m_app->running());
    EXPECT_NE(m_app->stderrText().find("memory limit"), std::string::npos) << m_app->stderrTail();
    // The next GO loads normally, in a new web process.
    const int before = m_server.count("/a");
    go(m_server.url("/a"));
    EXPECT_TRUE(m_server.waitForRequests("/a", before + 1, std::chrono::seconds(20)));
    EXPECT_TRUE(waitForPage(kColourA, "after-memory-limit"));
    m_app.reset();
  }
}

// 50 MB of HTML: a long document, not a runaway one. It ends with a script that tells the
// server the whole document was parsed.
TIMING_TEST_F(MemoryLimitTest, AFiftyMegabyteDocumentLoadsAtTheDefaultLimit) {
  std::string html = "<!doctype html><html><head><title>Big</title></head><body style=\"margin:0;"
                     "background:" + css(kColourBig) + "\">\n";
  const std::string paragraph =
      "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
      "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud.</p>\n";
  while (html.size() < 50u * 1000 * 1000) html += paragraph;
  html += "<script>new Image().src = '/big-done';</script></body></html>";
  m_server.route("/big", pages::fixed(html));
  m_server.route("/big-done", pages::fixed("ok"));
  start({m_server.url("/big")});
  std::uint64_t peak = 0;
  {
    RssSampler sampler(m_app->pid());
    ASSERT_TRUE(m_server.waitForRequests("/big-done", 1, std::chrono::seconds(60)))
        << "the document was not parsed to its end";
    EXPECT_TRUE(waitForPage(kColourBig, "big-document"));
    peak = sampler.peakMiB();
  }
  std::cout << "[e2e] 50 MB document: the web process's resident memory peaked at " << peak
            << " MiB" << std::endl;
  EXPECT_EQ(m_app->stderrText().find("memory limit"), std::string::npos) << m_app->stderrTail();
  EXPECT_TRUE(m_app->running());
}

}  // namespace
}  // namespace e2e
