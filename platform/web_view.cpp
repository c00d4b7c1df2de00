/*
 * Drives a web engine that is loaded in the background. CreateView starts the load, and its
 * callback makes the engine, puts its frame into the place and opens the waiting address. Until
 * then m_engine is empty, and each command has its own answer to that.
 */
#include "platform/web_view.h"

#include "common/arith.h"
#include "common/errors.h"
#include "platform/run_time_error.h"
#include "platform/typed_address.h"

namespace vitrel {

namespace {
constexpr std::int32_t kProgressMax = 10000;
}

WebViewAdapter::WebViewAdapter(Gtk::Bin& place)
    : m_place(place),
      m_engineProgress([this](double fraction) { onEngineLoadProgress(fraction); }) {}

WebViewAdapter::~WebViewAdapter() = default;

void WebViewAdapter::CreateView() {
  m_module.loadInBackground([this] { RunHandler([this] { onEngineModuleLoaded(); }); });
}

void WebViewAdapter::onEngineModuleLoaded() {
  std::string error;
  m_engine = m_module.createEngine(m_engineProgress, error);
  if (!m_engine) ReportRunTimeError("The web view could not be made: " + error);
  gtk_container_add(GTK_CONTAINER(m_place.gobj()), m_engine->frame());
  if (m_pendingUri) {
    m_engine->loadUri(*m_pendingUri);
    m_pendingUri.reset();
  }
}

void WebViewAdapter::Navigate2(const std::string& address) {
  // Converted before the engine is looked at, so an invalid address throws here and leaves a
  // waiting one untouched.
  const std::string uri = UriFromTypedAddress(address);
  if (m_engine) {
    m_engine->loadUri(uri);
  } else {
    // Only the latest address is kept; an earlier one is replaced.
    m_pendingUri = uri;
  }
}

void WebViewAdapter::GoBack() {
  // Having no engine yet counts as having no history, so this throws too.
  if (!m_engine || !m_engine->canGoBack()) throw PlatformError("No earlier page");
  m_engine->goBack();
}

void WebViewAdapter::GoForward() {
  if (!m_engine || !m_engine->canGoForward()) throw PlatformError("No later page");
  m_engine->goForward();
}

void WebViewAdapter::Stop() {
  if (m_engine) {
    m_engine->stopLoading();
  } else {
    m_pendingUri.reset();  // the load asked for has not started: stopping it means dropping it
  }
}

void WebViewAdapter::Refresh() {
  if (m_engine) m_engine->reload();
}

void WebViewAdapter::onEngineLoadProgress(double fraction) {
  RunHandler([&] {
    if (m_onProgress) {
      // A fraction of 0.5 is reported as 5000 of 10000.
      m_onProgress(arith::roundHalfEven<std::int32_t>(fraction * kProgressMax), kProgressMax);
    }
  });
}

}  // namespace vitrel
