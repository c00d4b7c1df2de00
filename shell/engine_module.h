#pragma once
// The web engine module (see web_engine.h): found next to the program where the build or the
// installation put it, loaded on a thread of its own, and asked for an engine on the GUI thread.
//
// Loading is mostly the dynamic linker binding the engine's libraries, which needs no GTK; on
// its own thread it leaves the GUI thread free, so the window keeps fading in and answering
// while it runs. The engine itself is made on the GUI thread, as any GTK widget must be.
#include <glibmm/dispatcher.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/web_engine.h"

namespace vitrel {

class WebEngineModule {
 public:
  WebEngineModule() = default;
  // Waits for a load that is still running. The module itself stays loaded for the life of the
  // process: the engine's threads and GLib types would not survive its unloading.
  ~WebEngineModule();
  WebEngineModule(const WebEngineModule&) = delete;
  WebEngineModule& operator=(const WebEngineModule&) = delete;

  // Starts loading; `done` runs on the GUI thread once the module is in or has failed to load.
  // Only the first call does anything.
  void loadInBackground(std::function<void()> done);

  // After `done`: a new engine telling `events` (which must outlive it), or nullptr with
  // `error` saying why.
  std::unique_ptr<WebEngine> createEngine(WebEngineEvents& events, std::string& error);

  // Where the module is looked for.
  static std::string Path();

  // Settings for the engines of this process, kept until the module is in; set them before
  // the first engine is made.
  static void SetProcessSettings(const WebEngineProcessSettings& settings);

 private:
  void onLoadThreadDone();

  Glib::Dispatcher m_loadThreadDone;
  std::thread m_loadThread;
  std::function<void()> m_done;
  // Written by the load thread, read on the GUI thread once it has been joined.
  void* m_handle = nullptr;
  void* m_soup = nullptr;  // loaded on the GUI thread before the load thread starts
  std::string m_loadError;
  std::unique_ptr<WebProcessHost> m_processes;  // the engine's view of the process table
};

}  // namespace vitrel
