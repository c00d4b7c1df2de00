// The leak suppressions hide only memory the toolkit and the engine allocate a bounded number of
// times: the sanitized program, closed the ordinary way after 1 page and after 20, reports about
// the same number of suppressed leaked objects under each suppression, and nothing else.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "harness/fixture.h"
#include "harness/http_server.h"

#ifndef VITREL_LSAN_SUPPRESSIONS
#define VITREL_LSAN_SUPPRESSIONS "lsan.supp"
#endif

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The templates of a suppression file ("leak:<template>" lines), in file order.
std::vector<std::string> suppressionTemplates(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("leak:", 0) == 0) out.push_back(line.substr(5));
  return out;
}

// LeakSanitizer's closing table, one row per suppression that matched:
//   Suppressions used:
//     count      bytes template
//        16      12288 libfontconfig.so.1
// Objects per template.
std::map<std::string, long> suppressedCounts(const std::string& report) {
  std::map<std::string, long> out;
  const auto at = report.find("Suppressions used:");
  if (at == std::string::npos) return out;
  std::istringstream in(report.substr(at));
  std::string line;
  std::getline(in, line);  // the title
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    long count = 0, bytes = 0;
    std::string pattern;
    if (!(cells >> count >> bytes >> pattern)) break;  // the closing rule
    out[pattern] += count;
  }
  return out;
}

struct Visit {
  std::optional<ExitStatus> status;
  std::string reports;  // every report file of the program, concatenated
  std::map<std::string, long> counts;
};

class OneTimeLeaksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server.route("/start", pages::fixed("<!doctype html><html><body onload=\"fetch('/loaded/start')\">"
                                          "<h1>Start</h1></body></html>"));
    m_server.route("/loaded/start", pages::fixed("ok"));
    for (int i = 1; i <= 20; ++i) {
      const std::string n = std::to_string(i);
      // Each page tells the server once it has loaded, so the next address waits for a page
      // that is really there.
      const std::string html =
          "<!doctype html><html><head><title>Page " + n + "</title></head>"
          "<body style='background:#" + (i % 2 ? std::string("c83228") : std::string("28a03c")) +
          "' onload=\"fetch('/loaded/" + n + "')\"><h1>Page " + n + "</h1>"
          "<p>Text, a <a href='/p" + n + "'>link</a> and <input value='a field'>.</p></body></html>";
      m_server.route("/p" + n, pages::fixed(html));
      m_server.route("/loaded/" + n, pages::fixed("ok"));
    }
  }

  // Starts the sanitized program, visits `pages` pages by typing their addresses, then closes
  // the window by a double-click on the bare skin, so that it ends through main() and
  // LeakSanitizer looks at what is left.
  Visit visit(int pages) {
    Visit run;
    const std::string dir = makeTempDir("vitrel-lsan-");
    // Options after the inherited ones win. The test makes its own: whole stacks
    // (fast_unwind_on_malloc=0), else a one-time allocation can't be told from one per page;
    // GCC 12's LeakSanitizer needs intercept_tls_get_addr=0 for the web-view module.
    const std::string asan = envOr("ASAN_OPTIONS", "") +
                             ":detect_leaks=1:intercept_tls_get_addr=0:fast_unwind_on_malloc=0"
                             ":log_path=" + dir + "/report";
    const std::string lsan = envOr("LSAN_OPTIONS", "") +
                             ":suppressions=" VITREL_LSAN_SUPPRESSIONS ":print_suppressions=1";
    const std::string oldAsan = envOr("ASAN_OPTIONS", ""), oldLsan = envOr("LSAN_OPTIONS", "");
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::setenv("LSAN_OPTIONS", lsan.c_str(), 1);
    auto app = std::make_unique<VitrelApp>();
    ::setenv("ASAN_OPTIONS", oldAsan.c_str(), 1);
    ::setenv("LSAN_OPTIONS", oldLsan.c_str(), 1);

    bool ok = app->waitUntilShown();
    EXPECT_TRUE(ok) << "no window; stderr:\n" << app->stderrTail();
    // Every run starts on the same page, so that what the window sets up the first time a page
    // is left (its JavaScript context, for the answer of the hung-page probe) is in both counts:
    // leaving the start page is the first such time, after 1 page as after 20.
    // The server's log spans every run: each waits for one more report than there was.
    const int started = m_server.count("/loaded/start");
    ok = ok && input::moveTo(app->toScreen(300, 66)) && input::click(1) &&
         input::key("ctrl+a") && input::type(m_server.url("/start")) && input::key("Return") &&
         m_server.waitForRequests("/loaded/start", started + 1, std::chrono::seconds(60));
    EXPECT_TRUE(ok) << "the start page did not load; " << m_server.describeLog();
    for (int i = 1; ok && i <= pages; ++i) {
      const std::string n = std::to_string(i);
      const int loaded = m_server.count("/loaded/" + n);
      ok = input::moveTo(app->toScreen(300, 66)) && input::click(1) && input::key("ctrl+a") &&
           input::type(m_server.url("/p" + n)) && input::key("Return");
      ok = ok && m_server.waitForRequests("/loaded/" + n, loaded + 1, std::chrono::seconds(60));
      EXPECT_TRUE(ok) << "page " << n << " of " << pages << " did not load; "
                      << m_server.describeLog();
    }
    if (ok) {
      ok = input::moveTo(app->toScreen(12, 400)) && input::doubleClick(80);
      run.status = app->waitExit(std::chrono::seconds(120));
      EXPECT_TRUE(run.status) << "still running 120 s after the double-click on the skin";
    }
    if (!run.status) app->stop();
    for (const auto& e : fs::directory_iterator(dir)) run.reports += readFile(e.path().string());
    run.counts = suppressedCounts(run.reports);
    if (envOr("VITREL_E2E_KEEP", "").empty()) removeTree(dir);
    return run;
  }

  HttpServer m_server;
};

TEST_F(OneTimeLeaksTest, EachSuppressionHidesTheSameLeaksAfterOnePageAndAfterTwenty) {
  const auto templates = suppressionTemplates(readFile(VITREL_LSAN_SUPPRESSIONS));
  ASSERT_FALSE(templates.empty()) << "no suppressions read from " VITREL_LSAN_SUPPRESSIONS;

  // Some runs end with a few dozen more fontconfig objects than the others, whatever the
  // number of pages, never fewer (pango matches fonts on a thread of its own while the window
  // starts, and that races with the window). So each count is the least of a few runs; a leak
  // per page still shows as 19 or more after 20 pages.
  constexpr int kRuns = 3;
  std::map<std::string, long> least[2];
  const int pages[2] = {1, 20};
  for (int c = 0; c < 2; ++c) {
    for (int run = 0; run < kRuns; ++run) {
      const Visit v = visit(pages[c]);
      ASSERT_FALSE(HasFailure());
      ASSERT_TRUE(v.status);
      // A leak that no suppression hides ends the program with a report and a failure status.
      EXPECT_TRUE(v.status->success()) << v.status->describe() << "\n" << v.reports;
      EXPECT_EQ(v.reports.find("ERROR:"), std::string::npos) << v.reports;
      for (const auto& t : templates) {
        const long n = v.counts.count(t) ? v.counts.at(t) : 0;
        least[c][t] = run == 0 ? n : std::min(least[c][t], n);
      }
    }
  }
  // A bounded set may still end a run with one or two of its objects more or fewer: the
  // engine's atom table drops an atom of its global object's set once nothing uses it and makes
  // it again with the next context, and whether one is alive at the end depends on timing. A
  // leak once per page shows as 19 more after 20 pages; one every seven pages still as 3.
  constexpr long kSlack = 2;
  for (const auto& t : templates) {
    const long a = least[0][t], b = least[1][t];
    std::cout << "[lsan] " << t << ": " << a << " leaked objects after 1 page, " << b
              << " after 20 (the least of " << kRuns << " runs each)" << std::endl;
    EXPECT_LE(std::labs(b - a), kSlack) << "the leaks under '" << t << "' change with the pages";
    // A suppression that hides nothing proves nothing and would hide whatever comes later.
    EXPECT_GT(b, 0) << "'" << t << "' hides nothing here: drop it";
  }
}

}  // namespace
}  // namespace e2e
