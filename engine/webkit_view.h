#pragma once
// The one class around WebKitWebView: an ephemeral, sandboxed context with the program's web
// policies, one view in it, and its load progress passed on. Built into the engine module.
//
// The view stays hidden until its first page has committed. A view on the screen before its web
// process is up makes the engine wait for that process's first frame on the GUI thread, up to
// half a second in which the window freezes (and the fade with it); hidden, it costs nothing
// until there is a page to show.
#include <webkit2/webkit2.h>

#include <memory>

#include "engine/gobject_ptr.h"
#include "engine/memory_watch.h"
#include "engine/page_watchdog.h"
#include "engine/web_engine.h"

namespace vitrel {

class WebKitView : public WebEngine {
 public:
  explicit WebKitView(ProgressHandler onProgress);
  ~WebKitView() override;
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  GtkWidget* widget() override { return GTK_WIDGET(m_view.get()); }
  GtkWidget* frame() override { return GTK_WIDGET(m_frame.get()); }
  void loadUri(const std::string& uri) override;
  bool canGoBack() override;
  void goBack() override;
  bool canGoForward() override;
  void goForward() override;
  void stopLoading() override;
  void reload() override;
  void setDownloadRefusedHandler(DownloadRefusedHandler handler) override;
  bool isLoading() override;
  double zoomLevel() override;
  void setZoomLevel(double level) override;

 private:
  static void onWebViewLoadProgress(WebKitWebView* view, GParamSpec* pspec, gpointer self);
  static void onWebViewLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  ProgressHandler m_onProgress;
  GObjectPtr<WebKitWebContext> m_context;
  GObjectPtr<WebKitWebView> m_view;
  std::unique_ptr<MemoryWatch> m_memoryWatch;
  GObjectPtr<GtkOverlay> m_frame;  // the view, with the page's dialogs over it
  std::unique_ptr<PageWatchdog> m_watchdog;
};

}  // namespace vitrel
