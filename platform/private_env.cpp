#include "platform/private_env.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <fcntl.h>
#include <gio/gsettingsbackend.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/engine_processes.h"

namespace vitrel {

namespace {

namespace fs = std::filesystem;

// Memory-backed, per machine, and cleared at every boot: the nearest thing to a runtime directory
// that a session without one has.
constexpr const char* kShmDir = "/dev/shm";
constexpr const char* kRuntimePrefix = "vitrel-runtime-";

std::string g_replacementRuntimeDir;

bool UsableRuntimeDir(const char* dir) {
  if (dir == nullptr || dir[0] != '/') return false;
  struct stat st {};
  if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return ::access(dir, W_OK | X_OK) == 0;
}

bool IsSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Each run holds a lock on its folder for as long as it lives, and the lock goes with the process
// however it ends. A folder whose lock can be taken has no owner any more; the process id in the
// name would not tell, since a process of another PID namespace can share /dev/shm.
int g_runtimeDirLock = -1;

bool LockFolder(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    fd = -1;
    return false;
  }
  return true;
}

// A run that was killed could not remove its folder; a later one does, once its lock is free.
void RemoveStaleRuntimeDirs() {
  std::error_code ec;
  fs::directory_iterator it(kShmDir, ec);
  if (ec) return;
  const std::string prefix = kRuntimePrefix;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    int fd = -1;
    if (!LockFolder(entry.path().string(), fd)) continue;
    fs::remove_all(entry.path(), ec);
    ::close(fd);
  }
}

void MakeReplacementRuntimeDir() {
  RemoveStaleRuntimeDirs();
  // Another run's sweep may take a fresh folder between its making and its locking; then the
  // folder is gone or not ours, and another one is made.
  for (int attempt = 0; attempt < 5 && g_replacementRuntimeDir.empty(); ++attempt) {
    std::string templ = std::string(kShmDir) + "/" + kRuntimePrefix +
                        std::to_string(static_cast<long>(::getpid())) + "-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) break;
    int fd = -1;
    struct stat locked {
    }, now{};
    if (LockFolder(templ, fd) && ::fstat(fd, &locked) == 0 && ::stat(templ.c_str(), &now) == 0 &&
        locked.st_ino == now.st_ino && locked.st_dev == now.st_dev) {
      g_runtimeDirLock = fd;
      g_replacementRuntimeDir = templ;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  if (g_replacementRuntimeDir.empty()) {
    std::fprintf(stderr,
                 "vitrel: XDG_RUNTIME_DIR is not set and %s is not usable; the libraries may "
                 "keep their sockets in the cache directory\n",
                 kShmDir);
    return;
  }
  RemoveFolderAtEnd(g_replacementRuntimeDir);
  ::setenv("XDG_RUNTIME_DIR", g_replacementRuntimeDir.c_str(), 1);
  std::fprintf(stderr, "vitrel: XDG_RUNTIME_DIR is not set; using %s for this run\n",
               g_replacementRuntimeDir.c_str());
}

// This process's GSettings keep every change in memory: GTK's file and colour choosers store
// their state there. The engine's processes must not inherit that choice: the network process
// reads the desktop's proxy settings through GSettings, and with the memory backend it would see
// none and resolve every address directly. So the backend is taken here, once (GIO keeps the
// first one for the life of the process), and the environment is put back as it was before any
// engine process starts.
void TakeMemorySettingsBackend() {
  const char* previous = std::getenv("GSETTINGS_BACKEND");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  GSettingsBackend* backend = g_settings_backend_get_default();
  (void)backend;  // kept by GIO, never released
  if (previous != nullptr)
    ::setenv("GSETTINGS_BACKEND", saved.c_str(), 1);
  else
    ::unsetenv("GSETTINGS_BACKEND");
}

bool HasSessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || address[0] == '\0') return false;
  // An explicit request to auto-launch is what is being avoided.
  return std::string(address).rfind("autolaunch:", 0) != 0;
}

}  // namespace

void PrepareProcessForNoWrites() {
  // GStreamer scans its plugins when it has no registry file and then saves one. A path inside
  // /dev/null can't be created by anyone, so the save fails quietly and the scan is kept in
  // memory (about 0.1 s at each start of an engine process).
  ::setenv("GST_REGISTRY_1_0", "/dev/null/gstreamer-registry.bin", 1);
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  ::setenv("__GL_SHADER_DISK_CACHE", "0", 1);
  ::setenv("ORC_CODE", "backup", 1);
  TakeMemorySettingsBackend();

  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool runtimeUsable = UsableRuntimeDir(runtime);
  if (!HasSessionBusAddress()) {
    // GLib's next guess is the runtime directory's "bus" socket, and after it dbus-launch.
    if (!(runtimeUsable && IsSocket(std::string(runtime) + "/bus")))
      ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }
  if (!runtimeUsable) MakeReplacementRuntimeDir();
  PrepareProcessCleanup();
}

namespace {

// The recent-files list is saved by the manager's own "changed" handler as soon as a file is
// picked, even with recent files off (then as an empty list). The handler is looked up in the
// class at each emission, so one that keeps the list in memory takes its place.
void KeepRecentFilesInMemory(GtkRecentManager*) {}

// GTK's file chooser makes its settings folder (~/.config/gtk-3.0, and the folders above it) as
// soon as a chooser is built, to watch a bookmarks file there, and GtkApplication saves the
// recent-files list (~/.local/share/recently-used.xbel) once more when the program closes,
// straight past that handler; neither has a switch. What this run made of them goes again: the
// folders when a chooser closes and at the end, once they are empty; the list at the end, when it
// holds no entry (another program may have saved one meanwhile).
std::vector<std::string> g_toolkitFolders;  // the deepest first
std::string g_recentFiles;                  // empty: it was there before this run

void NoteMissing(const fs::path& deepest, std::vector<std::string>& out) {
  for (fs::path p = deepest; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::exists(p, ec) || ec) break;
    out.push_back(p.string());
  }
}

void RemoveEmptyToolkitFolders() {
  for (const auto& f : g_toolkitFolders) ::rmdir(f.c_str());
}

void RemoveToolkitLeftovers() {
  if (!g_recentFiles.empty()) {
    gchar* text = nullptr;
    if (g_file_get_contents(g_recentFiles.c_str(), &text, nullptr, nullptr)) {
      if (std::strstr(text, "<bookmark ") == nullptr) ::unlink(g_recentFiles.c_str());
      g_free(text);
    }
  }
  RemoveEmptyToolkitFolders();
}

void NoteToolkitLeftovers() {
  NoteMissing(fs::path(g_get_user_config_dir()) / "gtk-3.0", g_toolkitFolders);
  const fs::path recent = fs::path(g_get_user_data_dir()) / "recently-used.xbel";
  std::error_code ec;
  if (!fs::exists(recent, ec) && !ec) {
    g_recentFiles = recent.string();
    NoteMissing(recent.parent_path(), g_toolkitFolders);
  }
  RunAtEnd(RemoveToolkitLeftovers);
}

gboolean RemoveEmptyToolkitFoldersLater(gpointer) {
  RemoveEmptyToolkitFolders();
  return G_SOURCE_REMOVE;
}

gboolean OnWidgetUnmapHook(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* widget = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (widget != nullptr && GTK_IS_FILE_CHOOSER(widget))
    g_idle_add(RemoveEmptyToolkitFoldersLater, nullptr);
  return TRUE;  // stay installed
}

}  // namespace

void ApplyNoWriteToolkitSettings() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // The recent-files list (~/.local/share/recently-used.xbel): picking a file in a file chooser,
  // such as a page's upload field, adds to it.
  g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
  auto* recent = static_cast<GtkRecentManagerClass*>(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
  recent->changed = KeepRecentFilesInMemory;
  NoteToolkitLeftovers();
  g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, OnWidgetUnmapHook,
                             nullptr, nullptr);
}

const char* ReplacementRuntimeDir() { return g_replacementRuntimeDir.c_str(); }

}  // namespace vitrel
