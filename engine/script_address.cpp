#include "engine/script_address.h"

#include <glib.h>

#include <utility>

#include "system/uri_scheme.h"

namespace vitrel {

namespace {

// A world of its own: the page neither sees the question nor answers it for us.
constexpr const char* kWorld = "vitrel-script-address";

// The engine runs a javascript: address as a task of the page's own, after the message that
// brought it; a timer set by a message sent right behind it fires after that task, and after any
// dialog the script opened has been answered (the page waits for it).
constexpr const char* kAfterIt = "await new Promise(function (done) { setTimeout(done, 0); });";

}  // namespace

bool IsScriptAddress(const std::string& uri) { return UriScheme(uri) == "javascript"; }

ScriptAddressRun::ScriptAddressRun(WebKitWebView* view, std::function<void()> ranWithoutLoad)
    : m_view(view), m_ranWithoutLoad(std::move(ranWithoutLoad)) {}

ScriptAddressRun::~ScriptAddressRun() { cancel(); }

void ScriptAddressRun::handedOver() {
  cancel();
  m_atRest = false;
  m_question = g_cancellable_new();
  webkit_web_view_call_async_javascript_function(m_view, kAfterIt, -1, nullptr, kWorld, nullptr,
                                                 m_question, onAnswer, this);
}

void ScriptAddressRun::cancel() {
  if (m_question == nullptr) return;
  g_cancellable_cancel(m_question);
  g_object_unref(std::exchange(m_question, nullptr));
}

void ScriptAddressRun::loadChanged(WebKitLoadEvent event) {
  // The script went somewhere (or the user did): that load reports its own progress.
  if (event == WEBKIT_LOAD_STARTED) {
    cancel();
    m_atRest = false;
  }
}

void ScriptAddressRun::onAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Cancelled: a load started or another address came, and this object may be gone.
  if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto& self = *static_cast<ScriptAddressRun*>(data);
  self.cancel();
  self.m_atRest = true;
  // Any other error (the page replaced by the script's result) still means it has run.
  if (self.m_ranWithoutLoad) self.m_ranWithoutLoad();
}

}  // namespace vitrel
