#include "engine/page_session.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "engine/downloads.h"
#include "engine/permission_answers.h"
#include "engine/permissions_and_tls.h"
#include "engine/web_context.h"

namespace vitrel {

namespace {

// Pages committed with no web process seen before the check of the sandbox gives up.
constexpr int kSandboxLooks = 5;

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

struct DeferredLoad {
  WebKitWebView* view;  // one reference
  std::string uri;
  std::string html;  // when set: shown as the page for `uri`
};

gboolean RunDeferredLoad(gpointer data) {
  auto* load = static_cast<DeferredLoad*>(data);
  if (load->html.empty())
    webkit_web_view_load_uri(load->view, load->uri.c_str());
  else
    webkit_web_view_load_alternate_html(load->view, load->html.c_str(),
                                        load->uri.empty() ? nullptr : load->uri.c_str(), nullptr);
  return G_SOURCE_REMOVE;
}

void FreeDeferredLoad(gpointer data) {
  auto* load = static_cast<DeferredLoad*>(data);
  g_object_unref(load->view);
  delete load;
}

}  // namespace

PageSession::PageSession(WebEngineEvents& events, WebProcessHost& processes)
    : m_events(events),
      m_processes(processes),
      // The sandbox goes on before the first view, that is before the first web process starts.
      m_context(NewWebContext()) {
  m_view =
      GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(m_context.get())));
  ConfigureWebView(m_view.get());
  m_scripts = std::make_unique<PageScripts>(m_view.get());
  AnswerPermissionQueriesDenied(*m_scripts);
  m_drops = std::make_unique<Drops>(m_view.get(), *m_scripts);
  m_leftPages = std::make_unique<LeftPages>(m_view.get(), *m_scripts);
  m_askers = std::make_unique<DialogAskers>(m_view.get(), *m_scripts);
  m_frame = GObjectPtr<GtkOverlay>(GTK_OVERLAY(gtk_overlay_new()));
  gtk_container_add(GTK_CONTAINER(m_frame.get()), GTK_WIDGET(m_view.get()));
  gtk_widget_show(GTK_WIDGET(m_frame.get()));
  m_watchdog = std::make_unique<PageWatchdog>(m_view.get(), m_frame.get());
  // A javascript: address that has run and loaded nothing leaves the load at rest, as a
  // finished one does.
  m_scriptRun = std::make_unique<ScriptAddressRun>(m_view.get(),
                                                   [this] { m_events.loadProgress(1.0); });
  m_find = std::make_unique<FindInPage>(
      m_view.get(), [this](const FindMatches& matches) { m_events.findResult(matches); });
  m_login = std::make_unique<LoginDialog>(m_view.get(), m_frame.get());
  if (const std::uint32_t limit = EngineProcessSettings().memoryLimitMiB; limit != 0) {
    // Told before the engine reports the end, which it does as a crash.
    m_memoryWatch =
        std::make_unique<MemoryWatch>(m_processes, limit, [this] { m_endedForMemory = true; });
  }
  connectSignals();
  startWebProcess();
}

void PageSession::startWebProcess() {
  // The view made its network process; its web process the engine starts only for something to
  // deliver to the page. A message no one in that process listens for is dropped there: no
  // load, no request, nothing shown. The first navigation then goes to this process, which has
  // no page yet, instead of waiting for one to start under the sandbox.
  webkit_web_view_send_message_to_page(m_view.get(), webkit_user_message_new("vitrel.start", nullptr),
                                       nullptr, nullptr, nullptr);
}

PageSession::~PageSession() {
  g_signal_handlers_disconnect_by_data(m_view.get(), this);
  g_signal_handlers_disconnect_by_data(m_context.get(), this);
  if (WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view.get()))
    g_signal_handlers_disconnect_by_data(content, this);
  m_find.reset();
  m_scriptRun.reset();
  m_memoryWatch.reset();
  m_login.reset();
  m_watchdog.reset();
  m_drops.reset();
}

void PageSession::connectSignals() {
  WebKitWebView* view = m_view.get();
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(onLoadProgress), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(onResponsiveNotify), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(m_context.get(), "download-started", G_CALLBACK(onDownloadStarted), this);
  // Before the view's own handler, which takes the data as it is.
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onDragDataReceived), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDragDrop), this);
  if (WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view)) {
    const std::string message = std::string("script-message-received::") + Drops::kPageTookDrop;
    g_signal_connect(content, message.c_str(), G_CALLBACK(onPageTookDrop), this);
    const std::string runs = std::string("script-message-received::") + LeftPages::kRunsOn;
    g_signal_connect(content, runs.c_str(), G_CALLBACK(onPageRuns), this);
    const std::string asker = std::string("script-message-received::") + DialogAskers::kMessage;
    g_signal_connect(content, asker.c_str(), G_CALLBACK(onAskerMessage), this);
  }
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(DenyPermission), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(AnswerPermissionDenied), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(RefusePrint), nullptr);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(RefuseFullscreen), nullptr);
  g_signal_connect(view, "authenticate", G_CALLBACK(KeepCredentialsUnsaved), nullptr);
  g_signal_connect(view, "authenticate", G_CALLBACK(onAuthenticate), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedWithTlsErrors),
                   this);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
}

bool PageSession::act(UserAction action, const std::string& uri) {
  if (action == UserAction::Back && !webkit_web_view_can_go_back(m_view.get())) return false;
  if (action == UserAction::Forward && !webkit_web_view_can_go_forward(m_view.get())) return false;
  // The end the memory watch told of was not this view's process, or the engine would have
  // told of it by now (a page kept for back and forward has a process of its own).
  m_endedForMemory = false;
  const bool script = action == UserAction::Load && IsScriptAddress(uri);
  if (script) m_scripts->beforeScriptRuns();
  m_watchdog->act(action, uri);
  if (script) m_scriptRun->handedOver();
  return true;
}

void PageSession::find(const std::string& text) { m_find->find(text); }

void PageSession::findNext() { m_find->next(); }

void PageSession::findPrevious() { m_find->previous(); }

void PageSession::endFind() { m_find->end(); }

bool PageSession::isLoading() {
  return webkit_web_view_is_loading(m_view.get()) && !m_scriptRun->atRest();
}

double PageSession::zoomLevel() { return webkit_web_view_get_zoom_level(m_view.get()); }

void PageSession::setZoomLevel(double level) {
  webkit_web_view_set_zoom_level(m_view.get(), level);
}

void PageSession::loadLater(std::string uri, std::string html) {
  auto* load = new DeferredLoad{WEBKIT_WEB_VIEW(g_object_ref(m_view.get())), std::move(uri),
                                std::move(html)};
  g_idle_add_full(G_PRIORITY_DEFAULT, RunDeferredLoad, load, FreeDeferredLoad);
}

void PageSession::showFailure(const std::string& html, const char* failingUri) {
  webkit_web_view_load_alternate_html(m_view.get(), html.c_str(), failingUri, nullptr);
}

void PageSession::checkSandbox() {
  if (m_sandboxLooks >= kSandboxLooks) return;
  const auto sandboxed = m_processes.webProcessesSandboxed();
  // A committed load has a web process; if none is seen, /proc hides it: try a few more loads.
  m_sandboxLooks = sandboxed ? kSandboxLooks : m_sandboxLooks + 1;
  if (sandboxed && !*sandboxed)
    std::fputs(
        "vitrel: the web engine does not sandbox its web process on this machine (bubblewrap is "
        "missing or does not work here), so pages run without the sandbox\n",
        stderr);
}

void PageSession::onLoadProgress(WebKitWebView* view, GParamSpec*, gpointer self) {
  static_cast<PageSession*>(self)->m_events.loadProgress(
      webkit_web_view_get_estimated_load_progress(view));
}

void PageSession::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& self = *static_cast<PageSession*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    self.checkSandbox();
    gtk_widget_show(GTK_WIDGET(view));
    self.m_events.pageCommitted();
  }
  self.m_watchdog->loadChanged(event);
  self.m_scriptRun->loadChanged(event);
  self.m_leftPages->loadChanged(event);
  self.m_askers->loadChanged(event);
  self.m_login->loadChanged(event);
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) self.m_refusedRedirect.clear();
  // A load may have started a new web process.
  if (self.m_memoryWatch && (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED))
    self.m_memoryWatch->lookForNewProcesses();
}

void PageSession::onResponsiveNotify(WebKitWebView*, GParamSpec*, gpointer self) {
  static_cast<PageSession*>(self)->m_watchdog->responsivenessChanged();
}

gboolean PageSession::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto& self = *static_cast<PageSession*>(data);
  // Taken for every dialog, shown or not, so that it goes with no other.
  self.m_watchdog->scriptDialog(dialog, self.m_askers->headingFor(dialog));
  return TRUE;
}

gboolean PageSession::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto& self = *static_cast<PageSession*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request =
          action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
      // Before the engine is told to go on: ours are then in place for the new document.
      self.m_scripts->navigating(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
      if (request != nullptr) self.m_drops->navigated(webkit_uri_request_get_uri(request));
      // A frame's refused redirect leaves the frame empty; the main frame's load fails with
      // the policy's interruption, which onLoadFailed tells.
      if (request != nullptr && webkit_navigation_action_is_redirect(action) &&
          !policy::RedirectMayGoTo(OrEmpty(webkit_uri_request_get_uri(request)))) {
        self.m_refusedRedirect = OrEmpty(webkit_uri_request_get_uri(request));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (const auto fileName = RefuseDownloadResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        self.m_events.downloadRefused(*fileName);
        return TRUE;
      }
      return FALSE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      if (auto uri = NewWindowPage(webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision))))
        self.loadLater(std::move(*uri));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* PageSession::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  if (auto uri = NewWindowPage(action)) static_cast<PageSession*>(self)->loadLater(std::move(*uri));
  return nullptr;  // no second view, so no second window
}

void PageSession::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  RefuseDownload(download, onDownloadRefused, data);
}

void PageSession::onDownloadRefused(WebKitDownload* download, const std::string& fileName,
                                    gpointer data) {
  auto& self = *static_cast<PageSession*>(data);
  // A download of no view (the engine's own) has nobody to tell.
  if (webkit_download_get_web_view(download) == self.m_view.get())
    self.m_events.downloadRefused(fileName);
}

void PageSession::onPageRuns(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
  static_cast<PageSession*>(self)->m_leftPages->pageStartedRunning();
}

void PageSession::onAskerMessage(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                 gpointer self) {
  static_cast<PageSession*>(self)->m_askers->message(
      webkit_javascript_result_get_js_value(message));
}

gboolean PageSession::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                     gpointer self) {
  static_cast<PageSession*>(self)->m_login->authenticate(request);
  return TRUE;
}

void PageSession::onDragDataReceived(GtkWidget*, GdkDragContext* context, gint x, gint y,
                                     GtkSelectionData* data, guint info, guint time,
                                     gpointer self) {
  static_cast<PageSession*>(self)->m_drops->filterReceived(context, x, y, data, info, time);
}

gboolean PageSession::onDragDrop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) {
  static_cast<PageSession*>(self)->m_drops->dropped();
  return FALSE;  // the view handles the drop as ever
}

void PageSession::onPageTookDrop(WebKitUserContentManager*, JSCValue*, gpointer self) {
  static_cast<PageSession*>(self)->m_drops->pageTookDrop();
}

gboolean PageSession::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) {
  PruneContextMenu(menu);
  return FALSE;  // show what is left
}

gboolean PageSession::onLoadFailedWithTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate*,
                                                GTlsCertificateFlags errors, gpointer self) {
  static_cast<PageSession*>(self)->showFailure(TlsFailurePageHtml(errors, OrEmpty(failingUri)),
                                               failingUri);
  return TRUE;
}

gboolean PageSession::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri,
                                   GError* error, gpointer data) {
  auto& self = *static_cast<PageSession*>(data);
  const std::string refused = std::exchange(self.m_refusedRedirect, std::string());
  if (!refused.empty() &&
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    self.showFailure(policy::RefusedRedirectPageHtml(refused), failingUri);
    return TRUE;
  }
  if (const auto html = policy::LoadFailedPageHtml(error, OrEmpty(failingUri)))
    self.showFailure(*html, failingUri);
  return TRUE;
}

void PageSession::onWebProcessTerminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason, gpointer data) {
  // An end the watchdog asked for has been dealt with there.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& self = *static_cast<PageSession*>(data);
  const bool forMemory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ||
                         std::exchange(self.m_endedForMemory, false);
  if (self.m_endedPageRate.allow(std::chrono::steady_clock::now())) {
    const std::string address = OrEmpty(webkit_web_view_get_uri(view));
    self.loadLater(
        address, policy::EndedPageHtml(
                     forMemory ? policy::PageEnd::MemoryLimit : policy::PageEnd::Crashed, address));
  }
  self.m_watchdog->webProcessEnded();
}

}  // namespace vitrel

extern "C" __attribute__((visibility("default"))) vitrel::WebEngine* vitrel_web_engine_create(
    const WebEngineStart* start) {
  if (start == nullptr || start->events == nullptr || start->processes == nullptr) return nullptr;
  vitrel::ConfigureEngineProcess(start->settings);
  return new vitrel::PageSession(*start->events, *start->processes);
}
