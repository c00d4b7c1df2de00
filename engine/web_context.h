#pragma once
// How the engine is set up before it shows a page: the process-wide memory limit, and one
// ephemeral, sandboxed context whose views may do no more than show pages.
//
//   the sandbox   always asked for, before the first web process starts (it can't be switched
//                 on later); whether the engine could give it is checked once a page is in
//                 (page_session.h)
//   the disk      nothing: no cookies, cache, local storage or icons, no spell-checking
//                 dictionaries written
//   memory        a web process that grows past the limit ends itself when it next looks; the
//                 prompt end is the memory watch's (memory_watch.h)
#include <webkit2/webkit2.h>

#include "engine/web_engine.h"

namespace vitrel {

// Once, before the first context: the settings every engine of the process shares.
void ConfigureEngineProcess(const WebEngineProcessSettings& settings);
const WebEngineProcessSettings& EngineProcessSettings();

// A new context with a full reference, and a view of it set up to the program's rules.
WebKitWebContext* NewWebContext();
void ConfigureWebView(WebKitWebView* view);

}  // namespace vitrel
