// Every permission a page asks for is denied without asking anyone: location, camera,
// microphone, notifications, clipboard reads and pointer lock, each asked from a click (a user
// gesture), and the permission query answers "denied". No dialog opens.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>

#include "harness/input.h"
#include "harness/process.h"
#include "isolation.h"

namespace isolation {
namespace {

const Rgb kPage{60, 60, 160};

const char* kAskScript = R"(
<script>
function tell(api, outcome) { fetch("/result?api=" + api + "&outcome=" + encodeURIComponent(outcome)); }
function askAll() {
  if (navigator.geolocation)
    navigator.geolocation.getCurrentPosition(function() { tell("geolocation", "granted"); },
      function(e) { tell("geolocation", "error-" + e.code); }, {timeout: 8000});
  else tell("geolocation", "unavailable");
  ["camera", "microphone"].forEach(function(kind) {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) { tell(kind, "unavailable"); return; }
    navigator.mediaDevices.getUserMedia(kind == "camera" ? {video: true} : {audio: true})
      .then(function() { tell(kind, "granted"); }, function(e) { tell(kind, e.name); });
  });
  if (window.Notification) Notification.requestPermission().then(function(p) { tell("notifications", p); });
  else tell("notifications", "unavailable");
  if (navigator.clipboard && navigator.clipboard.readText)
    navigator.clipboard.readText().then(function(t) { tell("clipboard", "granted:" + t); },
                                        function(e) { tell("clipboard", e.name); });
  else tell("clipboard", "unavailable");
  document.addEventListener("pointerlockchange", function() {
    tell("pointerlock", document.pointerLockElement ? "granted" : "released"); });
  document.addEventListener("pointerlockerror", function() { tell("pointerlock", "denied"); });
  try { var p = document.body.requestPointerLock(); if (p && p.catch) p.catch(function() {}); }
  catch (e) { tell("pointerlock", "denied"); }
  if (navigator.permissions)
    navigator.permissions.query({name: "geolocation"}).then(function(s) { tell("query", s.state); },
                                                            function(e) { tell("query", e.name); });
  else tell("query", "unavailable");
}
document.addEventListener("click", askAll, {once: true});
</script>)";


class PermissionsTest : public IsolatedAppTest {};

TEST_F(PermissionsTest, EveryRequestIsDeniedWithoutAsking) {
  m_server.route("/ask", e2e::pages::fixed(colourPage("Ask", kPage, kAskScript)));
  m_server.route("/result", raw(204, "text/plain", ""));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  // Something on the clipboard, so that a read that went through would return it.
  e2e::SpawnOptions clip;
  clip.argv = {"sh", "-c", "printf 'clipboard secret' | xclip -selection clipboard -i -quiet"};
  clip.env = {"PATH=" + e2e::envOr("PATH", "/usr/bin:/bin"),
              "DISPLAY=" + e2e::XSession::get().display()};
  e2e::Process clipboard(clip);

  go(m_server.url("/ask"));
  ASSERT_TRUE(waitForPage(kPage, "ask"));
  const pid_t pid = windowPid(app().window());
  ASSERT_TRUE(e2e::input::moveTo(at(500, 500)));
  ASSERT_TRUE(e2e::input::click(1));

  // What each request may end in: the refusal itself where the page can tell it apart
  // (location, notifications, clipboard, pointer lock, the query). Camera and microphone: a
  // machine without such devices (a virtual display has none) is refused before any permission
  // is asked for, so there the test can only hold that nothing was granted.
  const std::map<std::string, std::set<std::string>> allowed = {
      {"geolocation", {"error-1"}},
      {"camera", {"NotAllowedError", "NotFoundError", "OverconstrainedError", "unavailable"}},
      {"microphone", {"NotAllowedError", "NotFoundError", "OverconstrainedError", "unavailable"}},
      {"notifications", {"denied"}},
      {"clipboard", {"NotAllowedError", "unavailable"}},
      {"pointerlock", {"denied"}},
      {"query", {"denied"}},
  };
  std::map<std::string, std::string> outcomes;
  e2e::waitUntil(
      [&] {
        for (const auto& entry : m_server.log()) {
          const std::string& t = entry.request.target;
          if (entry.request.path != "/result") continue;
          const auto api = t.find("api="), out = t.find("&outcome=");
          if (api == std::string::npos || out == std::string::npos) continue;
          outcomes[t.substr(api + 4, out - api - 4)] = t.substr(out + 9);
        }
        return outcomes.size() >= allowed.size();
      },
      std::chrono::seconds(20), std::chrono::milliseconds(100));
  for (const auto& [api, ok] : allowed) {
    const auto it = outcomes.find(api);
    if (it == outcomes.end()) {
      ADD_FAILURE() << api << ": the page got no answer";
      continue;
    }
    std::cout << "[isolation] " << api << ": " << it->second << std::endl;
    EXPECT_TRUE(ok.count(it->second) != 0) << api << " ended in " << it->second;
  }
  EXPECT_EQ(mappedTopLevels(pid), 1) << "a window or dialog asked the user";
  EXPECT_TRUE(app().running());
}

// Asked before anything was requested, every query answers "denied": the program denies
// every request, so that is the true answer for every site and user.
TEST_F(PermissionsTest, EveryQueryAnswersDeniedFromTheStart) {
  const std::vector<std::string> names = {"geolocation",   "camera", "microphone",
                                          "notifications", "push",   "screen-wake-lock"};
  std::string script = "<script>";
  for (const auto& n : names)
    script += "navigator.permissions.query({name: '" + n + "'" +
              (n == "push" ? ", userVisibleOnly: true" : "") +
              "}).then(function(s) { fetch('/state?" + n +
              "=' + s.state); },"
              " function(e) { fetch('/state?" +
              n + "=' + e.name); });";
  m_server.route("/queries", e2e::pages::fixed(colourPage("Queries", kPage, script + "</script>")));
  m_server.route("/state", raw(204, "text/plain", ""));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  go(m_server.url("/queries"));
  ASSERT_TRUE(
      m_server.waitForRequests("/state", static_cast<int>(names.size()), std::chrono::seconds(15)))
      << m_server.describeLog();
  std::set<std::string> answers;
  for (const auto& e : m_server.log())
    if (e.request.path == "/state") answers.insert(e.request.target);
  for (const auto& n : names)
    EXPECT_EQ(answers.count("/state?" + n + "=denied"), 1u) << n << ": " << m_server.describeLog();
}

}  // namespace
}  // namespace isolation
