#include "engine/page_scripts.h"

#include <cstring>
#include <utility>

namespace vitrel {

PageScripts::PageScripts(WebKitWebView* view) : m_view(view) {}

void PageScripts::add(std::string source, const char* world) {
  m_waiting.push_back(Script{std::move(source), world != nullptr ? world : ""});
  if (m_in) putIn();
}

void PageScripts::navigating(const char* uri) {
  if (m_in || (uri != nullptr && std::strcmp(uri, "about:blank") == 0)) return;
  putIn();
}

void PageScripts::beforeScriptRuns() {
  if (m_in) return;
  // Until now every document was blank and ran no script: the one shown has none of ours yet.
  // Each goes in there now, in the order it would have run at the document's start, ahead of
  // the user's script, which the engine runs after the messages sent before it.
  for (const Script& script : m_waiting) {
    webkit_web_view_evaluate_javascript(m_view, script.source.c_str(), -1,
                                        script.world.empty() ? nullptr : script.world.c_str(),
                                        nullptr, nullptr, nullptr, nullptr);
  }
  putIn();
}

void PageScripts::putIn() {
  m_in = true;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
  if (content != nullptr) {
    for (const Script& script : m_waiting) {
      WebKitUserScript* user =
          script.world.empty()
              ? webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr)
              : webkit_user_script_new_for_world(
                    script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, script.world.c_str(), nullptr,
                    nullptr);
      webkit_user_content_manager_add_script(content, user);
      webkit_user_script_unref(user);
    }
  }
  m_waiting.clear();
}

}  // namespace vitrel
