// A page whose certificate does not verify is not shown: the handshake ends, no request gets
// through, and the view shows a page that says the load failed (not the site, not a blank view
// that looks like success).
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "harness/process.h"
#include "isolation.h"

#ifndef TLS_SERVER_SCRIPT
#define TLS_SERVER_SCRIPT "tls_server.py"
#endif

namespace isolation {
namespace {

const Rgb kBefore{200, 40, 40};
const Rgb kSecret{0, 255, 0};       // the TLS server's page
const Rgb kErrorPage{244, 244, 244};  // the program's error page

class TlsTest : public IsolatedAppTest {};

TEST_F(TlsTest, AnUnverifiedCertificateFailsTheLoadAndSaysSo) {
  m_server.route("/before", e2e::pages::fixed(colourPage("Before", kBefore)));
  const std::string dir = e2e::makeTempDir("vitrel-tls-");
  e2e::SpawnOptions o;
  o.argv = {"python3", TLS_SERVER_SCRIPT, "--seconds", "150"};
  o.env = {"PATH=" + e2e::envOr("PATH", "/usr/bin:/bin")};
  o.stdoutPath = dir + "/log.txt";
  o.stderrPath = dir + "/err.txt";
  e2e::Process server(o);
  std::string port;
  ASSERT_TRUE(e2e::waitUntil(
      [&] {
        const std::string log = e2e::readFile(dir + "/log.txt");
        const auto at = log.find("PORT ");
        if (at == std::string::npos) return false;
        port = log.substr(at + 5, log.find('\n', at) - at - 5);
        return true;
      },
      std::chrono::seconds(20)))
      << "the TLS server did not start: " << e2e::readFile(dir + "/err.txt");

  start();
  if (IsSkipped() || HasFatalFailure()) return;
  go(m_server.url("/before"));
  ASSERT_TRUE(waitForPage(kBefore, "before"));
  go("https://127.0.0.1:" + port + "/secret");
  ASSERT_TRUE(e2e::waitUntil(
      [&] { return e2e::readFile(dir + "/log.txt").find("HANDSHAKE-FAILED") != std::string::npos; },
      std::chrono::seconds(20)))
      << "the engine never tried the TLS server: " << e2e::readFile(dir + "/log.txt");
  // The error page replaces the one before.
  EXPECT_TRUE(waitForPage(kErrorPage, "tls-error"));
  EXPECT_LT(pageShare(kSecret, "tls-no-secret"), 0.05) << "the unverified site is shown";
  const std::string log = e2e::readFile(dir + "/log.txt");
  std::cout << "[isolation] TLS server log:\n" << log << std::endl;
  EXPECT_EQ(log.find("REQUEST"), std::string::npos) << "a request got through:\n" << log;
  EXPECT_TRUE(app().running());
  server.stop();
  e2e::removeTree(dir);
}

}  // namespace
}  // namespace isolation
