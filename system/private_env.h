#pragma once
// The browser leaves no trace on disk. The web context is ephemeral, but several libraries under
// it keep caches of their own in the user's directories. Each is switched off here the way that
// library offers, before it starts.
//
//   GStreamer's plugin registry   no switch keeps it in memory only: its location is pointed at a
//                                 path that can't be created, so the scan result stays in memory
//   Mesa's shader cache           MESA_SHADER_CACHE_DISABLE (and NVIDIA's __GL_SHADER_DISK_CACHE)
//   ORC's code files              ORC_CODE=backup: the C versions, no generated code on disk
//   GSettings writes              this process takes the memory backend (GTK's file chooser and
//                                 colour chooser store their state there); the engine's
//                                 processes keep the desktop's, which they only read (the proxy
//                                 settings)
//   D-Bus auto-launch             with no session bus around, GLib would start one through
//                                 dbus-launch, which saves its address under ~/.dbus and leaves a
//                                 daemon behind; the address is set to "disabled:" instead
//   a missing runtime directory   sockets, the sandbox's state and the dconf lock would fall back
//                                 to the cache directory; a private one in memory (/dev/shm)
//                                 stands in for it, as the base directory rules ask, and is
//                                 removed at the end, however the program ends; so it does for
//                                 one that is relative, not the user's, not writable, or too
//                                 deep for the engine's sockets
//   odd bus addresses             the engine's sandbox binds the bus socket's folder as the
//                                 address spells it: an escaped path (a space is %20) is given
//                                 unescaped, for the session bus and the accessibility bus, and
//                                 the address of a bus whose folder is gone is dropped
//   GTK's recent files            off, and the list kept in memory even so, once GTK is up
//                                 (shell/toolkit_no_writes.h)
//   the user's settings and data  GTK's file chooser makes folders there as soon as it is
//   folders                       built, and GtkApplication saves the recent-files list there
//                                 at the end: XDG_CONFIG_HOME and XDG_DATA_HOME are stand-ins in
//                                 memory (/dev/shm), a link to each entry of the user's own, so
//                                 everything reads what the user has and makes nothing there
//
// Left alone, because the library has no switch: fontconfig writes a cache only for a font folder
// whose cache is missing or stale, and GTK writes a cache of the user's own Compose file when there
// is one (~/.XCompose).

#include <string>

namespace vitrel {

// First thing in main, before GTK, GStreamer, fontconfig or the engine have started. Sets the
// process environment, which the engine's processes inherit.
void PrepareProcessForNoWrites();

// The private runtime directory made by PrepareProcessForNoWrites, or an empty string when the
// session had a usable one of its own.
const char* ReplacementRuntimeDir();

// The runtime directory (XDG_RUNTIME_DIR) when it is usable: an absolute path to a folder of
// this user's that it may write in and enter; empty otherwise. After PrepareProcessForNoWrites,
// the private one when the session had none.
std::string RuntimeDir();

// Takes the launcher's startup notification id (DESKTOP_STARTUP_ID) out of the environment, so
// that the engine's processes don't inherit it. GDK has read it as it loaded, before main, and
// unsets it itself only as it opens the display, while start-up's threads read the environment:
// before any of them starts.
void DropStartupId();

}  // namespace vitrel
