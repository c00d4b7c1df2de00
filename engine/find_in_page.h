#pragma once
// Find in page through the engine's find controller: case-insensitive, wrapping round the end
// of the page, the current match scrolled into view and highlighted. The controller tells how
// many matches there are but not which of them is current, so that is counted here from the
// steps asked for: a new text finds the first match from the top of the page, each step moves
// one on or back, round the ends.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "engine/web_engine.h"

namespace vitrel {

class FindInPage {
 public:
  // More than this many matches are not counted one by one.
  static constexpr unsigned kMostCounted = 1000;

  FindInPage(WebKitWebView* view, std::function<void(const FindMatches&)> handler);
  ~FindInPage();
  FindInPage(const FindInPage&) = delete;
  FindInPage& operator=(const FindInPage&) = delete;

  // A new text, or "" to end the search.
  void find(const std::string& text);
  void next();
  void previous();
  // Takes the highlight away; the next find starts anew.
  void end();

 private:
  enum class Step { New, Next, Previous };

  void report();
  void setCount(guint count);
  static void onFoundText(WebKitFindController* controller, guint count, gpointer self);
  static void onFailedToFindText(WebKitFindController* controller, gpointer self);
  static void onCountedMatches(WebKitFindController* controller, guint count, gpointer self);

  WebKitFindController* m_controller;
  std::function<void(const FindMatches&)> m_handler;
  std::string m_text;
  Step m_step = Step::New;
  FindMatches m_matches;
};

// Where the current match moves on a step, among `count` matches, from `current` (1-based;
// 0 when there was none).
unsigned StepMatch(unsigned current, unsigned count, bool forward);

}  // namespace vitrel
