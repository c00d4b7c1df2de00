#include "platform/web_view.h"

#include "common/arith.h"
#include "common/errors.h"
#include "platform/run_time_error.h"
#include "platform/typed_address.h"

namespace vitrel {

namespace {
constexpr std::int32_t kProgressMax = 10000;
}

WebViewAdapter::WebViewAdapter(Gtk::Bin& place) : m_place(place) {}

WebViewAdapter::~WebViewAdapter() {
  if (m_view) g_signal_handlers_disconnect_by_data(m_view.get(), this);
  if (m_context) g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

void WebViewAdapter::CreateView() {
  if (m_view) return;
  // Ephemeral: no cookies, cache, local storage or icons on disk. The sandbox must be switched
  // on before the first web process starts, that is before the first view.
  m_context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral());
  webkit_web_context_set_sandbox_enabled(m_context.get(), TRUE);
  g_signal_connect(m_context.get(), "download-started", G_CALLBACK(onWebContextDownloadStarted),
                   this);

  m_view = GObjectPtr<WebKitWebView>(
      WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(m_context.get())));
  g_signal_connect(m_view.get(), "notify::estimated-load-progress",
                   G_CALLBACK(onWebViewLoadProgress), this);
  g_signal_connect(m_view.get(), "decide-policy", G_CALLBACK(onWebViewDecidePolicy), this);

  gtk_container_add(GTK_CONTAINER(m_place.gobj()), GTK_WIDGET(m_view.get()));
  gtk_widget_show(GTK_WIDGET(m_view.get()));
  if (m_pendingUri) {
    webkit_web_view_load_uri(m_view.get(), m_pendingUri->c_str());
    m_pendingUri.reset();
  }
}

void WebViewAdapter::Navigate2(const std::string& address) {
  const std::string uri = UriFromTypedAddress(address);
  if (m_view) {
    webkit_web_view_load_uri(m_view.get(), uri.c_str());
  } else {
    m_pendingUri = uri;
  }
}

void WebViewAdapter::GoBack() {
  if (!m_view || !webkit_web_view_can_go_back(m_view.get())) {
    throw PlatformError("No earlier page");
  }
  webkit_web_view_go_back(m_view.get());
}

void WebViewAdapter::GoForward() {
  if (!m_view || !webkit_web_view_can_go_forward(m_view.get())) {
    throw PlatformError("No later page");
  }
  webkit_web_view_go_forward(m_view.get());
}

void WebViewAdapter::Stop() {
  if (m_view) {
    webkit_web_view_stop_loading(m_view.get());
  } else {
    m_pendingUri.reset();  // the load asked for has not started: stopping it means dropping it
  }
}

void WebViewAdapter::Refresh() {
  if (m_view) webkit_web_view_reload(m_view.get());
}

void WebViewAdapter::onWebViewLoadProgress(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto& adapter = *static_cast<WebViewAdapter*>(self);
  if (!adapter.m_onProgress) return;
  const double fraction = webkit_web_view_get_estimated_load_progress(view);
  RunHandler([&] {
    adapter.m_onProgress(arith::roundHalfEven<std::int32_t>(fraction * kProgressMax),
                         kProgressMax);
  });
}

gboolean WebViewAdapter::onWebViewDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type, gpointer) {
  // A response the view can't show would become a download; the browser writes nothing.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
      !webkit_response_policy_decision_is_mime_type_supported(
          WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebViewAdapter::onWebContextDownloadStarted(WebKitWebContext*, WebKitDownload* download,
                                                 gpointer) {
  // Downloads started any other way (a link with a download attribute) are refused too.
  webkit_download_cancel(download);
}

}  // namespace vitrel
