#pragma once
// A javascript: address sent to the view runs in the page that is there and, unless its script
// navigates, loads nothing: the engine then reports the load's first tenth and never its end,
// and the caption would stay there until the next page. ScriptAddressRun learns when such an
// address has run and, if no load has started meanwhile, tells its handler.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace vitrel {

// Whether the view takes `uri` as a script to run in the page (any case of the scheme).
bool IsScriptAddress(const std::string& uri);

class ScriptAddressRun {
 public:
  ScriptAddressRun(WebKitWebView* view, std::function<void()> ranWithoutLoad);
  ~ScriptAddressRun();
  ScriptAddressRun(const ScriptAddressRun&) = delete;
  ScriptAddressRun& operator=(const ScriptAddressRun&) = delete;

  // Right after a javascript: address has been handed to the view.
  void handedOver();
  // Each of the view's load events, from the page session.
  void loadChanged(WebKitLoadEvent event);
  // The last address has run and nothing has loaded since. The engine goes on calling the view
  // loading then, waiting for a load the address never starts.
  bool atRest() const { return m_atRest; }

 private:
  void cancel();
  static void onAnswer(GObject* source, GAsyncResult* result, gpointer self);

  WebKitWebView* m_view;
  std::function<void()> m_ranWithoutLoad;
  GCancellable* m_question = nullptr;
  bool m_atRest = false;
};

}  // namespace vitrel
