#include "engine/left_pages.h"

namespace vitrel {

namespace {

// Runs in the page's own world, in every frame, before the frame's first script: the things it
// watches are the page's, so it must sit where the page makes them. It holds on to what it
// needs from the start, so that what the page changes later does not reach it. A page that
// tells the handler itself only has itself left out of the cache.
constexpr const char* kWatchScript = R"js((function() {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.vitrelRunsOn;
  if (!handler) return;
  var post = handler.postMessage, apply = Reflect.apply, construct = Reflect.construct;
  var told = false;
  function tell() {
    if (told) return;
    told = true;
    try { apply(post, handler, [0]); } catch (e) {}
  }
  function watchConstructor(name) {
    var original = window[name];
    if (typeof original !== 'function') return;
    window[name] = new Proxy(original, {
      construct: function(target, args, newTarget) {
        tell();
        return construct(target, args, newTarget);
      }
    });
  }
  function watchMethod(proto, name) {
    var original = proto && proto[name];
    if (typeof original !== 'function') return;
    proto[name] = new Proxy(original, {
      apply: function(target, self, args) {
        tell();
        return apply(target, self, args);
      }
    });
  }
  ['Worker', 'SharedWorker', 'WebSocket', 'EventSource', 'RTCPeerConnection',
   'webkitRTCPeerConnection'].forEach(watchConstructor);
  if (window.ServiceWorkerContainer) watchMethod(window.ServiceWorkerContainer.prototype, 'register');
  if (window.Worklet) watchMethod(window.Worklet.prototype, 'addModule');
})();)js";

}  // namespace

LeftPages::LeftPages(WebKitWebView* view, PageScripts& scripts) : m_view(view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (content == nullptr ||
      !webkit_user_content_manager_register_script_message_handler(content, kRunsOn))
    return;
  scripts.add(kWatchScript, nullptr);
}

void LeftPages::keepWhenLeft(bool kept) {
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  if (webkit_settings_get_enable_page_cache(settings) != (kept ? TRUE : FALSE))
    webkit_settings_set_enable_page_cache(settings, kept ? TRUE : FALSE);
}

void LeftPages::pageStartedRunning() {
  // The engine reads the setting when the page is left, in the page's own process and, when
  // the next page comes in another, in this one: until then it is not too late.
  keepWhenLeft(false);
}

void LeftPages::loadChanged(WebKitLoadEvent event) {
  // By the time the next page has committed, the page left has been cached or closed; the new
  // one has started nothing yet.
  if (event == WEBKIT_LOAD_COMMITTED) keepWhenLeft(true);
}

}  // namespace vitrel
