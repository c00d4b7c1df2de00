#pragma once
// WB: the web view as the window's logic sees it (WebBrowser).
//
// The engine is the slowest part of start-up and the skin, the controls and the fade need none
// of it: it loads on a thread once the window is shown, and its view is made once the window is
// on the screen (CreateView), which starts the engine's processes for the first page. Until then
// the place shows the window's back colour, and a navigation asked for meanwhile is checked at
// once (a text that is no address fails then) and carried out when the view exists.
#include <gtkmm/bin.h>
#include <gtkmm/overlay.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/engine_module.h"
#include "shell/page_notice.h"
#include "engine/web_engine.h"
#include "window/web_browser.h"

namespace vitrel {

class WebViewAdapter : public WebBrowser, private WebEngineEvents {
 public:
  using ProgressHandler = std::function<void(std::int32_t Progress, std::int32_t ProgressMax)>;

  // `place` receives the view when it is made, with room above it for notices.
  explicit WebViewAdapter(Gtk::Bin& place);
  ~WebViewAdapter() override;
  WebViewAdapter(const WebViewAdapter&) = delete;
  WebViewAdapter& operator=(const WebViewAdapter&) = delete;

  // Called for every progress report of every load, whatever started it.
  void setProgressHandler(ProgressHandler handler) { m_onProgress = std::move(handler); }
  // Called with the view itself once the engine has made it.
  void setViewMadeHandler(std::function<void(GtkWidget*)> handler) {
    m_onViewMade = std::move(handler);
  }

  // Once the engine is in (the main loop runs meanwhile, if it is not yet), puts its view in
  // the place and starts the navigation asked for so far. Does nothing the second time. An
  // engine that can't be loaded is a run-time error.
  void CreateView();
  bool hasView() const { return m_engine != nullptr; }
  GtkWidget* view() const { return m_engine ? m_engine->widget() : nullptr; }

  void Navigate2(const std::string& address) override;
  void GoBack() override;
  void GoForward() override;
  void Stop() override;
  void Refresh() override;

  // A widget over the page (the find box), above the notices.
  void addOverPage(Gtk::Widget& widget);

  // Find in page (WebEngine::find ...); nothing until the view is made. The results go to
  // the find handler.
  void setFindHandler(std::function<void(const FindMatches&)> handler) {
    m_onFind = std::move(handler);
  }
  void Find(const std::string& text);
  void FindNext();
  void FindPrevious();
  void EndFind();
  // Called whenever a new page has come in.
  void setPageCommittedHandler(std::function<void()> handler) {
    m_onPageCommitted = std::move(handler);
  }
  // The notices over the page.
  PageNotice& notice() { return m_notice; }

  // A load asked for or under way.
  bool isLoading();
  // One step of page zoom up (direction > 0), down (< 0), or back to 100 % (0).
  void Zoom(int direction);

 private:
  void onEngineModuleLoaded();
  void loadProgress(double fraction) noexcept override;
  void downloadRefused(const std::string& fileName) noexcept override;
  void pageCommitted() noexcept override;
  void findResult(const FindMatches& matches) noexcept override;

  Gtk::Bin& m_place;
  Gtk::Overlay m_overlay;  // the view, and the notices over it
  PageNotice m_notice;
  // Gone with the adapter, so that a load ending after it calls nothing.
  std::shared_ptr<WebViewAdapter*> m_self;
  std::unique_ptr<WebEngine> m_engine;
  std::optional<std::string> m_pendingUri;
  ProgressHandler m_onProgress;
  bool m_firstPageIn = false;
  std::function<void(GtkWidget*)> m_onViewMade;
  std::function<void(const FindMatches&)> m_onFind;
  std::function<void()> m_onPageCommitted;
};

}  // namespace vitrel
