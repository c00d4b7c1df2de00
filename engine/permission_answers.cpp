#include "engine/permission_answers.h"

namespace vitrel {

namespace {

constexpr const char* kScript = R"js((function() {
  var P = window.Permissions;
  if (!P || typeof P.prototype.query !== 'function') return;
  var apply = Reflect.apply, define = Object.defineProperty, then = Promise.prototype.then;
  P.prototype.query = new Proxy(P.prototype.query, {
    apply: function(target, self, args) {
      return apply(then, apply(target, self, args), [function(status) {
        try { define(status, 'state', {value: 'denied', enumerable: true}); } catch (e) {}
        return status;
      }]);
    }
  });
})();)js";

}  // namespace

void AnswerPermissionQueriesDenied(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (content == nullptr) return;
  WebKitUserScript* script =
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace vitrel
