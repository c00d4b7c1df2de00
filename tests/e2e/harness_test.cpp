// The harness itself: the session comes up, screenshots work, and the test server serves, logs
// and notices a client that hangs up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/fade.h"
#include "harness/fixture.h"
#include "harness/http_server.h"

namespace e2e {
namespace {

// A plain client: sends a GET for `target`, reads up to `maxBytes` (all when 0), then closes.
std::string get(int port, const std::string& target, std::size_t maxBytes = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // A failed connection looks like an empty reply, so the callers' text checks fail on it.
    return {};
  }
  const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // If the server has already closed, MSG_NOSIGNAL turns the signal that would kill the test
  // binary into an error return.
  [[maybe_unused]] auto sent = ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  // The limit is checked only between reads: with 100, a first read of 300 bytes is kept whole.
  // With 0 the loop runs until the server closes the connection, as no Content-Length is looked
  // at.
  while (maxBytes == 0 || out.size() < maxBytes) {
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

TEST(Harness, SessionIsUpAndScreenshotsWork) {
  auto& x = XSession::get();
  EXPECT_TRUE(x.healthy());
  EXPECT_EQ(x.compositorRunning(), x.composites()) << desktopName(x.desktop());
  if (!x.screenshots()) GTEST_SKIP() << desktopName(x.desktop()) << " shows no screen to read";
  const auto s = screenshot("root");
  ASSERT_TRUE(s);
  // Holds only for a session registered with the default options.
  EXPECT_EQ(s->image.width(), XSession::kScreenWidth);
  EXPECT_EQ(s->image.height(), XSession::kScreenHeight);
  EXPECT_EQ(s->image.at(400, 400), (Rgb{0, 0, 0})) << "the root should be black";
}

TEST(Harness, ServerServesRoutesLogsRequestsAnd404s) {
  HttpServer server;
  server.route("/a", pages::fixed(pages::coloured("Page A", "#c82828", "A")));
  // The query tells target and path apart: the log must keep "/a?x=1" as the target while the
  // route and the count go by "/a".
  const std::string page = get(server.port(), "/a?x=1");
  EXPECT_NE(page.find("200 OK"), std::string::npos) << page;
  EXPECT_NE(page.find("<title>Page A</title>"), std::string::npos) << page;
  EXPECT_NE(get(server.port(), "/nothing").find("404"), std::string::npos);
  ASSERT_TRUE(server.waitForRequests("/a", 1, std::chrono::seconds(2)));
  const auto log = server.log();
  // Two entries, because the request answered with 404 is logged as well. An assertion, since
  // log[0] is read next.
  ASSERT_EQ(log.size(), 2u) << server.describeLog();
  EXPECT_EQ(log[0].request.method, "GET");
  EXPECT_EQ(log[0].request.target, "/a?x=1");
  EXPECT_EQ(log[0].request.path, "/a");
  // Sent as "Host" and looked up in lower case, so this also checks that header names are folded.
  EXPECT_EQ(log[0].request.headers.at("host"), "127.0.0.1");
  EXPECT_EQ(server.count("/a"), 1);
  EXPECT_EQ(server.count("/nothing"), 1);
  EXPECT_TRUE(server.url("/a").starts_with("http://127.0.0.1:"));
}

TEST(Harness, SlowPageDripsAndNoticesAClientThatHangsUp) {
  HttpServer server;
  server.route("/slow", pages::slow("Slow", "#2828c8", std::chrono::milliseconds(600), 6));
  const auto t0 = Clock::now();
  const std::string whole = get(server.port(), "/slow");
  // The page is asked to take 0.6 s; the bound leaves 0.15 s of slack, yet a body sent in one go
  // would fail it.
  EXPECT_GE(secondsSince(t0), 0.45);
  EXPECT_NE(whole.find("</body></html>"), std::string::npos);
  auto done = server.waitForEnd("/slow", std::chrono::seconds(3));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, Outcome::Completed);

  // The same path now gets a page of 20 s, far longer than the 3 s wait below, so an end within
  // that wait has to come from the hang-up and not from the page running out.
  server.route("/slow", pages::slow("Slow", "#2828c8", std::chrono::seconds(20), 20));
  // Returns and closes the socket once 100 bytes or more are in, while the page is still being
  // sent.
  const std::string part = get(server.port(), "/slow", 100);
  EXPECT_FALSE(part.empty());
  const auto cut = server.waitForEnd("/slow", std::chrono::seconds(3));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->outcome, Outcome::ClientClosed) << server.describeLog();
}

// The fade's start as the tests find it in a poll of the opacity.
TEST(Harness, TheFadeStartsAtTheLast35OrAtTheOneFallBeforeIt) {
  struct Case {
    const char* name;
    std::vector<std::optional<int>> values;  // up to the first 245
    // Index into `values`, with the absent ones at the front counted.
    std::size_t start;
    // Whether a fault text is expected; its wording is left open.
    bool fault;
  };
  const std::optional<int> none;
  // In "the 35 missed" the one fall, 55 to 45, lands on index 3, which is the start. In "fell
  // twice" the last 35 is at index 2, but 55 to 45 follows at index 5, so the start is 5 and a
  // fault is due. In the last case the fall from 95 lands on 65, too high for a restart.
  const Case cases[] = {
      {"straight up", {35, 45, 55, 245}, 0, false},
      {"absent at first", {none, 35, 45, 245}, 1, false},
      {"restarted, the 35 seen", {35, 45, 55, 35, 45, 245}, 3, false},
      {"restarted, the 35 missed", {35, 45, 55, 45, 55, 245}, 3, false},
      {"fell twice", {35, 45, 35, 45, 55, 45, 245}, 5, true},
      {"fell to more than 55", {35, 45, 95, 65, 245}, 3, true},
  };
  for (const Case& c : cases) {
    // Skips the absent values, giving 1 for "absent at first". There is no bounds check, so each
    // case needs at least one value.
    std::size_t first = 0;
    while (!c.values[first]) ++first;
    // The last argument is the index of the closing 245: 3 for the four values of "straight up".
    const FadeStart found = FindFadeStart(c.values, first, c.values.size() - 1);
    EXPECT_EQ(found.index, c.start) << c.name;
    EXPECT_EQ(!found.fault.empty(), c.fault) << c.name << ": " << found.fault;
  }
}

}  // namespace
}  // namespace e2e
