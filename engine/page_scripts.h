#pragma once
// The program's own scripts for every frame: each goes in before the frame's own scripts.
//
// They go into the engine only once a frame is about to load something other than the blank
// page. The blank page runs no script of its own, so none of ours has anything to watch there,
// and without them its process never starts the script engine (6 MiB with the start page) nor
// does this one to read their messages (3 MiB more). From then on every new document of every
// frame gets them, blank ones too (a page can script an empty frame of its own). A javascript:
// address typed on the blank page runs in it, so they run there first, as they would have at
// its start.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace vitrel {

class PageScripts {
 public:
  explicit PageScripts(WebKitWebView* view);
  PageScripts(const PageScripts&) = delete;
  PageScripts& operator=(const PageScripts&) = delete;

  // A script for every frame, at the start of each document; `world` nullptr: the page's own.
  void add(std::string source, const char* world);
  // A frame is about to load `uri` (nullptr when the engine did not say).
  void navigating(const char* uri);
  // A script of the user's is about to run in the document shown now.
  void beforeScriptRuns();

  bool inEngine() const { return m_in; }

 private:
  struct Script {
    std::string source;
    std::string world;  // empty: the page's own
  };
  void putIn();

  WebKitWebView* m_view;
  std::vector<Script> m_waiting;
  bool m_in = false;
};

}  // namespace vitrel
