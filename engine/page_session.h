#pragma once
// One page in one view: the engine as the window uses it (WebEngine), built into the engine
// module. The session owns the view and is the one place where the view's events are heard; it
// hands each to the part that deals with it, with what the part needs to know:
//
//   the user's actions    through the page watchdog, which keeps a hung page from holding them
//   loads                 progress to the window (a javascript: address that has run and
//                         loaded nothing, as a finished load); the first commit shows the view;
//                         the watchdog and the memory watch learn of each; the first pages check
//                         the sandbox
//   dialogs               the watchdog's, drawn over the page
//   find in page          the engine's find controller; each commit told to the window too
//   policy decisions      downloads refused, new windows loaded in this view, drops watched;
//                         the program's scripts go in before the first page that is not blank
//                         (page_scripts.h)
//   failures              an error page for a failed load, a bad certificate, an ended process:
//                         one the memory watch ended is told as ended for the memory limit
//   permissions           denied (permissions_and_tls.h), and queries answer so
//                         (permission_answers.h)
//   pages left            not kept for back and forward when they started anything that
//                         would run on (left_pages.h)
//   who asks              the frame each dialog comes from (dialog_askers.h)
//   logins                HTTP authentication in the program's own dialog (http_auth.h)
//   redirects             only to http: and https:; one elsewhere ends in an error page
//
// The view stays hidden until its first page has committed. A view on the screen before its web
// process is up makes the engine wait for that process's first frame on the GUI thread, up to
// half a second in which the window freezes (and the fade with it); hidden, it costs nothing
// until there is a page to show.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "engine/dialog_askers.h"
#include "engine/error_pages.h"
#include "engine/find_in_page.h"
#include "engine/gobject_ptr.h"
#include "engine/http_auth.h"
#include "engine/left_pages.h"
#include "engine/memory_watch.h"
#include "engine/new_windows_and_drops.h"
#include "engine/page_scripts.h"
#include "engine/page_watchdog.h"
#include "engine/script_address.h"
#include "engine/web_engine.h"

namespace vitrel {

class PageSession : public WebEngine {
 public:
  // `events` and `processes` must outlive the session.
  PageSession(WebEngineEvents& events, WebProcessHost& processes);
  ~PageSession() override;
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  GtkWidget* widget() override { return GTK_WIDGET(m_view.get()); }
  GtkWidget* frame() override { return GTK_WIDGET(m_frame.get()); }
  bool act(UserAction action, const std::string& uri) override;
  void find(const std::string& text) override;
  void findNext() override;
  void findPrevious() override;
  void endFind() override;
  bool isLoading() override;
  double zoomLevel() override;
  void setZoomLevel(double level) override;

 private:
  void connectSignals();
  void startWebProcess();
  // For loads started from a handler: the engine is in the middle of its own work when it asks
  // (a new page, a dead process); the load starts once it is back in the main loop.
  void loadLater(std::string uri, std::string html = {});
  void showFailure(const std::string& html, const char* failingUri);
  void checkSandbox();

  static void onLoadProgress(WebKitWebView* view, GParamSpec*, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onResponsiveNotify(WebKitWebView* view, GParamSpec*, gpointer self);
  static gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void onDownloadStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static void onDownloadRefused(WebKitDownload* download, const std::string& fileName,
                                gpointer self);
  static void onPageRuns(WebKitUserContentManager* content, WebKitJavascriptResult* message,
                         gpointer self);
  static void onAskerMessage(WebKitUserContentManager* content, WebKitJavascriptResult* message,
                             gpointer self);
  static gboolean onAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                                 gpointer self);
  static void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                             gpointer self);
  static void onPageTookDrop(WebKitUserContentManager* content, JSCValue* value, gpointer self);
  static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                WebKitHitTestResult* hit, gpointer self);
  static gboolean onLoadFailedWithTlsErrors(WebKitWebView* view, gchar* failingUri,
                                            GTlsCertificate* certificate,
                                            GTlsCertificateFlags errors, gpointer self);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* failingUri,
                               GError* error, gpointer self);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer self);

  WebEngineEvents& m_events;
  WebProcessHost& m_processes;
  GObjectPtr<WebKitWebContext> m_context;
  GObjectPtr<WebKitWebView> m_view;
  GObjectPtr<GtkOverlay> m_frame;  // the view, with the page's dialogs over it
  std::unique_ptr<PageWatchdog> m_watchdog;
  std::unique_ptr<MemoryWatch> m_memoryWatch;  // when there is a memory limit
  std::unique_ptr<PageScripts> m_scripts;
  std::unique_ptr<Drops> m_drops;
  std::unique_ptr<ScriptAddressRun> m_scriptRun;
  std::unique_ptr<FindInPage> m_find;
  std::unique_ptr<LeftPages> m_leftPages;
  std::unique_ptr<DialogAskers> m_askers;
  std::unique_ptr<LoginDialog> m_login;
  std::string m_refusedRedirect;  // where the main frame's load was refused to go, if it was
  // The memory watch ended the web process, and the engine has not yet told of that end.
  bool m_endedForMemory = false;
  policy::EndedPageRate m_endedPageRate;
  int m_sandboxLooks = 0;  // pages committed without a web process seen
};

}  // namespace vitrel
