#pragma once
// The web engine as the window uses it: one view widget and the few calls made on it.
//
// The engine (WebKitGTK and the hundred-odd libraries under it) takes longer just to load than
// everything else the window needs before it shows, so it lives in a module of its own,
// libvitrel-web-view.so, loaded on a thread once the window is shown (shell/engine_module.h). This
// header, with the plain ProcessId of common/, is all that the program and the module share; it
// names no engine type.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/process_id.h"

// The toolkit's widget, as GTK itself declares it: the rules of the page watch take the user's
// actions from here without the toolkit.
typedef struct _GtkWidget GtkWidget;

namespace vitrel {

// What the user asks of the page: the window logic's Navigate2, GoBack, GoForward, Refresh and
// Stop (window/web_browser.h) as the engine carries them out.
enum class UserAction { Load, Back, Forward, Reload, Stop };

// A result of find in page: which match is current (1-based, 0 for none) of how many (0: not
// found; with `more`, more than `count`, which is as many as were counted).
struct FindMatches {
  unsigned current = 0;
  unsigned count = 0;
  bool more = false;
};

// What the engine tells the window, from the engine's signal handlers on the GUI thread; none of
// it may throw.
class WebEngineEvents {
 public:
  virtual ~WebEngineEvents() = default;
  // The load progress of the page, 0.0 to 1.0, for every load however it started.
  virtual void loadProgress(double fraction) noexcept = 0;
  // The engine refused a download (the program saves nothing); `fileName` is what the user
  // knows it by.
  virtual void downloadRefused(const std::string& fileName) noexcept = 0;
  // A new page has come in (its load committed), whatever started the load.
  virtual void pageCommitted() noexcept = 0;
  // What a find in page, or a step to another match, found.
  virtual void findResult(const FindMatches& matches) noexcept = 0;
};

// What the engine asks of the program about the web processes it starts. The program reads the
// machine's processes in one place (system/process_table.h), for the engine as for its own end;
// the module carries no copy of that. Called on the GUI thread.
class WebProcessHost {
 public:
  virtual ~WebProcessHost() = default;
  // The engine's web processes below this process.
  virtual std::vector<ProcessId> webProcesses() = 0;
  // The private (not file-backed) resident bytes of `process`; nullopt once it has ended.
  virtual std::optional<std::uint64_t> privateMemory(const ProcessId& process) = 0;
  // Ends `process` at once; false when it had ended already.
  virtual bool end(const ProcessId& process) = 0;
  // Whether the web processes run in the engine's sandbox; nullopt while none is seen.
  virtual std::optional<bool> webProcessesSandboxed() = 0;
};

class WebEngine {
 public:
  virtual ~WebEngine() = default;

  // The view, hidden until it has a page to show; the engine keeps a reference of its own.
  virtual GtkWidget* widget() = 0;
  // What goes into the window: the view itself, or a widget holding it.
  virtual GtkWidget* frame() { return widget(); }
  // Carries out the user's action, watched so that no page can hold it; `uri` is where a Load
  // goes. False, and nothing done, when Back or Forward has no page to go to.
  virtual bool act(UserAction action, const std::string& uri = {}) = 0;

  // Find in page, case-insensitive and wrapping round the page's end; the current match is
  // scrolled into view and highlighted, and each result goes to WebEngineEvents::findResult.
  // A new text to find, or "" for none.
  virtual void find(const std::string& text) = 0;
  virtual void findNext() = 0;
  virtual void findPrevious() = 0;
  // Takes the highlight away.
  virtual void endFind() = 0;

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
// settings take effect with the first call and hold for every engine after it; `events` and
// `processes` must outlive the engine.
struct WebEngineStart {
  vitrel::WebEngineProcessSettings settings;
  vitrel::WebEngineEvents* events = nullptr;
  vitrel::WebProcessHost* processes = nullptr;
};
extern "C" vitrel::WebEngine* vitrel_web_engine_create(const WebEngineStart* start);
using VitrelWebEngineCreate = decltype(&vitrel_web_engine_create);
