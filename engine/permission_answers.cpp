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

void AnswerPermissionQueriesDenied(PageScripts& scripts) { scripts.add(kScript, nullptr); }

}  // namespace vitrel
