// Cookies stay with the site the user is on: a cookie a site set when it was visited goes with
// none of the requests another site's page makes to it (image, frame, script, fetch, form), and
// a response to such a request sets none; on the site itself, cookies work as before.
#include <gtest/gtest.h>

#include <string>

#include "isolation.h"

namespace isolation {
namespace {

const Rgb kFirst{200, 40, 40};
const Rgb kOther{40, 160, 60};

using e2e::LogEntry;

std::string cookieOf(const LogEntry& e) {
  const auto it = e.request.headers.find("cookie");
  return it == e.request.headers.end() ? std::string() : it->second;
}

TEST_F(IsolatedAppTest, ASiteCookiesGoWithNoneOfAnotherSitesRequests) {
  m_server.route("/visit", raw(200, "text/html", colourPage("First", kFirst),
                               {"Set-Cookie: visited=1; Path=/",
                                "Set-Cookie: none=1; Path=/; SameSite=None"}));
  for (const char* path : {"/c-image", "/c-frame", "/c-script", "/c-fetch", "/c-form"})
    m_server.route(path, raw(200, "text/plain", "", {"Set-Cookie: third=1; Path=/"}));
  m_server.route("/again", e2e::pages::fixed(colourPage("Again", kFirst)));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  go(m_server.url("/visit"));
  ASSERT_TRUE(waitForPage(kFirst, "first-party"));

  // The other site's page asks the first site for everything it can.
  const std::string first = m_server.url("");
  m_server.route("/other",
                 e2e::pages::fixed(colourPage(
                     "Other", kOther,
                     "<img src='" + first +
                         "/c-image'>"
                         "<iframe src='" +
                         first +
                         "/c-frame'></iframe>"
                         "<script src='" +
                         first +
                         "/c-script'></script>"
                         "<form id=f method=get action='" +
                         first +
                         "/c-form' target=sink>"
                         "<input name=x value=1></form><iframe name=sink></iframe>"
                         "<script>fetch('" +
                         first +
                         "/c-fetch', {credentials: 'include', mode: "
                         "'no-cors'}); document.getElementById('f').submit();</script>")));
  go(otherSite(m_server.url("/other")));
  ASSERT_TRUE(waitForPage(kOther, "third-party"));
  for (const char* path : {"/c-image", "/c-frame", "/c-script", "/c-fetch", "/c-form"}) {
    ASSERT_TRUE(m_server.waitForRequests(path, 1, std::chrono::seconds(10)))
        << path << " never asked for: " << m_server.describeLog();
    EXPECT_EQ(cookieOf(*m_server.last(path)), "") << path << " carried the first site's cookies";
  }

  // On the first site itself its own cookies are there, and none of those the other site's
  // requests were answered with.
  go(m_server.url("/again"));
  ASSERT_TRUE(m_server.waitForRequests("/again", 1, std::chrono::seconds(10)));
  const std::string own = cookieOf(*m_server.last("/again"));
  EXPECT_NE(own.find("visited=1"), std::string::npos) << own;
  EXPECT_NE(own.find("none=1"), std::string::npos) << own;
  EXPECT_EQ(own.find("third=1"), std::string::npos)
      << "a third-party response set a cookie: " << own;
  app().stop();
  for (const auto& w : m_isolation->writes(app().homeDir())) ADD_FAILURE() << "written: " << w;
}

}  // namespace
}  // namespace isolation
