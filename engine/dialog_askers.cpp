/*
 * Works out whose name a page dialog or sign-in prompt carries. The page-world script raises an
 * event around each dialog call, and the script in the program's world answers with a
 * newline-joined record of the frame's origin, host and place. message() parses that record into
 * the state that headingFor() later consumes, while the functions in policy only build strings
 * from what they are given. loadChanged() has to see each commit, or frames of the previous page
 * would still count.
 */
#include "engine/dialog_askers.h"

#include <string_view>

namespace vitrel {

namespace policy {

std::string OriginHost(const std::string& origin) {
  if (origin.empty() || origin == "null") return {};
  std::string host;
  if (GUri* uri = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    if (const char* h = g_uri_get_host(uri)) host = h;
    // Another port is another origin's page.
    if (!host.empty() && g_uri_get_port(uri) > 0) {
      host += ':';
      host += std::to_string(g_uri_get_port(uri));
    }
    g_uri_unref(uri);
  }
  return host;
}

std::string DialogHeading(const std::optional<AskingFrame>& asker, const std::string& topOrigin,
                          bool othersInPage) {
  if (!asker) {
    const std::string top = OriginHost(topOrigin);
    if (othersInPage || top.empty()) return "An embedded page says:";
    return "The page at " + top + " says:";
  }
  std::string host = OriginHost(asker->origin);
  // An opaque origin has no host to show, so the frame's address stands in for it.
  if (host.empty()) host = asker->host;
  // Opaque origins all read "null" though they are not the same origin, so two equal "null"
  // strings never make a frame count as the top page's.
  const bool ofTheTop =
      asker->top || (!topOrigin.empty() && asker->origin == topOrigin && asker->origin != "null");
  if (host.empty()) return ofTheTop ? "This page says:" : "An embedded page says:";
  return (ofTheTop ? "The page at " : "An embedded page at ") + host + " says:";
}

std::string LoginHeading(const std::string& challengeHost, const std::string& challengeOrigin,
                         const std::string& pageOrigin, bool forProxy) {
  if (forProxy) return "The proxy at " + challengeHost + " asks you to sign in";
  // While the page's origin is unknown (empty), the challenge is worded as an embedded page's.
  if (!pageOrigin.empty() && challengeOrigin == pageOrigin)
    return "The site at " + challengeHost + " asks you to sign in";
  return "An embedded page at " + challengeHost + " asks you to sign in";
}

}  // namespace policy

namespace {

// In the page's world: marks each dialog call with an event on the frame's window. What it
// needs is taken before the page runs, so what the page changes later does not reach it.
constexpr const char* kPageScript = R"js((function() {
  var w = window, apply = Reflect.apply, dispatch = EventTarget.prototype.dispatchEvent, E = Event;
  function mark(name) { try { apply(dispatch, w, [new E(name)]); } catch (e) {} }
  ['alert', 'confirm', 'prompt'].forEach(function(name) {
    var original = w[name];
    if (typeof original !== 'function') return;
    w[name] = new Proxy(original, {
      apply: function(target, self, args) {
        mark('vitrel-asks');
        try { return apply(target, self, args); } finally { mark('vitrel-asked'); }
      }
    });
  });
})();)js";

// In the program's own world: the frame's origin and place, as the engine has them.
constexpr const char* kWorldScript = R"js((function() {
  var handler = window.webkit.messageHandlers.vitrelAsker;
  function tell(kind) {
    var origin = 'null';
    try { origin = String(self.origin); } catch (e) {}
    handler.postMessage([kind, origin, location.host, window === window.top ? '1' : '0'].join('\n'));
  }
  window.addEventListener('vitrel-asks', function() { tell('asks'); }, true);
  window.addEventListener('vitrel-asked', function() { tell('asked'); }, true);
  window.addEventListener('beforeunload', function() { tell('leave'); }, true);
  tell('here');
})();)js";

}  // namespace

DialogAskers::DialogAskers(WebKitWebView* view, PageScripts& scripts) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // The handler comes first because the world script looks it up as soon as it runs. If
  // registration fails, neither script is added, and headings then name no host.
  if (content == nullptr || !webkit_user_content_manager_register_script_message_handler_in_world(
                                content, kMessage, kWorld))
    return;
  scripts.add(kPageScript, nullptr);
  scripts.add(kWorldScript, kWorld);
}

std::string DialogAskers::headingFor(WebKitScriptDialog* dialog) {
  const bool leave =
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  // A moved-from optional still holds a value, so the reset that follows is what keeps this frame
  // from being named for a later dialog.
  std::optional<AskingFrame> asker = leave ? std::move(m_leave) : std::move(m_script);
  (leave ? m_leave : m_script).reset();
  // A page brought back from the back/forward cache runs no script anew, so its frames have
  // not told: then any of them may have asked.
  bool others = !m_heardTop;
  for (const auto& origin : m_origins) others = others || origin != m_topOrigin;
  return policy::DialogHeading(asker, m_topOrigin, others);
}

void DialogAskers::message(JSCValue* value) {
  auto& self = *this;
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  // With a limit of 4, surplus newlines stay in the last part, which then no longer equals "1"; a
  // record with fewer parts is ignored.
  gchar** parts = g_strsplit(text, "\n", 4);
  g_free(text);
  if (g_strv_length(parts) == 4) {
    const std::string kind = parts[0];
    AskingFrame frame{parts[1], parts[2], std::string_view(parts[3]) == "1"};
    if (kind == "here") {
      if (frame.top) {
        self.m_topOrigin = frame.origin;
        self.m_heardTop = true;
      }
      self.m_origins.insert(frame.origin);
    } else if (kind == "asks") {
      self.m_origins.insert(frame.origin);
      self.m_script = std::move(frame);
    } else if (kind == "asked") {
      // The call has returned, so a later dialog that comes without a mark must not inherit this
      // frame's name.
      self.m_script.reset();
    } else if (kind == "leave") {
      // No closing message follows this one: the frame stays until a leave dialog takes it,
      // another frame replaces it or a new page commits.
      self.m_leave = std::move(frame);
    }
  }
  g_strfreev(parts);
}

void DialogAskers::loadChanged(WebKitLoadEvent event) {
  // Before the commit the old page is still in place and may open dialogs, so its record has to
  // last until then.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new page: its frames tell anew.
  m_origins.clear();
  m_topOrigin.clear();
  m_heardTop = false;
  m_script.reset();
  m_leave.reset();
}

}  // namespace vitrel
