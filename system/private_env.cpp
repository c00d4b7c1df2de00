#include "system/private_env.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "system/engine_processes.h"
#include "system/sandbox_check.h"

namespace vitrel {

namespace {

namespace fs = std::filesystem;

// Memory-backed, per machine, and cleared at every boot: the nearest thing to a runtime directory
// that a session without one has.
constexpr const char* kShmDir = "/dev/shm";
constexpr const char* kRuntimePrefix = "vitrel-runtime-";
constexpr const char* kUserFoldersPrefix = "vitrel-home-";

std::string g_replacementRuntimeDir;

// The one rule for a runtime directory (RuntimeDir), as the base directory rules ask and as
// the engine needs: why the folder can't serve, or empty when it can.
std::string RuntimeDirProblem(const char* dir) {
  if (dir == nullptr || dir[0] == '\0') return "is not set";
  const std::string named = std::string("(") + dir + ") ";
  if (dir[0] != '/') return named + "is not an absolute path";
  struct stat st {};
  if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      ::access(dir, W_OK | X_OK) != 0)
    return named + "is not a folder of this user's that it can write to";
  // The engine's proxies make their sockets at <runtime>/webkitgtk/bus-proxy-XXXXXX, and a
  // socket's path holds at most 107 bytes: GLib cuts a longer one short, the socket lands
  // elsewhere in the folder, the web process's sandbox can't find it and the engine aborts.
  g_autofree char* socket = g_build_filename(dir, "webkitgtk", "bus-proxy-XXXXXX", nullptr);
  constexpr std::size_t kLongestSocketPath = sizeof(sockaddr_un::sun_path) - 1;
  if (std::strlen(socket) > kLongestSocketPath)
    return named + "is too deep for the engine's sockets (" + std::to_string(std::strlen(socket)) +
           " bytes, at most " + std::to_string(kLongestSocketPath) + ")";
  return {};
}

bool IsSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Each run holds a lock on each of its folders for as long as it lives, and the lock goes with the
// process however it ends. A folder whose lock can be taken has no owner any more; the process id
// in the name would not tell, since a process of another PID namespace can share /dev/shm.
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

// A run that was killed could not remove its folders; a later one does, once their lock is free.
void RemoveStaleFolders() {
  std::error_code ec;
  fs::directory_iterator it(kShmDir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kRuntimePrefix, 0) != 0 && name.rfind(kUserFoldersPrefix, 0) != 0) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    int fd = -1;
    if (!LockFolder(entry.path().string(), fd)) continue;
    // Links are removed, never followed.
    fs::remove_all(entry.path(), ec);
    ::close(fd);
  }
}

// A folder of this run's own in /dev/shm, locked for the life of the process and removed at the
// end; an empty string when none can be made.
std::string MakeRunFolder(const char* prefix) {
  // Another run's sweep may take a fresh folder between its making and its locking; then the
  // folder is gone or not ours, and another one is made.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string templ = std::string(kShmDir) + "/" + prefix +
                        std::to_string(static_cast<long>(::getpid())) + "-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) break;
    int fd = -1;
    struct stat locked {
    }, now{};
    if (LockFolder(templ, fd) && ::fstat(fd, &locked) == 0 && ::stat(templ.c_str(), &now) == 0 &&
        locked.st_ino == now.st_ino && locked.st_dev == now.st_dev) {
      // Kept open: the lock lasts as long as the process.
      RemoveFolderAtEnd(templ);
      return templ;
    }
    if (fd >= 0) ::close(fd);
  }
  return {};
}

void MakeReplacementRuntimeDir(const std::string& problem) {
  const std::string was = "XDG_RUNTIME_DIR " + problem;
  g_replacementRuntimeDir = MakeRunFolder(kRuntimePrefix);
  if (g_replacementRuntimeDir.empty()) {
    std::fprintf(stderr,
                 "vitrel: %s and %s is not usable; the libraries may keep their sockets in the "
                 "cache directory\n",
                 was.c_str(), kShmDir);
    return;
  }
  ::setenv("XDG_RUNTIME_DIR", g_replacementRuntimeDir.c_str(), 1);
  std::fprintf(stderr, "vitrel: %s; using %s for this run\n", was.c_str(),
               g_replacementRuntimeDir.c_str());
}

// The engine takes a bus socket's path from the bus address as it stands and binds the
// socket's folder into its D-Bus proxy's sandbox; where that folder does not exist, bubblewrap
// fails and the engine aborts the program. An address escapes what it can't hold as it is (a
// space is "%20"), so such a path names a folder that is not there; GLib, which every process
// of the program and the proxy use, reads the path unescaped just as well, so it is given that
// way. And the address of a bus whose folder is gone (a session that has ended) reaches no bus
// for anyone: it is dropped, as for a session without a bus.
void MakeBusAddressReadable(const char* variable, const char* without) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return;
  const std::string address = value;
  const std::string socket = EngineBusSocketPath(address);
  if (socket.empty()) return;
  g_autofree char* unescaped = socket.find('%') != std::string::npos
                                   ? g_uri_unescape_string(socket.c_str(), nullptr)
                                   : g_strdup(socket.c_str());
  const std::string plain = unescaped != nullptr ? unescaped : socket;
  g_autofree char* folder = g_path_get_dirname(plain.c_str());
  struct stat st {};
  if (::stat(folder, &st) != 0) {
    if (without != nullptr)
      ::setenv(variable, without, 1);
    else
      ::unsetenv(variable);
    return;
  }
  if (plain == socket) return;
  const std::size_t at = address.find("path=") + 5;
  const std::string readable = address.substr(0, at) + plain + address.substr(at + socket.size());
  // A path with a comma or a semicolon can't stand unescaped; left as it is, the sandbox's
  // check says why the engine can't start.
  if (plain.find_first_of(",;") == std::string::npos && g_dbus_is_address(readable.c_str()))
    ::setenv(variable, readable.c_str(), 1);
}

// The accessibility bus's address is the session bus's to give, and GTK's accessibility bridge
// and the engine each ask for it unless AT_SPI_BUS_ADDRESS names one (which every reader takes
// first). So it is asked for once, here, and put in AT_SPI_BUS_ADDRESS: the bridge would
// otherwise read it again while the display opens, through an X connection of its own, before
// the window can show. Where the given address is escaped, it would fail in the engine's sandbox
// as an escaped session bus address does, and goes there made readable. A session whose bus
// offers no accessibility bus, or does not answer within a moment, leaves it to the readers.
void PassOnAccessibilityBusAddress() {
  if (std::getenv("AT_SPI_BUS_ADDRESS") != nullptr) {
    MakeBusAddressReadable("AT_SPI_BUS_ADDRESS", nullptr);
    return;
  }
  g_autoptr(GError) error = nullptr;
  // GIO's shared connection, which GTK and the rest of the program then use.
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (reply == nullptr) return;
  const char* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  if (*address == '\0') return;
  ::setenv("AT_SPI_BUS_ADDRESS", address, 1);
  MakeBusAddressReadable("AT_SPI_BUS_ADDRESS", nullptr);
}

// The user's folder of `variable` as GLib finds it: the variable when set, else `fallback` under
// the home folder.
std::string UserFolder(const char* variable, const char* fallback) {
  const char* set = std::getenv(variable);
  if (set != nullptr && set[0] != '\0') return set;
  return (fs::path(g_get_home_dir()) / fallback).string();
}

// A stand-in for one of the user's folders: a link to each of its entries, so that whatever is
// read there is the user's own, while a file or folder made at the top goes into the stand-in.
// `alwaysLinked` entries are linked even while they don't exist, so that they are found once
// they do.
bool MakeStandIn(const std::string& real, const std::string& standIn,
                 const std::vector<std::string>& skipped,
                 const std::vector<std::string>& alwaysLinked) {
  if (::mkdir(standIn.c_str(), 0700) != 0) return false;
  std::vector<std::string> names = alwaysLinked;
  std::error_code ec;
  for (fs::directory_iterator it(real, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const auto& name : names) {
    if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
    const std::string target = real + "/" + name;
    const std::string link = standIn + "/" + name;
    if (::symlink(target.c_str(), link.c_str()) != 0) return false;
  }
  return true;
}

// The user's settings and data folders, through stand-ins in memory. GTK's file chooser makes
// $XDG_CONFIG_HOME/gtk-3.0 as soon as it is built, to watch a bookmarks file there, and its
// recent-files manager makes $XDG_DATA_HOME, to watch its list, which GtkApplication then saves
// as the program closes; none of that has a switch. Through the stand-ins everything still reads
// the user's own settings, bookmarks, fonts, themes and icons, and what is made goes into memory
// and goes at the end. The engine's processes inherit the same paths, so every process of the
// program reads the same folders: the engine's sandbox binds into each web process the folders
// (fontconfig, gtk-3.0, fonts, themes) that the window process finds, and the network process
// reads the desktop's settings (dconf) through the stand-in.
void StandInUserFolders() {
  const std::string config = UserFolder("XDG_CONFIG_HOME", ".config");
  const std::string data = UserFolder("XDG_DATA_HOME", ".local/share");
  // GLib would take a relative one as it stands; there is nothing sound to link it from.
  if (config[0] != '/' || data[0] != '/') return;
  const std::string folder = MakeRunFolder(kUserFoldersPrefix);
  const std::string configStandIn = folder + "/config";
  const std::string dataStandIn = folder + "/data";
  // dconf's database appears when the desktop first saves a setting, maybe while this runs.
  // The recent-files list is off, so the user's is never read, nor replaced by this run's.
  const bool made = !folder.empty() && MakeStandIn(config, configStandIn, {}, {"dconf"}) &&
                    MakeStandIn(data, dataStandIn, {"recently-used.xbel"}, {});
  if (!made) {
    std::fprintf(stderr,
                 "vitrel: could not make a private folder in %s; the file chooser may create "
                 "its settings folders in %s and %s\n",
                 kShmDir, config.c_str(), data.c_str());
    return;
  }
  ::setenv("XDG_CONFIG_HOME", configStandIn.c_str(), 1);
  ::setenv("XDG_DATA_HOME", dataStandIn.c_str(), 1);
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

  const std::string runtimeProblem = RuntimeDirProblem(std::getenv("XDG_RUNTIME_DIR"));
  const std::string runtime = RuntimeDir();
  const bool runtimeUsable = !runtime.empty();
  MakeBusAddressReadable("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  if (!HasSessionBusAddress()) {
    // GLib's next guess is the runtime directory's "bus" socket, and after it dbus-launch.
    if (!(runtimeUsable && IsSocket(runtime + "/bus")))
      ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || std::string_view(bus) != "disabled:") PassOnAccessibilityBusAddress();
  RemoveStaleFolders();
  if (!runtimeUsable) MakeReplacementRuntimeDir(runtimeProblem);
  StandInUserFolders();
  PrepareProcessCleanup();
}

const char* ReplacementRuntimeDir() { return g_replacementRuntimeDir.c_str(); }

std::string RuntimeDir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return RuntimeDirProblem(dir).empty() ? dir : "";
}

void DropStartupId() { ::unsetenv("DESKTOP_STARTUP_ID"); }

}  // namespace vitrel
