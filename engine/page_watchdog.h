#pragma once
// Keeps a page from holding the user's navigation. A page's script may spin for ever or open
// dialog after dialog, and its web process then takes no more messages: the user's GO, back,
// forward, reload and stop would wait behind it until the window is closed.
//
// So every such action is watched until it is done (a stop answered, a load's page come in),
// with a question sent to the web process right behind the action and again every few seconds
// while the load waits. When the process answers none within a few seconds, or the engine finds
// it unresponsive, the process is ended and the action is carried out again on a fresh one; a
// stop ends the process and shows a page saying so.
// Dialogs are shown by the program (PageDialog), counted (DialogBudget), and closed as
// cancelled by the user's next action.
#include <webkit2/webkit2.h>

#include <string>

#include "engine/page_dialog.h"
#include "engine/page_watch_rules.h"

namespace vitrel {

class PageWatchdog {
 public:
  // `overlay` holds `view`; dialogs go on it. The page session (page_session.h) hands on the
  // view's events below.
  PageWatchdog(WebKitWebView* view, GtkOverlay* overlay);
  ~PageWatchdog();
  PageWatchdog(const PageWatchdog&) = delete;
  PageWatchdog& operator=(const PageWatchdog&) = delete;

  // Carries out the user's action, watched; `uri` is where a Load goes.
  void act(UserAction action, const std::string& uri);

  void loadChanged(WebKitLoadEvent event);
  void responsivenessChanged();
  // Always handles the dialog: shown under `heading` (who asks, dialog_askers.h), or answered
  // unshown.
  void scriptDialog(WebKitScriptDialog* dialog, const std::string& heading);
  // The web process ended without the watchdog's asking (a crash, the memory limit).
  void webProcessEnded();

 private:
  void carryOut(UserAction action);
  void restart();
  void actionDone();
  void armTimer();
  void disarmTimer();
  void sendPing();
  void cancelPing();
  void onDialogClosed(bool accepted);

  static gboolean onTimer(gpointer self);
  static void onPingDone(GObject* source, GAsyncResult* result, gpointer self);

  WebKitWebView* m_view;
  PageDialog m_dialog;
  bool m_dialogLeavesPage = false;  // the open dialog is a leave-page question
  DialogBudget m_budget;
  UserActionWatch m_watch;
  std::string m_uri;                   // where a watched GO goes
  // The watched GO is a javascript: address: it runs in the page there and loads nothing of
  // its own, so it is done once the process has taken it on, and its dialogs are the user's.
  bool m_scriptAddress = false;
  bool m_pageInProcess = false;        // a page has committed in the current web process
  WatchClock::time_point m_actedAt{};  // when the watched action was handed over
  guint m_timer = 0;
  GCancellable* m_ping = nullptr;
};

}  // namespace vitrel
