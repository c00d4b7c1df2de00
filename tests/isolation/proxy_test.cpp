// The desktop's proxy settings apply to every request, as in any other program of the desktop:
// GNOME's settings (read through dconf from a session bus of the test's own, by hand and by a
// PAC file) and the http_proxy/no_proxy environment. The proxy is a small server of the test's
// own on 127.0.0.1 that answers for a host name that does not resolve, so a page shows only when
// its request went through the proxy. Nothing is written on the way, but for the file every
// dconf reader of the login shares.
#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <string>

#include "harness/input.h"
#include "isolation.h"

namespace isolation {
namespace {

const Rgb kViaProxy{40, 160, 60};
const Rgb kLocalViaProxy{200, 160, 20};
const Rgb kDirect{20, 120, 200};
constexpr const char* kUnresolvable = "http://page.vitrel-proxy-test.invalid/page";

enum class Source { GnomeManual, GnomePac, Environment };

struct ProxyCase {
  const char* name;
  Source source;
  const char* noProxy = nullptr;  // for the environment: no_proxy, or nullptr for none
  bool localhostViaProxy;  // where an address of this machine goes
  friend void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }
};

// GNOME's ignored hosts hold localhost by default, and the PAC file sends only the unresolvable
// name to the proxy; the environment's proxy takes everything that no_proxy does not name.
const ProxyCase kCases[] = {
    {.name = "GnomeManual", .source = Source::GnomeManual, .localhostViaProxy = false},
    {.name = "GnomePac", .source = Source::GnomePac, .localhostViaProxy = false},
    {.name = "Environment", .source = Source::Environment, .localhostViaProxy = true},
    {.name = "EnvironmentWithNoProxy",
     .source = Source::Environment,
     .noProxy = "localhost",
     .localhostViaProxy = false},
};

// A session bus with dconf behind it, as a GNOME session has, started with the program's own
// fresh home so that the settings database is the one the program reads.
std::string gnomeSession(const std::string& writes) {
  return R"(out=$(dbus-daemon --session --address="unix:path=$PROBE/bus" --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$out" | sed -n 1p)
export DBUS_SESSION_BUS_ADDRESS
printf '%s\n' "$out" | sed -n 2p >"$PROBE/bus.pid"
export XDG_CURRENT_DESKTOP=GNOME
)" + writes +
         // What a desktop session has up already: the accessibility bus, which the engine asks for.
         "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
         "org.a11y.Bus.GetAddress >/dev/null 2>&1 || true\n";
}

class ProxyTest : public IsolatedAppTest, public ::testing::WithParamInterface<ProxyCase> {
 protected:
  void TearDown() override {
    // The bus's services (dconf, the PAC runner, the accessibility bus) end with it.
    if (m_isolation) {
      const std::string pid = e2e::readFile(m_isolation->probe() + "/bus.pid");
      if (!pid.empty()) ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    }
    IsolatedAppTest::TearDown();
  }

  HttpServer m_proxy;
};

TEST_P(ProxyTest, TheDesktopsProxyCarriesTheRequests) {
  const ProxyCase& c = GetParam();
  m_proxy.route(kUnresolvable, e2e::pages::fixed(colourPage("Proxied", kViaProxy)));
  const std::string local = "http://localhost:" + std::to_string(m_server.port()) + "/direct";
  m_proxy.route(local, e2e::pages::fixed(colourPage("Local", kLocalViaProxy)));
  m_server.route("/direct", e2e::pages::fixed(colourPage("Direct", kDirect)));
  const std::string proxyPort = std::to_string(m_proxy.port());
  m_server.route("/proxy.pac",
                 raw(200, "application/x-ns-proxy-autoconfig",
                     "function FindProxyForURL(url, host) {\n"
                     "  if (dnsDomainIs(host, \".invalid\")) return \"PROXY 127.0.0.1:" +
                         proxyPort + "\";\n  return \"DIRECT\";\n}\n"));

  LaunchOptions o;
  o.unset = {"GSETTINGS_BACKEND"};
  switch (c.source) {
    case Source::GnomeManual:
      o.prelude = gnomeSession(
          "dconf write /system/proxy/mode \"'manual'\"\n"
          "dconf write /system/proxy/http/host \"'127.0.0.1'\"\n"
          "dconf write /system/proxy/http/port " +
          proxyPort + "\n");
      break;
    case Source::GnomePac:
      o.prelude = gnomeSession(
          "dconf write /system/proxy/mode \"'auto'\"\n"
          "dconf write /system/proxy/autoconfig-url \"'" +
          m_server.url("/proxy.pac") + "'\"\n");
      break;
    case Source::Environment:
      o.env = {"http_proxy=http://127.0.0.1:" + proxyPort};
      if (c.noProxy != nullptr) o.env.push_back(std::string("no_proxy=") + c.noProxy);
      break;
  }
  start(o);
  if (IsSkipped() || HasFatalFailure()) return;

  go(kUnresolvable);
  EXPECT_TRUE(m_proxy.waitForRequests(kUnresolvable, 1, std::chrono::seconds(20)))
      << "the request did not go through the proxy";
  EXPECT_TRUE(waitForPage(kViaProxy, "via-proxy"));

  go(local);
  if (c.localhostViaProxy) {
    EXPECT_TRUE(m_proxy.waitForRequests(local, 1, std::chrono::seconds(20)));
    EXPECT_TRUE(waitForPage(kLocalViaProxy, "local-via-proxy"));
    EXPECT_EQ(m_server.count("/direct"), 0);
  } else {
    EXPECT_TRUE(m_server.waitForRequests("/direct", 1, std::chrono::seconds(20)));
    EXPECT_TRUE(waitForPage(kDirect, "direct"));
    EXPECT_EQ(m_proxy.count(local), 0);
  }
  if (c.source == Source::GnomePac) {
    EXPECT_GE(m_server.count("/proxy.pac"), 1);
  }

  // A double-click on the bare skin closes the window.
  ASSERT_TRUE(e2e::input::moveTo(at(12, 400)));
  ASSERT_TRUE(e2e::input::doubleClick(80));
  const auto st = app().waitExit(std::chrono::seconds(15));
  ASSERT_TRUE(st) << "still running after the close";
  EXPECT_TRUE(st->success()) << st->describe();
  for (const auto& w : m_isolation->writes(app().homeDir())) ADD_FAILURE() << "written: " << w;
  if (HasFailure()) std::cout << "[isolation] proxy log: " << m_proxy.describeLog() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Sources, ProxyTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace isolation
