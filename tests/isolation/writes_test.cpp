// A whole browsing session leaves no file behind: pages that set cookies, local and session
// storage, IndexedDB, the Cache API and a service worker, with cache headers, a favicon, video
// and audio elements and a redirect. Nothing may appear or change under the fresh home, the
// XDG folders, /tmp, /var/tmp or the account's passwd home, by the program or by any of the
// engine's processes.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "isolation.h"

namespace isolation {
namespace {

const Rgb kSession{200, 40, 40};
const Rgb kFinal{40, 160, 60};

// Half a second of silence, 8 kHz mono, 16 bits.
std::string wav() {
  const std::uint32_t rate = 8000, samples = 4000, bytes = samples * 2;
  std::string out = "RIFF";
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  };
  auto u16 = [&](std::uint16_t v) {
    for (int i = 0; i < 2; ++i) out += static_cast<char>(v >> (8 * i));
  };
  u32(36 + bytes);
  out += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  out += "data";
  u32(bytes);
  out += std::string(bytes, '\0');
  return out;
}

// A 1 x 1 PNG.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDAT"
    "\x08\xd7\x63\xf8\xcf\xc0\0\0\x03\x01\x01\0\x18\xdd\x8d\xb0\0\0\0\0IEND\xae\x42\x60\x82",
    69);

// Everything that would keep data: the page reports what worked, then leaves for /redirect.
const char* kSessionScript = R"(
<link rel="icon" href="/favicon.png"><link rel="stylesheet" href="/style.css">
<video src="/media.wav" autoplay muted></video><audio src="/media.wav" autoplay></audio>
<script>
var done = {};
function report(k, v) {
  done[k] = v;
  if (Object.keys(done).length == 5) {
    var q = Object.keys(done).map(function(k) { return k + "=" + done[k]; }).join("&");
    fetch("/report?" + q).finally(function() { setTimeout(function() { location.href = "/redirect"; }, 500); });
  }
}
document.cookie = "jscookie=1; max-age=999999";
try { localStorage.setItem("k", "v"); sessionStorage.setItem("k", "v");
      report("storage", localStorage.getItem("k") == "v" ? "ok" : "lost"); }
catch (e) { report("storage", "error"); }
try { var r = indexedDB.open("db", 1);
      r.onupgradeneeded = function(e) { e.target.result.createObjectStore("s"); };
      r.onsuccess = function(e) { var t = e.target.result.transaction("s", "readwrite");
        t.objectStore("s").put("v", "k"); t.oncomplete = function() { report("idb", "ok"); };
        t.onerror = function() { report("idb", "error"); }; };
      r.onerror = function() { report("idb", "error"); }; }
catch (e) { report("idb", "error"); }
if (window.caches) caches.open("c").then(function(c) { return c.put("/x", new Response("y")); })
  .then(function() { report("cache", "ok"); }, function() { report("cache", "error"); });
else report("cache", "none");
if (navigator.serviceWorker) navigator.serviceWorker.register("/sw.js")
  .then(function() { report("worker", "ok"); }, function() { report("worker", "error"); });
else report("worker", "none");
report("cookie", document.cookie.indexOf("jscookie=1") >= 0 ? "ok" : "lost");
setTimeout(function() {
  ["storage", "idb", "cache", "worker", "cookie"].forEach(function(k) { if (!(k in done)) report(k, "timeout"); });
}, 8000);
</script>)";

class WritesTest : public IsolatedAppTest {
 protected:
  void serveSession() {
    const std::string cache = "Cache-Control: public, max-age=86400";
    m_server.route("/session", raw(200, "text/html; charset=utf-8",
                                   colourPage("Session", kSession, kSessionScript),
                                   {cache, "Set-Cookie: headercookie=1; Max-Age=999999; Path=/"}));
    m_server.route("/report", raw(204, "text/plain", ""));
    m_server.route("/redirect", raw(302, "text/html", "moved", {"Location: /final"}));
    m_server.route("/final", raw(200, "text/html; charset=utf-8", colourPage("Final", kFinal),
                                 {cache, "ETag: \"final-1\""}));
    m_server.route("/favicon.png", raw(200, "image/png", kPng, {cache}));
    m_server.route("/style.css", raw(200, "text/css", "h1{color:#fff}", {cache}));
    m_server.route("/media.wav", raw(200, "audio/wav", wav(), {cache}));
    m_server.route("/sw.js",
                   raw(200, "text/javascript", "self.addEventListener('fetch',function(){});"));
  }

  // Browses the session and checks that the pages really kept their data (in memory).
  void browse() {
    go(m_server.url("/session"));
    ASSERT_TRUE(m_server.waitForRequests("/final", 1, std::chrono::seconds(30)))
        << "the session page never went on to /final";
    const auto report = m_server.last("/report");
    ASSERT_TRUE(report) << "the session page reported nothing";
    std::cout << "[isolation] the page reported " << report->request.target << std::endl;
    for (const char* kept : {"storage=ok", "idb=ok", "cookie=ok"})
      EXPECT_NE(report->request.target.find(kept), std::string::npos)
          << report->request.target << " lacks " << kept << ": the page stored less than meant";
    EXPECT_GE(m_server.count("/media.wav"), 1) << "the media elements loaded nothing";
    waitForPage(kFinal, "final");
    // The cookies live on for the session: the next request carries them.
    go(m_server.url("/final"));
    ASSERT_TRUE(m_server.waitForRequests("/final", 2, std::chrono::seconds(15)));
    const auto last = m_server.last("/final");
    const auto cookie = last->request.headers.find("cookie");
    ASSERT_NE(cookie, last->request.headers.end()) << "no cookie came back";
    EXPECT_NE(cookie->second.find("headercookie=1"), std::string::npos) << cookie->second;
  }

  void expectNothingWritten() {
    const auto written = m_isolation->writes(app().homeDir());
    for (const auto& w : written) ADD_FAILURE() << "written: " << w;
    if (written.empty()) std::cout << "[isolation] nothing was written" << std::endl;
  }
};

TEST_F(WritesTest, AWholeSessionWritesNoFile) {
  serveSession();
  // GSettings' memory backend is set by the program itself, not by its caller.
  LaunchOptions o;
  o.unset = {"GSETTINGS_BACKEND"};
  start(o);
  if (IsSkipped() || HasFatalFailure()) return;
  browse();
  if (HasFatalFailure()) return;
  // The exit button ends the process at once.
  ASSERT_TRUE(e2e::input::moveTo(at(e2e::centreOf(e2e::controls::Image6))));
  ASSERT_TRUE(e2e::input::click(1));
  ASSERT_TRUE(app().waitExit(std::chrono::seconds(10))) << "still running after the exit button";
  // The engine's processes end with the program; give them a moment to be gone for good.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  expectNothingWritten();
}

TEST_F(WritesTest, WithoutARuntimeFolderNothingIsWrittenEither) {
  serveSession();
  LaunchOptions o;
  o.privateShm = true;
  o.unset = {"GSETTINGS_BACKEND", "XDG_RUNTIME_DIR"};
  start(o);
  if (IsSkipped() || HasFatalFailure()) return;
  browse();
  if (HasFatalFailure()) return;
  // A double-click on the bare skin closes the window: the program ends normally.
  ASSERT_TRUE(e2e::input::moveTo(at(12, 400)));
  ASSERT_TRUE(e2e::input::doubleClick(80));
  const auto st = app().waitExit(std::chrono::seconds(15));
  ASSERT_TRUE(st) << "still running after the close";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  expectNothingWritten();
  EXPECT_NE(app().stderrText().find("XDG_RUNTIME_DIR is not set"), std::string::npos)
      << "the program did not say where its runtime folder is";
  // The stand-in runtime folder, and those for the user's folders, went with the program.
  for (const auto& e : m_isolation->shmEntries()) {
    EXPECT_EQ(e.rfind("vitrel-runtime-", 0), std::string::npos) << "left in /dev/shm: " << e;
    EXPECT_EQ(e.rfind("vitrel-home-", 0), std::string::npos) << "left in /dev/shm: " << e;
  }
}

}  // namespace
}  // namespace isolation
