#pragma once
// WB: the one adapter between the window's logic and WebKitWebView.
//
// The engine is the slowest part of start-up and the skin, the controls and the fade need none
// of it, so the view is made only once the window is on the screen (CreateView). Until then the
// place shows a plain colour, and a navigation asked for meanwhile is checked at once and
// carried out when the view exists.
#include <gtkmm/bin.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/gobject_ptr.h"
#include "window/web_browser.h"

namespace vitrel {

class WebViewAdapter : public WebBrowser {
 public:
  using ProgressHandler = std::function<void(std::int32_t Progress, std::int32_t ProgressMax)>;

  // `place` receives the view when it is made.
  explicit WebViewAdapter(Gtk::Bin& place);
  ~WebViewAdapter() override;
  WebViewAdapter(const WebViewAdapter&) = delete;
  WebViewAdapter& operator=(const WebViewAdapter&) = delete;

  // Called for every progress report of every load, whatever started it.
  void setProgressHandler(ProgressHandler handler) { m_onProgress = std::move(handler); }

  // Makes the engine's context and the view, puts the view in its place and starts the
  // navigation asked for so far, if any. Does nothing the second time.
  void CreateView();
  WebKitWebView* view() const { return m_view.get(); }

  void Navigate2(const std::string& address) override;
  void GoBack() override;
  void GoForward() override;
  void Stop() override;
  void Refresh() override;

 private:
  static void onWebViewLoadProgress(WebKitWebView* view, GParamSpec* pspec, gpointer self);
  static gboolean onWebViewDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self);
  static void onWebContextDownloadStarted(WebKitWebContext* context, WebKitDownload* download,
                                          gpointer self);

  Gtk::Bin& m_place;
  GObjectPtr<WebKitWebContext> m_context;
  GObjectPtr<WebKitWebView> m_view;
  std::optional<std::string> m_pendingUri;
  ProgressHandler m_onProgress;
};

}  // namespace vitrel
