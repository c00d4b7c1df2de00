/*
 * Passes the window's browsing calls to an engine that is made late, and the engine's events back
 * to the handlers the window set. Until the engine exists one pending address stands in for it:
 * navigating replaces it, stopping drops it, and onEngineModuleLoaded loads it. The window's
 * handlers run under RunHandler, so an exception in one ends the program instead of unwinding into
 * the engine.
 */
#include "shell/web_view.h"

#include "common/arith.h"
#include "common/errors.h"
#include "shell/run_time_error.h"
#include "system/freed_memory.h"
#include "system/typed_address.h"
#include "shell/window_keys.h"

namespace vitrel {

namespace {
constexpr std::int32_t kProgressMax = 10000;
}

WebViewAdapter::WebViewAdapter(Gtk::Bin& place) : m_place(place) {
  m_overlay.set_can_focus(false);
  m_overlay.add_overlay(m_notice);
  // Clicks outside the notice reach the page under it.
  m_overlay.set_overlay_pass_through(m_notice, false);
  m_place.add(m_overlay);
  m_overlay.show();
}

WebViewAdapter::~WebViewAdapter() = default;

void WebViewAdapter::CreateView() {
  // m_self also marks that the engine was asked for, so a second call returns even while the
  // module is still loading.
  if (m_self) return;
  m_self = std::make_shared<WebViewAdapter*>(this);
  WebEngineModule::WhenLoaded([self = std::weak_ptr<WebViewAdapter*>(m_self)] {
    if (const auto adapter = self.lock()) RunHandler([&] { (*adapter)->onEngineModuleLoaded(); });
  });
}

void WebViewAdapter::onEngineModuleLoaded() {
  std::string error;
  m_engine = WebEngineModule::CreateEngine(*this, error);
  if (!m_engine) ReportRunTimeError("The web view could not be made: " + error);
  gtk_container_add(GTK_CONTAINER(m_overlay.gobj()), m_engine->frame());
  // The handler runs before the pending load starts, so what it attaches to the widget is there
  // for the first page.
  if (m_onViewMade) m_onViewMade(m_engine->widget());
  if (m_pendingUri) {
    m_engine->act(UserAction::Load, *m_pendingUri);
    m_pendingUri.reset();
  }
}

void WebViewAdapter::Navigate2(const std::string& address) {
  // Converted first, so an address that fails here leaves the current page and any pending address
  // as they were.
  const std::string uri = UriFromTypedAddress(address);
  if (m_engine) {
    m_engine->act(UserAction::Load, uri);
  } else {
    m_pendingUri = uri;
  }
}

void WebViewAdapter::GoBack() {
  // Before the engine exists this throws the same error as an empty history.
  if (!m_engine || !m_engine->act(UserAction::Back)) throw PlatformError("No earlier page");
}

void WebViewAdapter::GoForward() {
  if (!m_engine || !m_engine->act(UserAction::Forward)) throw PlatformError("No later page");
}

void WebViewAdapter::Stop() {
  if (m_engine) {
    m_engine->act(UserAction::Stop);
  } else {
    m_pendingUri.reset();  // the load asked for has not started: stopping it means dropping it
  }
}

void WebViewAdapter::Refresh() {
  if (m_engine) m_engine->act(UserAction::Reload);
}

void WebViewAdapter::addOverPage(Gtk::Widget& widget) { m_overlay.add_overlay(widget); }

void WebViewAdapter::Find(const std::string& text) {
  if (m_engine) m_engine->find(text);
}

void WebViewAdapter::FindNext() {
  if (m_engine) m_engine->findNext();
}

void WebViewAdapter::FindPrevious() {
  if (m_engine) m_engine->findPrevious();
}

void WebViewAdapter::EndFind() {
  if (m_engine) m_engine->endFind();
}

bool WebViewAdapter::isLoading() {
  return m_engine ? m_engine->isLoading() : m_pendingUri.has_value();
}

void WebViewAdapter::Zoom(int direction) {
  if (!m_engine) return;
  // From 1.0, up gives 1.10 and down 0.90; at 3.00, up stays at 3.00.
  m_engine->setZoomLevel(direction == 0 ? 1.0 : NextZoomLevel(m_engine->zoomLevel(), direction));
}

void WebViewAdapter::loadProgress(double fraction) noexcept {
  RunHandler([&] {
    if (m_onProgress) {
      // A fraction of 0.256 is reported as 2560 of 10000.
      m_onProgress(arith::roundHalfEven<std::int32_t>(fraction * kProgressMax), kProgressMax);
    }
  });
}

void WebViewAdapter::pageCommitted() noexcept {
  if (!m_firstPageIn) {
    m_firstPageIn = true;
    // Start-up is over a second after the first page came in (the blank one starts no load to
    // finish): what it freed goes back then, when nothing else waits.
    g_timeout_add_seconds_full(
        G_PRIORITY_LOW, 1,
        [](gpointer) -> gboolean {
          // Uses nothing of the adapter, so the timer may fire after the adapter is gone.
          ReturnFreedMemory();
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  }
  RunHandler([&] {
    if (m_onPageCommitted) m_onPageCommitted();
  });
}

void WebViewAdapter::findResult(const FindMatches& matches) noexcept {
  RunHandler([&] {
    if (m_onFind) m_onFind(matches);
  });
}

void WebViewAdapter::downloadRefused(const std::string& fileName) noexcept {
  // A notice that can't be shown is no reason to end the program.
  try {
    m_notice.showNotice(DownloadRefusedNotice(fileName));
  } catch (...) {
  }
}

}  // namespace vitrel
