#pragma once
// How long a page may keep the user's action waiting, and how many dialogs it may open. Plain
// rules on times, so they can be tried without an engine; the page watchdog applies them.
#include <chrono>
#include <deque>
#include <optional>

#include "engine/web_engine.h"

namespace vitrel {

using WatchClock = std::chrono::steady_clock;

// A page may open a few dialogs in a row (a confirm after an alert is ordinary); one that keeps
// opening them holds the user, and gets no more until the next page.
class DialogBudget {
 public:
  static constexpr int kMaxDialogs = 3;
  static constexpr std::chrono::seconds kPeriod{10};

  // True when a dialog the page asks for at `now` may be shown, and counts it. Once a page has
  // asked for more than kMaxDialogs within kPeriod, false until reset().
  bool allow(WatchClock::time_point now);
  // A new page starts with the whole budget.
  void reset();
  bool exhausted() const { return m_exhausted; }

 private:
  std::deque<WatchClock::time_point> m_shown;
  bool m_exhausted = false;
};

// One user action (GO, back, forward, reload, stop) handed to the web process, until it is
// done: a stop once the process has answered a question sent right behind it, a load once the
// new page has come in. A process that leaves a question unanswered for kAnswerLimit is taken
// for hung. While a load waits for its page (a slow server), the process is asked again every
// kAskEvery once it has answered, so a page that holds its process as it is left (an unload
// handler that never returns) is found too.
class UserActionWatch {
 public:
  static constexpr std::chrono::seconds kAnswerLimit{3};
  static constexpr std::chrono::seconds kAskEvery{1};

  // The action and its first question were sent at `now`.
  void asked(UserAction action, WatchClock::time_point now);
  // The web process answered, or told of the load: it was listening after the action.
  void heard();
  void done() { m_pending.reset(); }
  // While a page dialog waits for the user, the page is waiting, not hung; the question then
  // counts as asked when the dialog is closed.
  void pause() { m_paused = true; }
  void resume(WatchClock::time_point now);
  // True when the next question is to be sent now; it counts as asked at `now`.
  bool askAgain(WatchClock::time_point now);

  // True when the web process should be ended and the action carried out on a fresh one:
  // it did not answer in time, or the engine itself found it unresponsive.
  bool due(WatchClock::time_point now, bool engineSaysResponsive) const;
  // When due() or askAgain() may next turn true, for a timer; nullopt while nothing waits or
  // paused.
  std::optional<WatchClock::time_point> deadline() const;
  std::optional<UserAction> pending() const { return m_pending; }

 private:
  std::optional<UserAction> m_pending;
  WatchClock::time_point m_askedAt{};
  bool m_heard = false;
  bool m_paused = false;
};

}  // namespace vitrel
