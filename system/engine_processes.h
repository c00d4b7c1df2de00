#pragma once
// The program ends with nothing of its own left running or lying around, whichever way it ends.
//
// The engine starts its processes (the network process, and each web process and D-Bus proxy
// under two bubblewrap processes) and ends them only when they answer: a web process spinning
// in a loop outlives the program by half a minute, and an immediate exit leaves every one of them
// behind. They also leave files in the runtime folder: a folder with the sandbox's info per web
// process (.flatpak/webkit-PID-N), and the proxies' sockets (webkitgtk/bus-proxy-*), none of
// which the engine removes. So every way out (the window closed, the exit button, SIGTERM and
// SIGINT, a run-time error, exit() from a library) comes through EndProcessesAndClean, which
// stops and kills every descendant of this process and removes what this run made: its own
// folders and sockets, and the shared folders above them only when this run created them and
// they are empty.
//
// Nothing here uses GTK, and of GLib only what is safe from any thread: the end may run on a
// signal-watching thread and after the main loop.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace vitrel {

// Before the engine starts a process, once XDG_RUNTIME_DIR is final: notes which shared folders
// exist already, and installs the SIGTERM/SIGINT handling and the exit() hook.
void PrepareProcessCleanup();

// A folder that goes with the program (removed recursively at the end).
void RemoveFolderAtEnd(const std::string& path);
void ForgetFolderAtEnd(const std::string& path);

// Runs `call` at the end, after the processes and folders (on whichever thread ends the program).
void RunAtEnd(void (*call)());

// Stops and kills every descendant process, then removes what the run left. Safe to call more
// than once and from any thread; the later calls do nothing.
void EndProcessesAndClean();

// Pieces of the above that read no system state, for tests.
namespace cleanup {

// True for the engine's sandbox info folder of process `pid`: "webkit-<pid>-<number>".
bool IsSandboxInfoFolderOf(std::string_view name, pid_t pid);

// The path bound by each socket of /proc/net/unix text whose inode is in `inodes` (named sockets
// only; abstract ones have no file).
std::vector<std::string> BoundSocketPaths(std::string_view procNetUnix,
                                          const std::vector<unsigned long>& inodes);

}  // namespace cleanup

}  // namespace vitrel
