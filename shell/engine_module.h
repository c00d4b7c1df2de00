#pragma once
// The web engine module (see web_engine.h): found next to the program where the build or the
// installation put it, loaded on a thread of its own once the window is shown, and asked for an
// engine on the GUI thread.
//
// Loading is mostly the dynamic linker binding the engine's libraries, which needs no GTK; on
// its own thread it runs while the window maps, paints and fades in. The engine itself is made
// on the GUI thread, as any GTK widget must be. One module for the process: it stays loaded for
// the life of the process, since the engine's threads and GLib types would not survive its
// unloading.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/web_engine.h"

namespace vitrel {

class WebEngineModule {
 public:
  WebEngineModule() = delete;

  // Starts loading; only the first call does anything. See engine_module.cpp for what the GUI
  // thread should have done before: the load holds locks that thread needs now and then.
  static void StartLoading();

  // Runs `done` on the GUI thread once the module is in or has failed to load: now if it
  // already is, else from the main loop when the load ends. Starts the load if nothing has.
  static void WhenLoaded(std::function<void()> done);

  // After WhenLoaded's `done`: a new engine telling `events` (which must outlive it), or
  // nullptr with `error` saying why.
  static std::unique_ptr<WebEngine> CreateEngine(WebEngineEvents& events, std::string& error);

  // Where the module is looked for.
  static std::string Path();

  // One library loaded ahead of the module. With `ownFirst`, its references to its own
  // symbols and to `imports` (the symbols it takes from other libraries) are looked up among
  // its own libraries before the program's; see engine_module.cpp for when that is done.
  struct LoadStep {
    std::string name;
    bool ownFirst = false;
    std::vector<std::string> imports;
    bool operator==(const LoadStep&) const = default;
  };

  // The libraries the module needs, in the order they are loaded ahead of it, read from the
  // text the build writes beside it (Path() + ".load-order"): a name a line, or
  // "NAME own-first IMPORT..." (cmake/ModuleLoadOrder.cmake). Blank lines, lines starting
  // with '#', and anything but a bare file name (a path could name any file) are left out; a
  // line the program can't read otherwise loads its library the usual way.
  static std::vector<LoadStep> LoadOrder(std::string_view text);
  // Whether `step` is loaded its own symbols first: where it is marked so and that binds it as
  // the usual way would.
  static bool OwnFirstBindsAlike(const LoadStep& step);

  // Runs `check` on the GUI thread once, just before the first engine is made: start-up's
  // checks that must pass before any page runs but need not hold up the window. What it
  // throws comes out of CreateEngine, and no engine is made.
  static void BeforeFirstEngine(std::function<void()> check);

  // Settings for the engines of this process, kept until the module is in; set them before
  // the first engine is made.
  static void SetProcessSettings(const WebEngineProcessSettings& settings);
};

}  // namespace vitrel
