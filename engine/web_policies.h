#pragma once
// What the web view is allowed to do beyond showing pages, decided once for the program:
//
//   downloads        refused: a response the view can't show, or one sent as an attachment, is
//                    not loaded, and every download the engine starts is cancelled before it has
//                    a destination. The page that was showing stays.
//   permissions      every request (location, camera, microphone, notifications, clipboard
//                    reads, pointer lock, ...) is denied without asking; queries answer "denied"
//   new windows      target="_blank" and window.open load in the same view: one window only,
//                    and only http: and https: addresses; any other scheme would run or show in
//                    the page that is there now, whose origin may not be the asker's
//   the window       fullscreen is refused; a page's move, resize and close do nothing
//   drops            a dropped link is followed only if it is http:, https: or file:
//   printing         refused (it would open a dialog window and could write a file)
//   TLS              a certificate that does not verify fails the load (the engine's failing
//                    policy), and the view shows a page that says so
//   load failures    shown as an error page; the address in it is escaped
//   engine crashes   when the web process ends (crash, memory limit, killed), the view shows a
//                    page that says so; the next load starts a new process
//   the sandbox      always asked for; if the engine runs pages without it on this machine, the
//                    program says so on standard error
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vitrel {

// Before the context's first view is made (the sandbox can't be switched on after the first web
// process has started): sandbox on, TLS failing policy, downloads refused.
void ConfigureWebContext(WebKitWebContext* context);

// Once, right after the view is made.
void InstallWebPolicies(WebKitWebView* view);

// Called with the name of the file whenever a download is refused, on the GUI thread. The
// handler stays with the view.
void SetDownloadRefusedHandler(WebKitWebView* view, std::function<void(const std::string&)> handler);

// Pieces of the above that need no engine, for tests.
namespace policy {

// Text for HTML element content and attribute values.
std::string EscapeHtml(std::string_view text);

// The page shown in place of one that could not be shown. Every argument is plain text.
std::string ErrorPageHtml(std::string_view heading, std::string_view detail,
                          std::string_view address);

// What a new window may load in our one view: a page of its own (http:, https:), never an
// address that runs or shows in the document already there (javascript:, data:, blob:, file:,
// about:...).
bool NewWindowMayLoad(std::string_view uri);

// Dropped text or links that the engine may follow: http:, https: and file: addresses. Any
// other text that reads as an address with a scheme is refused; plain text passes.
bool DroppedTextAllowed(std::string_view text);

// The name the user knows a refused download by: the suggested file name when there is one,
// else the last segment of the address's path, else "the file". Never empty, no folders.
std::string DownloadFileName(std::string_view suggested, std::string_view uri);

// True when a Content-Disposition header value asks for the body to be saved, not shown.
bool IsAttachmentDisposition(std::string_view contentDisposition);

// What /proc/<pid>/status tells about a process.
struct ProcStatus {
  std::string name;
  long ppid = -1;
  int pidNamespaceDepth = 0;  // entries on the NSpid line
  int seccomp = -1;           // 0 none, 1 strict, 2 filter
  bool noNewPrivs = false;
};
std::optional<ProcStatus> ParseProcStatus(std::string_view text);

// A web process runs in the engine's sandbox when it has a process namespace below its
// parent's and a system call filter.
bool LooksSandboxed(const ProcStatus& webProcess, const ProcStatus& self);

enum class SandboxState { NoWebProcess, Sandboxed, NotSandboxed };
// Looks for this process's web processes under /proc.
SandboxState CheckWebProcessSandbox();

}  // namespace policy

}  // namespace vitrel
