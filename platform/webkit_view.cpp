/*
 * Runs one web view inside an overlay frame, with a watchdog in charge of navigation. Loads,
 * history steps, stop and reload go through the watchdog, while the two can-go questions are put
 * to the view directly. WebKit's signals come back through static callbacks: progress goes to the
 * handler given at construction, and a committed load shows the view.
 */
#include "platform/webkit_view.h"

#include "platform/web_policies.h"

namespace vitrel {

WebKitView::WebKitView(ProgressHandler onProgress)
    : m_onProgress(std::move(onProgress)),
      // Ephemeral: no cookies, cache, local storage or icons on disk. The sandbox goes on
      // before the first view, that is before the first web process starts.
      m_context(webkit_web_context_new_ephemeral()) {
  ConfigureWebContext(m_context.get());
  m_view =
      GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(m_context.get())));
  InstallWebPolicies(m_view.get());
  g_signal_connect(m_view.get(), "notify::estimated-load-progress",
                   G_CALLBACK(onWebViewLoadProgress), this);
  g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(onWebViewLoadChanged), this);
  m_frame = GObjectPtr<GtkOverlay>(GTK_OVERLAY(gtk_overlay_new()));
  gtk_container_add(GTK_CONTAINER(m_frame.get()), GTK_WIDGET(m_view.get()));
  // Only the frame is shown here; the view waits for onWebViewLoadChanged.
  gtk_widget_show(GTK_WIDGET(m_frame.get()));
  m_watchdog = std::make_unique<PageWatchdog>(m_view.get(), m_frame.get());
}

WebKitView::~WebKitView() {
  // The watchdog was given raw pointers to the view and the frame, so it goes while both are still
  // held. The handlers go next, since they carry `this`.
  m_watchdog.reset();
  g_signal_handlers_disconnect_by_data(m_view.get(), this);
}

void WebKitView::loadUri(const std::string& uri) { m_watchdog->loadUri(uri); }

bool WebKitView::canGoBack() { return webkit_web_view_can_go_back(m_view.get()); }

void WebKitView::goBack() { m_watchdog->goBack(); }

bool WebKitView::canGoForward() { return webkit_web_view_can_go_forward(m_view.get()); }

void WebKitView::goForward() { m_watchdog->goForward(); }

void WebKitView::stopLoading() { m_watchdog->stop(); }

void WebKitView::reload() { m_watchdog->reload(); }

void WebKitView::onWebViewLoadProgress(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto& engine = *static_cast<WebKitView*>(self);
  if (engine.m_onProgress) {
    engine.m_onProgress(webkit_web_view_get_estimated_load_progress(view));
  }
}

void WebKitView::onWebViewLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) gtk_widget_show(GTK_WIDGET(view));
}

}  // namespace vitrel

extern "C" __attribute__((visibility("default"))) vitrel::WebEngine* vitrel_web_engine_create(
    const vitrel::WebEngine::ProgressHandler* onProgress) {
  // A null pointer becomes an empty handler, which onWebViewLoadProgress tests for before calling.
  return new vitrel::WebKitView(onProgress ? *onProgress : vitrel::WebEngine::ProgressHandler());
}
