#pragma once
// The web engine as the window uses it: one view widget and the few calls made on it.
//
// The engine (WebKitGTK and the hundred-odd libraries under it) takes longer just to load than
// everything else the window needs before it shows, so it lives in a module of its own,
// libvitrel-web-view.so, loaded once the window is on the screen (shell/engine_module.h). This header is
// all that the program and the module share; it names no engine type.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vitrel {

class WebEngine {
 public:
  // The load progress of the page, 0.0 to 1.0, for every load however it started. Called from
  // the engine's signal handlers, so it must not throw.
  using ProgressHandler = std::function<void(double fraction)>;

  virtual ~WebEngine() = default;

  // The view, hidden until it has a page to show; the engine keeps a reference of its own.
  virtual GtkWidget* widget() = 0;
  // What goes into the window: the view itself, or a widget holding it.
  virtual GtkWidget* frame() { return widget(); }
  virtual void loadUri(const std::string& uri) = 0;
  virtual bool canGoBack() = 0;
  virtual void goBack() = 0;
  virtual bool canGoForward() = 0;
  virtual void goForward() = 0;
  virtual void stopLoading() = 0;
  virtual void reload() = 0;

  // Told the file's name whenever the engine refuses a download (the program saves nothing).
  // Called from the engine's signal handlers, so it must not throw.
  using DownloadRefusedHandler = std::function<void(const std::string& fileName)>;
  virtual void setDownloadRefusedHandler(DownloadRefusedHandler handler) = 0;

  virtual bool isLoading() = 0;
  // 1.0 is 100 %.
  virtual double zoomLevel() = 0;
  virtual void setZoomLevel(double level) = 0;
};

// What holds for every engine of the process; fixed before the first engine is made.
struct WebEngineProcessSettings {
  // A web process that grows past this many MiB is ended; the network process is held to it too.
  std::uint32_t memoryLimitMiB = 0;
};

}  // namespace vitrel

// What the module exports, its one symbol: a new engine with its view, or nullptr. The process
// settings take effect with the first call and hold for every engine after it.
struct WebEngineStart {
  vitrel::WebEngineProcessSettings settings;
  vitrel::WebEngine::ProgressHandler onProgress;
};
extern "C" vitrel::WebEngine* vitrel_web_engine_create(const WebEngineStart* start);
using VitrelWebEngineCreate = decltype(&vitrel_web_engine_create);
