#include "engine/page_watchdog.h"

#include <algorithm>
#include <utility>

#include "engine/error_pages.h"
#include "engine/script_address.h"

namespace vitrel {

namespace {

// The ping runs in a script world of its own: the page can neither see it nor answer for it.
constexpr const char* kPingWorld = "vitrel-watchdog";

}  // namespace

PageWatchdog::PageWatchdog(WebKitWebView* view, GtkOverlay* overlay)
    : m_view(view), m_dialog(overlay) {
  m_dialog.setClosedHandler([this](bool accepted) { onDialogClosed(accepted); });
}

PageWatchdog::~PageWatchdog() {
  m_dialog.setClosedHandler(nullptr);
  m_dialog.cancel();
  disarmTimer();
  cancelPing();
}

void PageWatchdog::act(UserAction action, const std::string& uri) {
  if (action == UserAction::Load) m_uri = uri;
  m_scriptAddress = action == UserAction::Load && IsScriptAddress(uri);
  // A dialog open now belongs to the page the user is leaving (or to an earlier action of
  // theirs): it is answered as cancelled, and the page goes on to the new action.
  m_dialog.cancel();
  cancelPing();
  m_watch.done();
  // Until a page has come in, the process runs no page script that could hold it, and on a
  // slow machine starting it may take longer than the watch allows.
  if (!m_pageInProcess) {
    disarmTimer();
    carryOut(action);
    return;
  }
  m_actedAt = WatchClock::now();
  m_watch.asked(action, m_actedAt);
  if (!webkit_web_view_get_is_web_process_responsive(m_view)) {
    restart();
    return;
  }
  carryOut(action);
  sendPing();
  armTimer();
}

void PageWatchdog::carryOut(UserAction action) {
  switch (action) {
    case UserAction::Load:
      webkit_web_view_load_uri(m_view, m_uri.c_str());
      break;
    case UserAction::Back:
      webkit_web_view_go_back(m_view);
      break;
    case UserAction::Forward:
      webkit_web_view_go_forward(m_view);
      break;
    case UserAction::Reload:
      webkit_web_view_reload(m_view);
      break;
    case UserAction::Stop:
      webkit_web_view_stop_loading(m_view);
      break;
  }
}

void PageWatchdog::restart() {
  const auto action = m_watch.pending();
  actionDone();
  if (!action) return;
  m_dialog.cancel();
  const char* current = webkit_web_view_get_uri(m_view);
  const std::string address = current != nullptr ? current : "";
  // Hidden, the view does not make the engine wait on the GUI thread for the new process's
  // first picture; it shows again when the next page commits.
  gtk_widget_hide(GTK_WIDGET(m_view));
  webkit_web_view_terminate_web_process(m_view);
  m_pageInProcess = false;
  m_budget.reset();
  // The fresh process runs no page script yet, so this second try is not watched.
  if (*action == UserAction::Stop) {
    const std::string html = policy::StoppedPageHtml(address);
    webkit_web_view_load_alternate_html(m_view, html.c_str(),
                                        address.empty() ? nullptr : address.c_str(), nullptr);
  } else {
    carryOut(*action);
  }
}

void PageWatchdog::actionDone() {
  m_watch.done();
  disarmTimer();
  cancelPing();
}

void PageWatchdog::armTimer() {
  disarmTimer();
  const auto deadline = m_watch.deadline();
  if (!deadline) return;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - WatchClock::now());
  m_timer =
      g_timeout_add(static_cast<guint>(std::max<long long>(left.count(), 0)) + 1, onTimer, this);
}

void PageWatchdog::disarmTimer() {
  if (m_timer != 0) g_source_remove(std::exchange(m_timer, 0));
}

void PageWatchdog::sendPing() {
  cancelPing();
  m_ping = g_cancellable_new();
  // Messages to the web process are handled in order, so an answer here means the action
  // sent just before has been taken on.
  webkit_web_view_evaluate_javascript(m_view, "0", -1, kPingWorld, nullptr, m_ping, onPingDone,
                                      this);
}

void PageWatchdog::cancelPing() {
  if (m_ping == nullptr) return;
  g_cancellable_cancel(m_ping);
  g_object_unref(std::exchange(m_ping, nullptr));
}

void PageWatchdog::onDialogClosed(bool accepted) {
  const bool leavePage = std::exchange(m_dialogLeavesPage, false);
  if (!m_watch.pending()) return;
  // "Stay" ends the action the leave-page question was about; nothing more will start.
  if (leavePage && !accepted) {
    actionDone();
    return;
  }
  m_watch.resume(WatchClock::now());
  armTimer();
}

void PageWatchdog::loadChanged(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
      m_watch.heard();
      armTimer();
      break;
    case WEBKIT_LOAD_COMMITTED:
      m_pageInProcess = true;
      m_budget.reset();
      actionDone();
      break;
    case WEBKIT_LOAD_FINISHED:
      actionDone();
      break;
  }
}

void PageWatchdog::responsivenessChanged() {
  if (m_watch.due(WatchClock::now(), webkit_web_view_get_is_web_process_responsive(m_view)))
    restart();
}

void PageWatchdog::scriptDialog(WebKitScriptDialog* dialog, const std::string& heading) {
  WebKitWebView* view = m_view;
  const bool leavePage =
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  // While the user's action waits, the page gets no dialog but the question whether to leave
  // it, which belongs to that action.
  if ((m_watch.pending() && !leavePage && !m_scriptAddress) || m_dialog.isOpen()) {
    PageDialog::AnswerUnshown(dialog, /*leave=*/false);
    return;
  }
  if (!m_budget.allow(WatchClock::now())) {
    // A page that keeps asking whether to leave must not keep the user on it.
    PageDialog::AnswerUnshown(dialog, /*leave=*/true);
    return;
  }
  if (m_watch.pending()) {
    m_watch.pause();
    disarmTimer();
  }
  m_dialogLeavesPage = leavePage;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  const bool userInPage = focus != nullptr && (focus == GTK_WIDGET(view) ||
                                               gtk_widget_is_ancestor(focus, GTK_WIDGET(view)));
  m_dialog.open(dialog, heading, userInPage);
}

void PageWatchdog::webProcessEnded() {
  // Nothing of the old process answers any more.
  m_dialog.cancel();
  actionDone();
  m_pageInProcess = false;
  m_budget.reset();
}

gboolean PageWatchdog::onTimer(gpointer data) {
  auto& self = *static_cast<PageWatchdog*>(data);
  self.m_timer = 0;
  const auto now = WatchClock::now();
  if (self.m_watch.due(now, webkit_web_view_get_is_web_process_responsive(self.m_view))) {
    self.restart();
  } else if (self.m_watch.askAgain(now)) {
    // Heard from, and no load to wait for after all (a move within the same page loads
    // nothing); the load gets a while to show up first.
    if (!webkit_web_view_is_loading(self.m_view) &&
        now - self.m_actedAt >= UserActionWatch::kAnswerLimit) {
      self.actionDone();
    } else {
      self.sendPing();
      self.armTimer();
    }
  } else {
    self.armTimer();
  }
  return G_SOURCE_REMOVE;
}

void PageWatchdog::onPingDone(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Cancelled: the watchdog has moved on, and may be gone.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // Any other answer, even an error, came from a process that is listening.
  auto& self = *static_cast<PageWatchdog*>(data);
  self.cancelPing();
  self.m_watch.heard();
  if (self.m_watch.pending() && !self.m_scriptAddress)
    self.armTimer();
  else
    self.actionDone();
}

}  // namespace vitrel
