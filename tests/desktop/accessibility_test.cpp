// What a screen reader finds of the real program on the session's accessibility bus, read and
// driven through AT-SPI by a pyatspi probe: the picture buttons, the address box, the progress
// caption and the page, and a button pressed through the bus doing what its click does.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <thread>

#include "harness/fixture.h"
#include "harness/http_server.h"
#include "system/process_table.h"

#ifndef ATSPI_PROBE
#define ATSPI_PROBE "atspi_probe.py"
#endif

namespace e2e {
namespace {

struct Node {
  int depth = 0;
  std::string role, name, text;
  bool hasText = false;
  std::vector<std::string> states, actions;
  bool has(const std::string& state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
  }
};

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

std::vector<Node> parseTree(const std::string& text) {
  std::vector<Node> nodes;
  for (const std::string& line : split(text, '\n')) {
    const auto f = split(line, '\t');
    if (f.size() < 3) continue;
    Node n;
    n.depth = std::stoi(f[0]);
    n.role = f[1];
    n.name = unescape(f[2]);
    if (f.size() > 3) n.states = split(f[3], ',');
    if (f.size() > 4)
      for (const auto& a : split(f[4], ',')) n.actions.push_back(unescape(a));
    if (f.size() > 5 && f[5].starts_with("text=")) {
      n.hasText = true;
      n.text = unescape(f[5].substr(5));
    }
    nodes.push_back(std::move(n));
  }
  return nodes;
}

std::string describe(const std::vector<Node>& nodes) {
  std::ostringstream s;
  for (const Node& n : nodes) {
    s << std::string(static_cast<std::size_t>(n.depth) * 2, ' ') << n.role << " '" << n.name << "'";
    if (n.hasText) s << " text '" << n.text << "'";
    s << "\n";
  }
  return s.str();
}

// The nodes below `nodes[i]` (its subtree in the probe's depth-first order).
std::vector<Node> below(const std::vector<Node>& nodes, std::size_t i) {
  std::vector<Node> out;
  for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j)
    out.push_back(nodes[j]);
  return out;
}

// The command the session bus would run for the accessibility bus, from at-spi2-core's own
// service file.
std::string accessibilityBusLauncher() {
  const std::string service = readFile("/usr/share/dbus-1/services/org.a11y.Bus.service");
  const auto at = service.find("\nExec=");
  if (at == std::string::npos) return {};
  const auto from = at + 6;
  return service.substr(from, service.find('\n', from) - from);
}

class AccessibilityTest : public AppTest {
 protected:
  // The sessions of the end-to-end tests have no accessibility bus; this one starts it on the
  // session bus, as the bus itself would for a desktop that has one.
  static void SetUpTestSuite() {
    auto& x = XSession::get();
    const std::string launcher = accessibilityBusLauncher();
    ASSERT_FALSE(launcher.empty()) << "at-spi2-core's org.a11y.Bus.service names no program";
    SpawnOptions o;
    o.argv = {launcher};
    o.env = sessionEnv();
    o.stderrPath = x.tempDir() + "/at-spi-bus-launcher.log";
    s_launcher = std::make_unique<Process>(o);
    const bool up = waitUntil(
        [&] {
          SpawnOptions q;
          q.argv = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                    "string:org.a11y.Bus"};
          q.env = sessionEnv();
          q.stdoutPath = x.tempDir() + "/name-has-owner.txt";
          Process p(q);
          const auto status = p.waitExit(std::chrono::seconds(10));
          return (status && status->success() &&
                  readFile(q.stdoutPath).find("boolean true") != std::string::npos) ||
                 !s_launcher->running();
        },
        std::chrono::seconds(20), std::chrono::milliseconds(20));
    ASSERT_TRUE(up && s_launcher->running())
        << "the accessibility bus did not come up; see " << o.stderrPath;
  }

  static void TearDownTestSuite() { s_launcher.reset(); }

  // What a client of the session needs to reach its buses, and a home of the session's own.
  static std::vector<std::string> sessionEnv() {
    auto& x = XSession::get();
    return {"PATH=" + envOr("PATH", "/usr/bin:/bin"), "LANG=C.UTF-8",
            "DISPLAY=" + x.display(), "DBUS_SESSION_BUS_ADDRESS=" + x.dbusAddress(),
            "HOME=" + x.tempDir() + "/home", "XDG_RUNTIME_DIR=" + x.tempDir() + "/runtime"};
  }

  void SetUp() override {
    m_server.route("/page", pages::fixed("<!doctype html><html><head><title>Read me</title></head>"
                                         "<body><h1>A heading for the reader</h1></body></html>"));
    m_server.route("/slow", pages::slow("Slow page", "#2828c8", std::chrono::seconds(4)));
    m_server.route("/report.pdf", [](const HttpRequest&, HttpConnection& c) {
      return c.send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
                    "Content-Length: 4\r\nConnection: close\r\n\r\nPDF!")
                 ? Outcome::Completed
                 : Outcome::ClientClosed;
    });
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFadeDone()) << "opacity " << app().opacity();
  }

  void TearDown() override {
    if (HasFailure()) std::cout << "[e2e] last tree read:\n" << describe(m_lastTree) << std::endl;
    AppTest::TearDown();
  }

  struct ProbeResult {
    std::optional<ExitStatus> status;
    std::string out, err;
  };

  // Runs the probe against the program's process; it talks to the bus as any reader would.
  ProbeResult probe(std::vector<std::string> args) {
    const std::string dir = XSession::get().tempDir();
    SpawnOptions o;
    // Debian's own interpreter: pyatspi is a Debian package, not on any other Python's path.
    o.argv = {"/usr/bin/python3", ATSPI_PROBE};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = sessionEnv();
    o.stdoutPath = dir + "/probe.out";
    o.stderrPath = dir + "/probe.err";
    Process p(o);
    ProbeResult r;
    r.status = p.waitExit(std::chrono::seconds(30));
    if (!r.status) p.stop();
    r.out = readFile(o.stdoutPath);
    r.err = readFile(o.stderrPath);
    return r;
  }

  // `own`: only the nodes the program serves itself, none of the page's.
  std::vector<Node> tree(bool own = false) {
    const ProbeResult r = probe({own ? "own" : "tree", std::to_string(app().pid())});
    if (!r.status || !r.status->success()) {
      m_lastProbeError = r.err;
      return {};
    }
    m_lastTree = parseTree(r.out);
    return m_lastTree;
  }

  // Polls the tree until `done` holds for it.
  template <class F>
  bool waitForTree(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
                   bool own = false) {
    return waitUntil([&] { return done(tree(own)); }, limit, std::chrono::milliseconds(50));
  }

  bool clickThroughBus(const std::string& name) {
    const ProbeResult r = probe({"click", std::to_string(app().pid()), name});
    if (!r.status || !r.status->success()) {
      ADD_FAILURE() << "the probe could not click '" << name << "': "
                    << (r.status ? r.status->describe() : "timed out") << "\n" << r.err;
      return false;
    }
    return true;
  }

  void go(const std::string& address) {
    ASSERT_TRUE(input::moveTo(at(300, 66)));
    ASSERT_TRUE(input::click(1));
    ASSERT_TRUE(input::key("ctrl+a"));
    ASSERT_TRUE(input::type(address));
    ASSERT_TRUE(input::key("Return"));
  }

  static const Node* find(const std::vector<Node>& nodes, const std::string& role,
                          const std::string& name) {
    for (const Node& n : nodes)
      if (n.role == role && n.name == name) return &n;
    return nullptr;
  }

  // Waits for the program's own tree to hold a dialog, and gives the first; nullptr when none
  // showed.
  const Node* waitForDialog() {
    auto dialog = [](const std::vector<Node>& t) -> const Node* {
      for (const Node& n : t)
        if (n.role == "dialog") return &n;
      return nullptr;
    };
    if (!waitForTree([&](const std::vector<Node>& t) { return dialog(t) != nullptr; },
                     std::chrono::seconds(20), /*own=*/true))
      return nullptr;
    return dialog(m_lastTree);
  }

  static std::unique_ptr<Process> s_launcher;
  HttpServer m_server;
  std::vector<Node> m_lastTree;
  std::string m_lastProbeError;
};

std::unique_ptr<Process> AccessibilityTest::s_launcher;

TEST_F(AccessibilityTest, EveryControlIsNamedAndThePageIsBelowTheWindow) {
  go(m_server.url("/page"));
  ASSERT_TRUE(waitForTree([](const std::vector<Node>& t) {
    return find(t, "heading", "A heading for the reader") != nullptr;
  })) << "the page's heading never appeared in the tree; probe: " << m_lastProbeError;
  const std::vector<Node> nodes = m_lastTree;

  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes[0].role, "application");
  std::size_t frame = nodes.size();
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].role == "frame" && nodes[i].name == "Vitrel Browser") frame = i;
  ASSERT_LT(frame, nodes.size()) << "no frame named after the window";
  const std::vector<Node> window = below(nodes, frame);

  // The picture buttons, named by their tooltips.
  for (const auto& b : controls::kPictureButtons) {
    SCOPED_TRACE(b.name);
    const auto count = std::count_if(window.begin(), window.end(), [&](const Node& n) {
      return n.role == "push button" && n.name == b.tooltip;
    });
    EXPECT_EQ(count, 1) << "push buttons named '" << b.tooltip << "'";
    if (const Node* n = find(window, "push button", b.tooltip)) {
      EXPECT_EQ(n->actions, std::vector<std::string>{"click"});
      EXPECT_FALSE(n->has("focusable")) << "a picture button must never take the focus";
      EXPECT_TRUE(n->has("showing"));
    }
  }

  const Node* address = find(window, "entry", "Address");
  ASSERT_NE(address, nullptr) << "no entry named Address";
  EXPECT_TRUE(address->has("editable"));
  EXPECT_TRUE(address->hasText);
  EXPECT_EQ(address->text, m_server.url("/page"));

  // lblPro: a label whose text is the caption; the page has loaded, so it reads 100 %.
  const auto caption = std::find_if(window.begin(), window.end(), [](const Node& n) {
    return n.role == "label" && n.hasText && n.text.ends_with(" %");
  });
  ASSERT_NE(caption, window.end()) << "no label with a percentage";
  EXPECT_EQ(caption->text, "100 %");
  EXPECT_EQ(caption->name, caption->text);
  EXPECT_FALSE(caption->has("focusable"));

  // The page: a web document inside the window, with the page's own content below it.
  std::size_t document = nodes.size();
  for (std::size_t i = frame + 1; i < frame + 1 + window.size(); ++i)
    if (nodes[i].role == "document web") document = i;
  ASSERT_LT(document, nodes.size()) << "no web document below the window";
  EXPECT_EQ(nodes[document].name, "Read me");
  EXPECT_NE(find(below(nodes, document), "heading", "A heading for the reader"), nullptr);
}

// The notice of a refused download is there for a reader too, saying what it says on screen,
// and goes with it.
// The session's answer for the accessibility bus reaches every reader through the environment,
// asked for once as the program starts: GTK's bridge and the engine take AT_SPI_BUS_ADDRESS first
// and don't ask the session again. The network process is started with the program's own
// environment (each web process gets the address of its sandbox's proxy instead). The session's
// bus here has a plain socket path, which needs no unescaping on the way.
TEST_F(AccessibilityTest, TheEngineIsGivenTheBusTheSessionNames) {
  SpawnOptions ask;
  ask.argv = {"dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
              "/org/a11y/bus", "org.a11y.Bus.GetAddress"};
  ask.env = sessionEnv();
  ask.stdoutPath = XSession::get().tempDir() + "/a11y-address.txt";
  Process asked(ask);
  const auto status = asked.waitExit(std::chrono::seconds(10));
  ASSERT_TRUE(status && status->success()) << "the session did not name its accessibility bus";
  std::string named = readFile(ask.stdoutPath);
  named.erase(0, named.find_first_not_of(" \t\n"));
  named.erase(named.find_last_not_of(" \t\n") + 1);
  ASSERT_NE(named.find("unix:"), std::string::npos) << named;

  go(m_server.url("/page"));
  std::string given;
  const bool seen = waitUntil(
      [&] {
        const vitrel::ProcessTable table;
        for (const auto& process : table.descendantsOf(app().pid())) {
          if (!process.name.starts_with("WebKitNetwork")) continue;
          const std::string key = "AT_SPI_BUS_ADDRESS=";
          for (const std::string& variable : environmentOf(process.id.pid)) {
            if (variable.starts_with(key)) {
              given = variable.substr(key.size());
              return true;
            }
          }
        }
        return false;
      },
      std::chrono::seconds(20), std::chrono::milliseconds(20));
  ASSERT_TRUE(seen) << "no network process was started with the accessibility bus's address";
  EXPECT_EQ(given, named);
}

TEST_F(AccessibilityTest, ARefusedDownloadsNoticeIsReadable) {
  go(m_server.url("/page"));
  ASSERT_TRUE(waitForTree([](const std::vector<Node>& t) {
    return find(t, "heading", "A heading for the reader") != nullptr;
  })) << m_lastProbeError;
  go(m_server.url("/report.pdf"));
  const std::string said =
      "\xE2\x80\x9Creport.pdf\xE2\x80\x9D was not saved, because this browser keeps nothing.";
  auto notice = [&](const std::vector<Node>& t) -> const Node* {
    for (const Node& n : t)
      if (n.role == "notification" && n.has("showing")) return &n;
    return nullptr;
  };
  ASSERT_TRUE(waitForTree([&](const std::vector<Node>& t) { return notice(t) != nullptr; }))
      << "no notification showed";
  const Node* n = notice(m_lastTree);
  EXPECT_EQ(n->name, said);
  EXPECT_FALSE(n->has("focusable"));
  EXPECT_NE(find(m_lastTree, "label", said), nullptr) << "no label with the notice's text";
  EXPECT_TRUE(waitForTree([&](const std::vector<Node>& t) { return notice(t) == nullptr; },
                          std::chrono::seconds(10)))
      << "the notice stayed for the reader";
}

// The notice names the file as the page or the server named it, else by the address's last
// segment, and never shows what a data: address holds.
struct DownloadNameCase {
  const char* name;
  const char* link;  // the link the page follows by itself
  const char* file;  // the name the notice gives
  friend void PrintTo(const DownloadNameCase& c, std::ostream* os) { *os << c.name; }
};

const DownloadNameCase kDownloadNames[] = {
    {.name = "DownloadAttribute",
     .link = "<a href='/files/f.bin' download='given.txt'>",
     .file = "given.txt"},
    {.name = "ServersName", .link = "<a href='/files/named'>", .file = "report.pdf"},
    {.name = "LastSegment", .link = "<a href='/files/archive.zip?v=2'>", .file = "archive.zip"},
    {.name = "DataWithDownloadAttribute",
     .link = "<a href='data:application/octet-stream,SECRET/inside.exe' download='given.bin'>",
     .file = "given.bin"},
    {.name = "DataWithoutAName",
     .link = "<a href='data:application/octet-stream,SECRET/inside.exe' download>",
     .file = "the file"},
};

class DownloadNameTest : public AccessibilityTest,
                         public ::testing::WithParamInterface<DownloadNameCase> {};

TEST_P(DownloadNameTest, TheNoticeNamesTheFileAsThePageOrServerDoes) {
  const auto& c = GetParam();
  auto file = [](const std::string& headers) {
    return [headers](const HttpRequest&, HttpConnection& conn) {
      return conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + headers +
                       "Content-Length: 4\r\nConnection: close\r\n\r\nDATA")
                 ? Outcome::Completed
                 : Outcome::ClientClosed;
    };
  };
  m_server.route("/files/f.bin", file(""));
  m_server.route("/files/archive.zip", file(""));
  m_server.route("/files/named",
                 file("Content-Disposition: attachment; filename=\"report.pdf\"\r\n"));
  m_server.route("/link", pages::fixed(std::string("<!doctype html><body>") + c.link +
                                       "f</a><script>document.querySelector('a').click()"
                                       "</script></body>"));
  go(m_server.url("/link"));
  const std::string said = std::string("\xE2\x80\x9C") + c.file +
                           "\xE2\x80\x9D was not saved, because this browser keeps nothing.";
  auto notice = [](const std::vector<Node>& t) -> const Node* {
    for (const Node& n : t)
      if (n.role == "notification" && n.has("showing")) return &n;
    return nullptr;
  };
  ASSERT_TRUE(waitForTree([&](const std::vector<Node>& t) { return notice(t) != nullptr; }))
      << "no notification showed";
  EXPECT_EQ(notice(m_lastTree)->name, said);
}

INSTANTIATE_TEST_SUITE_P(Downloads, DownloadNameTest, ::testing::ValuesIn(kDownloadNames),
                         [](const auto& p) { return std::string(p.param.name); });

// A page dialog names the origin of the frame that asks: the top page, or a frame of another
// site embedded in it, also when that frame asks through a fresh frame of its own.
struct AskerCase {
  const char* name;
  const char* top;      // the top page's body on 127.0.0.1; FRAME is the other site's /frame
  const char* frame;    // the other site's frame, on localhost
  const char* heading;  // HOST stands for 127.0.0.1:PORT, OTHER for localhost:PORT
  friend void PrintTo(const AskerCase& c, std::ostream* os) { *os << c.name; }
};

const AskerCase kAskers[] = {
    {.name = "TopPage",
     .top = "<script>prompt('Your name?', 'x')</script>",
     .frame = "",
     .heading = "The page at HOST says:"},
    {.name = "FrameOfAnotherSite",
     .top = "<iframe src='FRAME'></iframe>",
     .frame = "<script>setTimeout(function() { prompt('Your password?', '') }, 200)</script>",
     .heading = "An embedded page at OTHER says:"},
    {.name = "FrameThroughAFreshFrame",
     .top = "<iframe src='FRAME'></iframe>",
     .frame = "<script>var f = document.createElement('iframe'); document.body.append(f);"
              "var ask = f.contentWindow.prompt;"
              "setTimeout(function() { ask.call(f.contentWindow, 'Your password?', '') }, 200)"
              "</script>",
     .heading = "An embedded page at OTHER says:"},
};

class DialogAskerTest : public AccessibilityTest,
                        public ::testing::WithParamInterface<AskerCase> {};

TEST_P(DialogAskerTest, TheDialogNamesTheFrameThatAsks) {
  const auto& c = GetParam();
  const std::string port = std::to_string(m_server.port());
  auto replaced = [&](std::string text) {
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"FRAME", "http://localhost:" + port + "/frame"},
          {"OTHER", "localhost:" + port},
          {"HOST", "127.0.0.1:" + port}})
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from))
        text.replace(at, from.size(), to);
    return text;
  };
  m_server.route("/asks", pages::fixed("<!doctype html><body>" + replaced(c.top) + "</body>"));
  m_server.route("/frame",
                 pages::fixed(std::string("<!doctype html><body>") + c.frame + "</body>"));
  go(m_server.url("/asks"));
  const std::string heading = replaced(c.heading);
  // The page waits on its dialog, and so would every question to it.
  const Node* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no dialog showed";
  EXPECT_EQ(dialog->name, heading);
  EXPECT_NE(find(m_lastTree, "label", heading), nullptr) << "no heading reading " << heading;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogAskerTest, ::testing::ValuesIn(kAskers),
                         [](const auto& p) { return std::string(p.param.name); });

// The blank start page runs none of the program's scripts until something is about to run in
// it: a javascript: address typed there gets them first, so its dialog is known to be the
// page's own, as on any other page.
TEST_F(AccessibilityTest, ADialogOfAnAddressTypedOnTheBlankStartPageIsThePagesOwn) {
  go("javascript:void(prompt('Your name?', 'x'))");
  const Node* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no dialog showed";
  EXPECT_EQ(dialog->name, "This page says:");
}

// HTTP authentication in the program's own dialog over the page, naming who asks.
class LoginTest : public AccessibilityTest {
 protected:
  // 401 until the request carries the user's credentials ("user:secret" is dXNlcjpzZWNyZXQ=).
  static HttpServer::Handler guarded(const std::string& body) {
    return [body](const HttpRequest& r, HttpConnection& c) {
      const auto auth = r.headers.find("authorization");
      const bool in = auth != r.headers.end() && auth->second == "Basic dXNlcjpzZWNyZXQ=";
      const std::string content = in ? body : std::string("no");
      return c.send(std::string(in ? "HTTP/1.1 200 OK\r\n"
                                   : "HTTP/1.1 401 Unauthorized\r\n"
                                     "WWW-Authenticate: Basic realm=\"Staff area\"\r\n") +
                    "Content-Type: text/html\r\nContent-Length: " + std::to_string(content.size()) +
                    "\r\nConnection: close\r\n\r\n" + content)
                 ? Outcome::Completed
                 : Outcome::ClientClosed;
    };
  }
  std::string other(const std::string& path) {
    return "http://localhost:" + std::to_string(m_server.port()) + path;
  }
  static const Node* dialog(const std::vector<Node>& t) {
    for (const Node& n : t)
      if (n.role == "dialog") return &n;
    return nullptr;
  }
};

TEST_F(LoginTest, AFrameOfAnotherSiteAsksAsAnEmbeddedPageAndGoClosesIt) {
  m_server.route("/guarded", guarded("<body>in</body>"));
  m_server.route("/framed", pages::fixed("<!doctype html><body><iframe src='" + other("/guarded") +
                                         "'></iframe></body>"));
  go(m_server.url("/framed"));
  const std::string heading =
      "An embedded page at localhost:" + std::to_string(m_server.port()) + " asks you to sign in";
  ASSERT_TRUE(waitForTree([&](const std::vector<Node>& t) { return dialog(t) != nullptr; },
                          std::chrono::seconds(20), /*own=*/true))
      << "no login dialog showed";
  EXPECT_EQ(dialog(m_lastTree)->name, heading);
  EXPECT_NE(find(m_lastTree, "label", "It says: \xE2\x80\x9CStaff area\xE2\x80\x9D"), nullptr);
  // The user goes elsewhere: the dialog goes with the page that asked.
  go(m_server.url("/page"));
  ASSERT_TRUE(m_server.waitForRequests("/page", 1, std::chrono::seconds(10)));
  EXPECT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    return dialog(t) == nullptr && find(t, "heading", "A heading for the reader") != nullptr;
  })) << "the login dialog stayed over the next page";
}

TEST_F(LoginTest, ACrossSiteImageNeverAsks) {
  m_server.route("/guarded.png", guarded(""));
  m_server.route("/pictured", pages::fixed("<!doctype html><body><h1>Pictured</h1><img src='" +
                                           other("/guarded.png") + "'></body>"));
  go(m_server.url("/pictured"));
  ASSERT_TRUE(m_server.waitForRequests("/guarded.png", 1, std::chrono::seconds(10)));
  ASSERT_TRUE(waitForTree(
      [&](const std::vector<Node>& t) { return find(t, "heading", "Pictured") != nullptr; }));
  // Time for a dialog to come, had the engine passed the challenge on.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  tree(/*own=*/true);
  EXPECT_EQ(dialog(m_lastTree), nullptr) << "a cross-site image asked for a login";
}

TEST_F(LoginTest, TheSiteShownAsksByItsHostAndTheCredentialsGetThrough) {
  m_server.route("/guarded", guarded("<!doctype html><body><h1>Signed in</h1></body>"));
  m_server.route("/start", pages::fixed("<!doctype html><body style='margin:0'><a href='/guarded' "
                                        "style='display:block;height:100vh'>in</a></body>"));
  go(m_server.url("/start"));
  ASSERT_TRUE(m_server.waitForRequests("/start", 1, std::chrono::seconds(10)));
  ASSERT_TRUE(
      waitForTree([&](const std::vector<Node>& t) { return find(t, "link", "in") != nullptr; }));
  // A click in the page: the user is working there, so the dialog takes the keyboard.
  ASSERT_TRUE(input::moveTo(at(500, 400)));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(waitForTree([&](const std::vector<Node>& t) { return dialog(t) != nullptr; },
                          std::chrono::seconds(20), /*own=*/true))
      << "no login dialog showed";
  EXPECT_EQ(dialog(m_lastTree)->name,
            "The site at 127.0.0.1:" + std::to_string(m_server.port()) + " asks you to sign in");
  ASSERT_TRUE(input::type("user"));
  ASSERT_TRUE(input::key("Tab"));
  ASSERT_TRUE(input::type("secret"));
  ASSERT_TRUE(input::key("Return"));
  EXPECT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    return find(t, "heading", "Signed in") != nullptr;
  })) << "the credentials did not get through";
}

TEST_F(AccessibilityTest, TheCaptionsTextFollowsTheLoad) {
  // The slow page holds its load below 100 % for seconds: the label's text must show that and
  // then the end, read from the bus as the load goes on.
  go(m_server.url("/slow"));
  std::string during;
  const auto percentage = [](const std::vector<Node>& t) -> std::string {
    for (const Node& n : t)
      if (n.role == "label" && n.hasText && n.text.ends_with(" %")) return n.text;
    return {};
  };
  ASSERT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    during = percentage(t);
    return !during.empty() && during != "100 %";
  })) << "the caption never read below 100 % (last: '" << during << "')";
  const int value = std::stoi(during);
  EXPECT_GE(value, 0);
  EXPECT_LT(value, 100);
  EXPECT_EQ(during, std::to_string(value) + " %");
  std::string end;
  EXPECT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    end = percentage(t);
    return end == "100 %";
  })) << "last: '" << end << "'";
}

// A javascript: address runs in the page that is there and loads nothing: once it has run, the
// caption reads as after a finished load, not at the tenth the engine reports when it starts.
TEST_F(AccessibilityTest, TheCaptionComesToRestOnceATypedJavascriptAddressHasRun) {
  const auto percentage = [](const std::vector<Node>& t) -> std::string {
    for (const Node& n : t)
      if (n.role == "label" && n.hasText && n.text.ends_with(" %")) return n.text;
    return {};
  };
  go(m_server.url("/page"));
  ASSERT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    return find(t, "heading", "A heading for the reader") != nullptr && percentage(t) == "100 %";
  })) << m_lastProbeError;

  // The script's own mark shows it has run; the caption must be at rest by then, and stay so.
  go("javascript:void(document.title='ran')");
  std::string caption;
  EXPECT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    caption = percentage(t);
    return find(t, "document web", "ran") != nullptr && caption == "100 %";
  })) << "caption '" << caption << "'";

  // The plain one leaves no mark: the caption is read twice, a second apart, after GO.
  go("javascript:void(0)");
  for (int look = 0; look < 2; ++look) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(waitForTree([&](const std::vector<Node>& t) {
      caption = percentage(t);
      return !caption.empty();
    }));
    EXPECT_EQ(caption, "100 %") << "look " << look;
  }

  // An alert has run once it has been answered. While it is up the page's process waits for
  // the answer and can't be read through the bus, so the dialog is looked for on the screen (the
  // middle of the page no longer as it was), and answered by Stop, as any action of the user
  // answers it.
  const auto middle = [&](const std::string& label) -> std::optional<Image> {
    const auto s = shot(label, false);
    const auto g = app().geometry();
    if (!s || !g) return std::nullopt;
    return s->image.crop({g->x + controls::WB.x + controls::WB.width / 2 - 40,
                          g->y + controls::WB.y + controls::WB.height / 2 - 20, 80, 40});
  };
  const std::optional<Image> before = middle("before-alert");
  ASSERT_TRUE(before);
  go("javascript:alert(1)");
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto now = middle("alert");
        return now && !(*now == *before);
      },
      std::chrono::seconds(10), std::chrono::milliseconds(100)))
      << "the page's alert never showed";
  ASSERT_TRUE(clickControl(controls::Image4));
  EXPECT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    caption = percentage(t);
    return caption == "100 %";
  })) << "caption '" << caption << "' after the alert was answered";
}

// A typed address as every browser reads it: white space at either end ignored, a path starting
// with / or ~/ a local file, a missing one the engine's "could not be loaded" page (not a host
// to look up). The page shown is read by its title and text through the bus.
TEST_F(AccessibilityTest, TypedPathsAndSpacesOpenThePageTheyName) {
  const std::string dir = makeTempDir("vitrel-e2e-typed-");
  const auto page = [](const std::string& title) {
    return "<!doctype html><html><head><title>" + title + "</title></head><body><h1>" + title +
           "</h1></body></html>";
  };
  writeFile(dir + "/local page.html", page("Absolute file"));
  writeFile(app().homeDir() + "/home/notes.html", page("Home file"));
  const auto shows = [&](const std::string& title) {
    return waitForTree([&](const std::vector<Node>& t) {
      return find(t, "document web", title) != nullptr;
    });
  };
  const struct {
    std::string typed;
    std::string title;
  } rows[] = {
      {"   " + m_server.url("/page"), "Read me"},
      {m_server.url("/page") + "  ", "Read me"},
      {dir + "/local page.html", "Absolute file"},
      {"  " + dir + "/local page.html ", "Absolute file"},
      {"~/notes.html", "Home file"},
  };
  std::string previous;
  for (const auto& row : rows) {
    SCOPED_TRACE("typed '" + row.typed + "'");
    // Between two rows showing the same page, another one, so each row is seen to load.
    if (row.title == previous) {
      go("about:blank");
      ASSERT_TRUE(shows(""));
    }
    go(row.typed);
    EXPECT_TRUE(shows(row.title)) << m_lastProbeError;
    previous = row.title;
  }

  const auto notFound = [&](const std::string& uri) {
    bool named = false;
    const bool shown = waitForTree([&](const std::vector<Node>& t) {
      named = std::any_of(t.begin(), t.end(), [&](const Node& n) {
        return n.hasText && n.text.find(uri) != std::string::npos;
      });
      return find(t, "document web", "The page could not be loaded") != nullptr && named;
    });
    for (const Node& n : m_lastTree)
      EXPECT_EQ(n.text.find("resolving"), std::string::npos) << n.text;
    return shown;
  };
  go(dir + "/missing page.html");
  EXPECT_TRUE(notFound("file://" + dir + "/missing%20page.html"));
  // Nothing but the two loads of /page reached the server.
  EXPECT_EQ(m_server.log().size(), 2u) << m_server.describeLog();

  // The command line's argument is read the same way.
  m_app = std::make_unique<VitrelApp>(std::vector<std::string>{dir + "/gone.html"});
  ASSERT_TRUE(m_app->waitUntilShown()) << m_app->stderrTail();
  EXPECT_TRUE(notFound("file://" + dir + "/gone.html"));
  removeTree(dir);
}

// The find box for a reader: an entry named "Find in page" that has the keyboard, and the count
// of matches as a label's text, following each step; gone again on Escape.
TEST_F(AccessibilityTest, TheFindBoxIsAnEntryNamedFindInPageWithItsCountReadable) {
  std::string html = "<!doctype html><html><head><title>Find me</title></head><body>";
  for (const char* word : {"needle", "Needle", "NEEDLE"})
    html += "<p style=\"margin-top:3000px\">a " + std::string(word) + " here</p>";
  m_server.route("/find", pages::fixed(html + "</body></html>"));
  go(m_server.url("/find"));
  ASSERT_TRUE(waitForTree([](const std::vector<Node>& t) {
    return find(t, "document web", "Find me") != nullptr;
  })) << m_lastProbeError;

  const auto box = [](const std::vector<Node>& t) -> const Node* {
    const Node* n = find(t, "entry", "Find in page");
    return n != nullptr && n->has("showing") ? n : nullptr;
  };
  // The count: the label beside the entry that is no percentage.
  const auto count = [](const std::vector<Node>& t) -> std::string {
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i].role != "entry" || t[i].name != "Find in page") continue;
      for (std::size_t j = i + 1; j < t.size() && t[j].depth >= t[i].depth; ++j)
        if (t[j].role == "label" && t[j].depth == t[i].depth) return t[j].text;
    }
    return "<none>";
  };
  EXPECT_EQ(box(m_lastTree), nullptr) << "the find box is there before it was asked for";
  ASSERT_TRUE(input::key("ctrl+f"));
  ASSERT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    const Node* b = box(t);
    return b != nullptr && b->has("focused");
  })) << "no focused entry named 'Find in page'";
  EXPECT_TRUE(box(m_lastTree)->has("editable"));

  ASSERT_TRUE(input::type("needle"));
  std::string said;
  const auto reads = [&](const std::string& want) {
    return waitForTree([&](const std::vector<Node>& t) {
      said = count(t);
      return said == want;
    });
  };
  EXPECT_TRUE(reads("1 of 3")) << "the count reads '" << said << "'";
  const struct {
    const char* key;
    const char* count;
  } steps[] = {{"Return", "2 of 3"}, {"shift+Return", "1 of 3"}, {"shift+F3", "3 of 3"},
               {"F3", "1 of 3"}};
  for (const auto& step : steps) {
    ASSERT_TRUE(input::key(step.key));
    EXPECT_TRUE(reads(step.count)) << "after " << step.key << " the count reads '" << said << "'";
  }
  ASSERT_TRUE(input::type("zz"));
  EXPECT_TRUE(reads("not found")) << "the count reads '" << said << "'";

  ASSERT_TRUE(input::key("Escape"));
  EXPECT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    const Node* address = find(t, "entry", "Address");
    return box(t) == nullptr && address != nullptr && address->has("focused");
  })) << "the box stayed, or the keyboard did not go back to the address box";
}

TEST_F(AccessibilityTest, ButtonsPressedThroughTheBusDoTheirClick) {
  ASSERT_TRUE(waitForTree([](const std::vector<Node>& t) {
    return find(t, "push button", "Veca providnost") != nullptr;
  })) << m_lastProbeError;

  // The see-through steps, read from the window's opacity property.
  ASSERT_TRUE(clickThroughBus("Veca providnost"));
  EXPECT_TRUE(waitOpacity(235)) << "opacity " << app().opacity();
  ASSERT_TRUE(clickThroughBus("Veca providnost"));
  EXPECT_TRUE(waitOpacity(225)) << "opacity " << app().opacity();
  ASSERT_TRUE(clickThroughBus("Manja providnost"));
  EXPECT_TRUE(waitOpacity(235)) << "opacity " << app().opacity();

  // GO: what is typed in the box is loaded, as the green arrow's click loads it.
  ASSERT_TRUE(input::moveTo(at(300, 66)));
  ASSERT_TRUE(input::click(1));
  ASSERT_TRUE(input::type(m_server.url("/page")));
  ASSERT_TRUE(clickThroughBus("GO"));
  EXPECT_TRUE(m_server.waitForRequests("/page", 1, std::chrono::seconds(20)))
      << m_server.describeLog();

  // The buttons were pressed without taking the focus: the address box still has it.
  ASSERT_TRUE(waitForTree([](const std::vector<Node>& t) { return !t.empty(); }));
  const Node* address = find(m_lastTree, "entry", "Address");
  ASSERT_NE(address, nullptr);
  EXPECT_TRUE(address->has("focused"));

  // Izlaz: the window closes and the program ends as the exit button's click ends it.
  ASSERT_TRUE(clickThroughBus("Izlaz"));
  const auto status = app().waitExit(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(status->success()) << status->describe();
}

// The logo that lets clicks through: a toggle button, checked while they pass through, which the
// reader can flip; the window's input shape follows it.
TEST_F(AccessibilityTest, TheLogoIsAToggleForClickThrough) {
  const auto toggle = [](const std::vector<Node>& t) { return find(t, "toggle button", "Click-through"); };
  ASSERT_TRUE(waitForTree([&](const std::vector<Node>& t) { return toggle(t) != nullptr; }))
      << "no toggle button named Click-through; probe: " << m_lastProbeError;
  EXPECT_TRUE(toggle(m_lastTree)->has("checkable"));
  EXPECT_FALSE(toggle(m_lastTree)->has("checked"));
  EXPECT_FALSE(toggle(m_lastTree)->has("focusable"));
  EXPECT_EQ(toggle(m_lastTree)->actions, std::vector<std::string>{"click"});

  // Only the logo, above the panel's top edge, takes clicks while it is checked.
  const auto onlyTheLogoTakesClicks = [&] {
    const auto rects = app().inputShapeRects();
    return rects && !rects->empty() &&
           std::all_of(rects->begin(), rects->end(), [](const Rect& r) { return r.y + r.height <= 33; });
  };
  ASSERT_TRUE(clickThroughBus("Click-through"));
  EXPECT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    return toggle(t) != nullptr && toggle(t)->has("checked");
  })) << "not checked after its click";
  EXPECT_TRUE(waitUntil(onlyTheLogoTakesClicks, std::chrono::seconds(5)));

  ASSERT_TRUE(clickThroughBus("Click-through"));
  EXPECT_TRUE(waitForTree([&](const std::vector<Node>& t) {
    return toggle(t) != nullptr && !toggle(t)->has("checked");
  })) << "still checked after the second click";
  EXPECT_TRUE(waitUntil([&] { return !onlyTheLogoTakesClicks(); }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace e2e

