#include "platform/private_env.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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

void RemoveReplacementRuntimeDir() {
  if (g_replacementRuntimeDir.empty()) return;
  std::error_code ec;
  fs::remove_all(g_replacementRuntimeDir, ec);
}

// A run that was killed could not remove its directory; the next one does, once its process is
// gone. The owner's process id is part of the name.
void RemoveStaleRuntimeDirs() {
  std::error_code ec;
  fs::directory_iterator it(kShmDir, ec);
  if (ec) return;
  const std::string prefix = kRuntimePrefix;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos) continue;
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end != rest.c_str() + dash || pid <= 0) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    fs::remove_all(entry.path(), ec);
  }
}

void MakeReplacementRuntimeDir() {
  RemoveStaleRuntimeDirs();
  std::string templ = std::string(kShmDir) + "/" + kRuntimePrefix +
                      std::to_string(static_cast<long>(::getpid())) + "-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    std::fprintf(stderr,
                 "vitrel: XDG_RUNTIME_DIR is not set and %s is not usable; the libraries may "
                 "keep their sockets in the cache directory\n",
                 kShmDir);
    return;
  }
  g_replacementRuntimeDir = templ;
  std::atexit(RemoveReplacementRuntimeDir);
  std::at_quick_exit(RemoveReplacementRuntimeDir);
  ::setenv("XDG_RUNTIME_DIR", g_replacementRuntimeDir.c_str(), 1);
  std::fprintf(stderr, "vitrel: XDG_RUNTIME_DIR is not set; using %s for this run\n",
               g_replacementRuntimeDir.c_str());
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
  ::setenv("GSETTINGS_BACKEND", "memory", 1);

  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool runtimeUsable = UsableRuntimeDir(runtime);
  if (!HasSessionBusAddress()) {
    // GLib's next guess is the runtime directory's "bus" socket, and after it dbus-launch.
    if (!(runtimeUsable && IsSocket(std::string(runtime) + "/bus")))
      ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }
  if (!runtimeUsable) MakeReplacementRuntimeDir();
}

void ApplyNoWriteToolkitSettings() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // The recent-files list (~/.local/share/recently-used.xbel) is written when a file is picked
  // in a file chooser, such as a page's upload field.
  g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
}

const char* ReplacementRuntimeDir() { return g_replacementRuntimeDir.c_str(); }

}  // namespace vitrel
