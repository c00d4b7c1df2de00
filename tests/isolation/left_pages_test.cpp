// A page the user has left runs nothing: its workers (dedicated, shared, service) send no more
// requests once the user has gone to another site, and a page of busy workers left behind
// costs no more CPU than an idle page; an ordinary page still comes back from the
// back/forward cache, at once and without asking the server again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "isolation.h"

namespace isolation {
namespace {

const Rgb kLeft{200, 40, 40};
const Rgb kAway{40, 160, 60};

// Requests for `path` that arrived after `after`.
int countAfter(const HttpServer& server, const std::string& path, e2e::Clock::time_point after) {
  int n = 0;
  for (const auto& e : server.log())
    if (e.request.path == path && e.request.arrived > after) ++n;
  return n;
}

struct WorkerCase {
  const char* name;
  const char* page;    // the page's script
  const char* script;  // the worker's, served as /worker.js
  friend void PrintTo(const WorkerCase& c, std::ostream* os) { *os << c.name; }
};

// Each worker asks for /tick twice a second for as long as it runs.
const WorkerCase kWorkerCases[] = {
    {"Dedicated", "new Worker('/worker.js');", "setInterval(function() { fetch('/tick'); }, 500);"},
    {"Shared", "var w = new SharedWorker('/worker.js'); w.port.start();",
     "setInterval(function() { fetch('/tick'); }, 500); onconnect = function() {};"},
    {"Service", "navigator.serviceWorker.register('/worker.js');",
     "setInterval(function() { fetch('/tick'); }, 500);"},
};

class LeftWorkerTest : public IsolatedAppTest, public ::testing::WithParamInterface<WorkerCase> {};

TEST_P(LeftWorkerTest, NoRequestFromTheLeftPageIn30Seconds) {
  const auto& c = GetParam();
  m_server.route("/left", e2e::pages::fixed(colourPage(
                              "Left", kLeft, std::string("<script>") + c.page + "</script>")));
  m_server.route("/worker.js", raw(200, "text/javascript", c.script));
  m_server.route("/tick", raw(200, "text/plain", "tick"));
  m_server.route("/away", e2e::pages::fixed(colourPage("Away", kAway)));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  go(m_server.url("/left"));
  ASSERT_TRUE(waitForPage(kLeft, "left"));
  ASSERT_TRUE(m_server.waitForRequests("/tick", 3, std::chrono::seconds(15)))
      << "the worker never ran: " << m_server.describeLog();

  go(otherSite(m_server.url("/away")));
  ASSERT_TRUE(m_server.waitForRequests("/away", 1, std::chrono::seconds(15)));
  ASSERT_TRUE(waitForPage(kAway, "away"));
  // A tick sent while the next page was coming in may still be on its way.
  const auto left = m_server.last("/away")->request.arrived + std::chrono::milliseconds(500);
  std::this_thread::sleep_for(std::chrono::seconds(30));
  EXPECT_EQ(countAfter(m_server, "/tick", left), 0)
      << "the left page's worker went on: " << m_server.describeLog();
  expectAliveAndAnswering(c.name);
}

INSTANTIATE_TEST_SUITE_P(LeftPages, LeftWorkerTest, ::testing::ValuesIn(kWorkerCases),
                         [](const auto& p) { return std::string(p.param.name); });

// CPU time (user and system, in clock ticks) used so far by each web process of `program`.
std::map<pid_t, long> webProcessTicks(pid_t program) {
  std::map<pid_t, long> ticks;
  for (const auto& p : descendants(program, std::string(vitrel::kWebProcessName))) {
    std::ifstream in("/proc/" + std::to_string(p.pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    ticks[p.pid] = utime + stime;
  }
  return ticks;
}

// Seconds of CPU the program's web processes use over `span`, looked at every 250 ms so that a
// process that ends meanwhile counts up to its last look, and one that starts counts whole.
double webProcessCpuSeconds(pid_t program, std::chrono::milliseconds span) {
  std::map<pid_t, long> first = webProcessTicks(program);
  std::map<pid_t, long> last = first;
  const auto end = e2e::Clock::now() + span;
  while (e2e::Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (const auto& [pid, t] : webProcessTicks(program)) {
      last[pid] = t;
      first.emplace(pid, 0);
    }
  }
  long used = 0;
  for (const auto& [pid, t] : last) used += t - first[pid];
  return static_cast<double>(used) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

constexpr const char* kBusyWorker =
    "fetch('/busy-started'); var x = 0; for (;;) { x = (x + 1) % 1000003; }";

TEST_F(IsolatedAppTest, APageOfBusyWorkersLeftCostsNoMoreThanAnIdlePage) {
  m_server.route("/idle", e2e::pages::fixed(colourPage("Idle", kAway)));
  m_server.route(
      "/busy",
      e2e::pages::fixed(colourPage(
          "Busy", kLeft, "<script>for (var i = 0; i < 4; i++) new Worker('/busy.js');</script>")));
  m_server.route("/busy.js", raw(200, "text/javascript", kBusyWorker));
  m_server.route("/busy-started", raw(200, "text/plain", ""));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  const pid_t pid = windowPid(app().window());
  constexpr auto kSpan = std::chrono::seconds(15);

  go(otherSite(m_server.url("/idle")));
  ASSERT_TRUE(waitForPage(kAway, "idle"));
  const double idle = webProcessCpuSeconds(pid, kSpan);

  go(m_server.url("/busy"));
  ASSERT_TRUE(waitForPage(kLeft, "busy"));
  ASSERT_TRUE(m_server.waitForRequests("/busy-started", 4, std::chrono::seconds(15)));
  // The measure can tell: the workers do keep the processes busy while their page shows (at
  // least half a core, even on a small machine busy with other tests).
  const double busy = webProcessCpuSeconds(pid, std::chrono::seconds(2));
  ASSERT_GT(busy, 1.0) << "four busy workers used only " << busy << " s of CPU in 2 s";

  go(otherSite(m_server.url("/idle?again")));
  ASSERT_TRUE(m_server.waitForRequests("/idle", 2, std::chrono::seconds(15)));
  ASSERT_TRUE(waitForPage(kAway, "left"));
  const double left = webProcessCpuSeconds(pid, kSpan);
  std::printf(
      "web processes' CPU over 15 s: idle page %.2f s, after leaving four busy workers "
      "%.2f s (%.2f s over 2 s while they showed)\n",
      idle, left, busy);
  // An idle page's level, give or take what loading the page again costs.
  EXPECT_LT(left, idle + 1.0) << "the left page's workers went on";
}

TEST_F(IsolatedAppTest, BackBringsAnOrdinaryPageFromTheCache) {
  m_server.route("/ordinary", e2e::pages::fixed(colourPage(
                                  "Ordinary", kLeft,
                                  "<script>addEventListener('pageshow', function(e) {"
                                  "  new Image().src = '/shown?persisted=' + e.persisted; });"
                                  "setInterval(function() { fetch('/tick'); }, 300);</script>")));
  m_server.route("/shown", raw(200, "text/plain", ""));
  m_server.route("/tick", raw(200, "text/plain", ""));
  m_server.route("/away", e2e::pages::fixed(colourPage("Away", kAway)));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  go(m_server.url("/ordinary"));
  ASSERT_TRUE(waitForPage(kLeft, "ordinary"));
  ASSERT_TRUE(m_server.waitForRequests("/tick", 2, std::chrono::seconds(10)));
  go(otherSite(m_server.url("/away")));
  ASSERT_TRUE(waitForPage(kAway, "away"));
  // Held still while it is left: its timer asks for nothing.
  const auto left = m_server.last("/away")->request.arrived + std::chrono::milliseconds(500);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(countAfter(m_server, "/tick", left), 0) << m_server.describeLog();

  ASSERT_TRUE(clickControl(e2e::controls::Image1));
  ASSERT_TRUE(waitForPage(kLeft, "back"));
  ASSERT_TRUE(m_server.waitForRequests("/shown", 2, std::chrono::seconds(10)))
      << m_server.describeLog();
  EXPECT_EQ(m_server.last("/shown")->request.target, "/shown?persisted=true")
      << "the page was loaded again instead of coming from the cache";
  EXPECT_EQ(m_server.count("/ordinary"), 1) << "the server was asked for the page again";
}

}  // namespace
}  // namespace isolation
