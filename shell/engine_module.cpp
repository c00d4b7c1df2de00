#include "shell/engine_module.h"

#include <dlfcn.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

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

}  // namespace

void WebEngineModule::SetProcessSettings(const WebEngineProcessSettings& settings) {
  processSettings() = settings;
}

WebEngineModule::~WebEngineModule() {
  if (m_loadThread.joinable()) m_loadThread.join();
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

void WebEngineModule::loadInBackground(std::function<void()> done) {
  if (m_done || m_handle) return;
  m_done = std::move(done);
  m_loadThreadDone.connect(sigc::mem_fun(*this, &WebEngineModule::onLoadThreadDone));
  // libsoup's constructor opens the program with GModule (to refuse a libsoup 2 beside it),
  // taking GModule's lock inside the loader's. On the loading thread that deadlocks with a GUI
  // thread inside g_module_symbol (GtkBuilder, input methods), which waits for the loader's
  // lock; loaded here first, its constructor has run before the thread starts.
  if (m_soup == nullptr) m_soup = dlopen("libsoup-3.0.so.0", RTLD_NOW | RTLD_LOCAL);
  m_loadThread = std::thread([this, path = Path()] {
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) m_loadError = dlerror();
    m_loadThreadDone.emit();
  });
}

void WebEngineModule::onLoadThreadDone() {
  m_loadThread.join();
  if (m_done) m_done();
}

std::unique_ptr<WebEngine> WebEngineModule::createEngine(WebEngineEvents& events,
                                                         std::string& error) {
  if (m_handle == nullptr) {
    error = m_loadError.empty() ? "the web engine module is not loaded" : m_loadError;
    return nullptr;
  }
  auto create =
      reinterpret_cast<VitrelWebEngineCreate>(dlsym(m_handle, "vitrel_web_engine_create"));
  if (create == nullptr) {
    error = Path() + ": no vitrel_web_engine_create";
    return nullptr;
  }
  if (!m_processes) m_processes = std::make_unique<ProcessTableHost>();
  const WebEngineStart start{processSettings(), &events, m_processes.get()};
  std::unique_ptr<WebEngine> engine(create(&start));
  if (!engine) error = Path() + ": the engine could not be made";
  return engine;
}

}  // namespace vitrel
