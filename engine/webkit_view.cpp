#include "engine/webkit_view.h"

#include "engine/web_policies.h"

namespace vitrel {

namespace {

WebEngineProcessSettings g_processSettings;

// The engine's own defaults never end a process and look only every 30 s, while a runaway page
// can grow by 600 MiB a second. With a kill threshold each process ends itself once it has
// reached the limit and a collection could not bring it back below; below the limit it frees
// caches from half of it on and collects harder from three quarters on, later than the engine's
// thirds, so an ordinary heavy page is not made to give back memory at every look.
//
// Each of those looks reads the process's whole /proc/self/smaps, about 10 ms of CPU in a web
// process with a page: once a second that is 1 % of a core for each process of an idle page.
// The prompt end of a runaway page is the memory watch's (memory_watch.h), which looks every
// 100 ms at a few numbers; the engine's own look only needs to come now and then.
constexpr double kPollSeconds = 10.0;
constexpr double kConservativeThreshold = 0.5;
constexpr double kStrictThreshold = 0.75;
constexpr double kKillThreshold = 1.0;

WebKitMemoryPressureSettings* newMemoryPressureSettings(std::uint32_t limitMiB) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limitMiB);
  // The conservative threshold must stay below the strict one, whose default is 0.5.
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictThreshold);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeThreshold);
  webkit_memory_pressure_settings_set_kill_threshold(settings, kKillThreshold);
  webkit_memory_pressure_settings_set_poll_interval(settings, kPollSeconds);
  return settings;
}

// Ephemeral: no cookies, cache, local storage or icons on disk. The web processes' memory limit
// can only be given when the context is made.
WebKitWebContext* newWebContext() {
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  if (g_processSettings.memoryLimitMiB == 0) {
    return WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr));
  }
  WebKitMemoryPressureSettings* memory = newMemoryPressureSettings(g_processSettings.memoryLimitMiB);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                  data.get(), "memory-pressure-settings", memory,
                                                  nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

}  // namespace

WebKitView::WebKitView(ProgressHandler onProgress)
    : m_onProgress(std::move(onProgress)),
      // The sandbox goes on before the first view, that is before the first web process starts.
      m_context(newWebContext()) {
  ConfigureWebContext(m_context.get());
  m_view =
      GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(m_context.get())));
  InstallWebPolicies(m_view.get());
  g_signal_connect(m_view.get(), "notify::estimated-load-progress",
                   G_CALLBACK(onWebViewLoadProgress), this);
  g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(onWebViewLoadChanged), this);
  m_frame = GObjectPtr<GtkOverlay>(GTK_OVERLAY(gtk_overlay_new()));
  gtk_container_add(GTK_CONTAINER(m_frame.get()), GTK_WIDGET(m_view.get()));
  gtk_widget_show(GTK_WIDGET(m_frame.get()));
  m_watchdog = std::make_unique<PageWatchdog>(m_view.get(), m_frame.get());
  if (g_processSettings.memoryLimitMiB != 0) {
    m_memoryWatch = std::make_unique<MemoryWatch>(m_view.get(), g_processSettings.memoryLimitMiB);
  }
}

WebKitView::~WebKitView() {
  m_memoryWatch.reset();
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

void WebKitView::setDownloadRefusedHandler(DownloadRefusedHandler handler) {
  SetDownloadRefusedHandler(m_view.get(), std::move(handler));
}
bool WebKitView::isLoading() { return webkit_web_view_is_loading(m_view.get()); }

double WebKitView::zoomLevel() { return webkit_web_view_get_zoom_level(m_view.get()); }

void WebKitView::setZoomLevel(double level) { webkit_web_view_set_zoom_level(m_view.get(), level); }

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

namespace vitrel {
namespace {

void ConfigureProcess(const WebEngineProcessSettings& settings) {
  static bool configured = false;
  if (configured) return;
  configured = true;
  g_processSettings = settings;
  // The network process reads its settings when it starts, with the first page.
  if (settings.memoryLimitMiB != 0) {
    WebKitMemoryPressureSettings* memory = newMemoryPressureSettings(settings.memoryLimitMiB);
    webkit_website_data_manager_set_memory_pressure_settings(memory);
    webkit_memory_pressure_settings_free(memory);
  }
}

}  // namespace
}  // namespace vitrel

extern "C" __attribute__((visibility("default"))) vitrel::WebEngine* vitrel_web_engine_create(
    const WebEngineStart* start) {
  if (start == nullptr) return nullptr;
  vitrel::ConfigureProcess(start->settings);
  return new vitrel::WebKitView(start->onProgress);
}
