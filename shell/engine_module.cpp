#include "shell/engine_module.h"

#include <dlfcn.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "system/process_table.h"
#include "system/sandbox_check.h"

namespace vitrel {

namespace {

// The program's process table, as the engine asks for it.
class ProcessTableHost : public WebProcessHost {
 public:
  std::vector<ProcessId> webProcesses() override { return m_table.webProcessesBelow(::getpid()); }
  std::optional<std::uint64_t> privateMemory(const ProcessId& process) override {
    const auto memory = m_table.memory(process);
    return memory ? std::optional(memory->privateResident) : std::nullopt;
  }
  bool end(const ProcessId& process) override { return m_table.signal(process, SIGKILL); }
  std::optional<bool> webProcessesSandboxed() override { return WebProcessesSandboxed(m_table); }

 private:
  ProcessTable m_table;
};

WebEngineProcessSettings& processSettings() {
  static WebEngineProcessSettings settings;
  return settings;
}

std::function<void()>& beforeFirstEngine() {
  static std::function<void()> check;
  return check;
}

// The load thread writes `handle` and `error` before it sets `loaded`, under the lock; the
// GUI thread reads them only after it has seen `loaded`, and alone joins the thread.
struct Load {
  std::mutex lock;
  bool loaded = false;
  void* handle = nullptr;
  std::string error;
  std::vector<std::function<void()>> waiting;  // GUI thread's callbacks for the load's end
  std::thread thread;
  void* soup = nullptr;
  std::unique_ptr<WebProcessHost> processes;  // the engines' view of the process table

  ~Load() {
    if (thread.joinable()) thread.join();
  }
};

Load& load() {
  static Load state;
  return state;
}

bool loadedJoined() {
  Load& state = load();
  {
    const std::lock_guard<std::mutex> hold(state.lock);
    if (!state.loaded) return false;
  }
  if (state.thread.joinable()) state.thread.join();
  return true;
}

gboolean runWaiting(gpointer) {
  loadedJoined();
  std::vector<std::function<void()>> waiting;
  {
    const std::lock_guard<std::mutex> hold(load().lock);
    waiting.swap(load().waiting);
  }
  for (auto& done : waiting) done();
  return G_SOURCE_REMOVE;
}

}  // namespace

void WebEngineModule::BeforeFirstEngine(std::function<void()> check) {
  beforeFirstEngine() = std::move(check);
}

void WebEngineModule::SetProcessSettings(const WebEngineProcessSettings& settings) {
  processSettings() = settings;
}

std::string WebEngineModule::Path() {
  // The module's place relative to the program's own folder is fixed when the program is built
  // (VITREL_ENGINE_MODULE), the same in the build tree and once installed.
  g_autofree gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  if (program == nullptr) return VITREL_ENGINE_MODULE;
  g_autofree gchar* folder = g_path_get_dirname(program);
  g_autofree gchar* path = g_build_filename(folder, VITREL_ENGINE_MODULE, nullptr);
  return path;
}

// Whether `step`'s library binds the same with its own libraries looked through first
// (RTLD_DEEPBIND) as the usual way, the program's first. The build marks a library for it when
// nearly all of its relocations name its own symbols. The one it marks is the speech voice for
// times (libflite_cmu_time_awb), which the engine links but never calls: some 31,000 of its
// relocations name its own tables, and the usual way looks each of those names up in every
// library of the program before its own, 20 ms or more of the load; its own libraries first,
// under 1 ms. That binds alike as long as nothing in the program's scope defines one of its
// imports (checked here) or one of its own names (none of the program's libraries does, and
// nothing would interpose a voice's tables). Its C runtime's weak references (__cxa_finalize and
// the like) find the C library either way. The sanitizers' runtimes (each defines the symbol
// looked for here) end the program when they see the flag.
bool WebEngineModule::OwnFirstBindsAlike(const LoadStep& step) {
  if (!step.ownFirst) return false;
  bool alike = dlsym(RTLD_DEFAULT, "__sanitizer_acquire_crash_state") == nullptr;
  for (const auto& name : step.imports)
    alike = alike && dlsym(RTLD_DEFAULT, name.c_str()) == nullptr;
  dlerror();  // the names not found
  return alike;
}

std::vector<WebEngineModule::LoadStep> WebEngineModule::LoadOrder(std::string_view text) {
  const auto symbolName = [](std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name)
      if (!g_ascii_isalnum(c) && c != '_' && c != '.' && c != '@' && c != '$') return false;
    return true;
  };
  std::vector<LoadStep> steps;
  g_auto(GStrv) lines = g_strsplit(std::string(text).c_str(), "\n", -1);
  for (char** line = lines; *line != nullptr; ++line) {
    g_auto(GStrv) words = g_strsplit_set(g_strstrip(*line), " \t", -1);
    std::vector<std::string_view> parts;
    for (char** word = words; *word != nullptr; ++word)
      if (**word != '\0') parts.emplace_back(*word);
    if (parts.empty()) continue;
    const std::string_view name = parts.front();
    if (name.front() == '#' || name.find('/') != std::string_view::npos || name == "." ||
        name == "..")
      continue;
    LoadStep step{std::string(name), false, {}};
    if (parts.size() > 1 && parts[1] == "own-first") {
      step.ownFirst = true;
      for (std::size_t i = 2; i < parts.size() && step.ownFirst; ++i) {
        step.ownFirst = symbolName(parts[i]);
        step.imports.emplace_back(parts[i]);
      }
      if (!step.ownFirst) step.imports.clear();
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

void WebEngineModule::StartLoading() {
  Load& state = load();
  if (state.soup != nullptr || state.thread.joinable() || loadedJoined()) return;
  // What the load thread holds that the GUI thread takes, and the other way round:
  // - The dynamic linker's locks, held all through the load (some 100 ms), which the GUI thread
  //   takes to start a thread, to load a module and to look up a symbol. GTK's start does each
  //   (a symbol look-up in gtk_init, the application's D-Bus threads), and making the window
  //   starts the font map's threads for each new font: begun before the window is made, the
  //   load held the window back until it was done, and it mapped 80 ms later. Once the window
  //   is shown the GUI thread mostly paints and handles events, which need none of them.
  // - libsoup's constructor opens the program with GModule (to refuse a libsoup 2 beside it),
  //   taking GModule's lock inside the linker's, while a GUI thread inside g_module_open or
  //   g_module_symbol (input methods, GtkBuilder) holds GModule's lock and waits for the
  //   linker's: a deadlock. Loaded here first, its constructor has run before the thread
  //   starts, and no other library of the engine's uses GModule in a constructor.
  // - No GTK or GDK code runs on the load thread: the module's own constructors make nothing
  //   (its objects are made in vitrel_web_engine_create, on the GUI thread).
  state.soup = dlopen("libsoup-3.0.so.0", RTLD_NOW | RTLD_LOCAL);
  state.thread = std::thread([path = Path()] {
    // Its libraries one at a time first (ModuleLoadOrder.cmake says why), each binding only
    // against what it needs itself: some 40 % less time in the linker than one load of all,
    // and the linker's lock is free between them. Only a hint: a name that does not load is
    // passed over, and the module's own load below brings in whatever is still missing.
    g_autofree gchar* order = nullptr;
    if (g_file_get_contents((path + ".load-order").c_str(), &order, nullptr, nullptr)) {
      for (const auto& step : LoadOrder(order)) {
        const int flags = RTLD_NOW | RTLD_LOCAL | (OwnFirstBindsAlike(step) ? RTLD_DEEPBIND : 0);
        if (dlopen(step.name.c_str(), flags) == nullptr) dlerror();
      }
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string error = handle == nullptr ? dlerror() : "";
    Load& shared = load();
    bool anyoneWaiting = false;
    {
      const std::lock_guard<std::mutex> hold(shared.lock);
      shared.handle = handle;
      shared.error = error;
      shared.loaded = true;
      anyoneWaiting = !shared.waiting.empty();
    }
    // At the default priority, ahead of the window's redraws: the view is the slower half of
    // the first page.
    if (anyoneWaiting) g_idle_add_full(G_PRIORITY_DEFAULT, runWaiting, nullptr, nullptr);
  });
}

void WebEngineModule::WhenLoaded(std::function<void()> done) {
  StartLoading();
  Load& state = load();
  {
    const std::lock_guard<std::mutex> hold(state.lock);
    if (!state.loaded) {
      // The load thread sees this one when it ends, and calls it back through the main loop.
      state.waiting.push_back(std::move(done));
      return;
    }
  }
  loadedJoined();
  done();
}

std::unique_ptr<WebEngine> WebEngineModule::CreateEngine(WebEngineEvents& events,
                                                         std::string& error) {
  if (!loadedJoined()) {
    error = "the web engine module is not loaded yet";
    return nullptr;
  }
  Load& state = load();
  if (state.handle == nullptr) {
    error = state.error.empty() ? "the web engine module is not loaded" : state.error;
    return nullptr;
  }
  auto create =
      reinterpret_cast<VitrelWebEngineCreate>(dlsym(state.handle, "vitrel_web_engine_create"));
  if (create == nullptr) {
    error = Path() + ": no vitrel_web_engine_create";
    return nullptr;
  }
  if (auto check = std::exchange(beforeFirstEngine(), nullptr)) check();
  if (!state.processes) state.processes = std::make_unique<ProcessTableHost>();
  const WebEngineStart start{processSettings(), &events, state.processes.get()};
  std::unique_ptr<WebEngine> engine(create(&start));
  if (!engine) error = Path() + ": the engine could not be made";
  return engine;
}

}  // namespace vitrel
