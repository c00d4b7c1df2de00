#pragma once
// A page the user has left runs nothing.
//
// The engine keeps a page it leaves in its back/forward cache, frozen: its scripts, timers and
// loads stop, and back brings it again at once. What it does not stop is a worker: a dedicated
// worker busy in a loop never gets to the point where it would pause, and a shared or service
// worker lives on for whoever else might use it, so a left page with workers goes on using the
// CPU and the network for as long as it is cached.
//
// So a page that starts anything that runs on its own (a worker of any kind, a worklet, or a
// connection the cache can not hold still: WebSocket, EventSource, a peer connection) is not
// kept in that cache: when the user leaves it, the engine closes it, which ends its workers
// and connections. Every other page is kept as before.
#include <webkit2/webkit2.h>

#include "engine/page_scripts.h"

namespace vitrel {

class LeftPages {
 public:
  // The script message the watch in each frame sends; the page session hands it to
  // pageStartedRunning(), and each load event to loadChanged().
  static constexpr const char* kRunsOn = "vitrelRunsOn";

  // Puts the watch into every frame of `view`, before the frame's own scripts.
  LeftPages(WebKitWebView* view, PageScripts& scripts);

  void pageStartedRunning();
  void loadChanged(WebKitLoadEvent event);

 private:
  void keepWhenLeft(bool kept);
  WebKitWebView* m_view;
};

}  // namespace vitrel
