#pragma once
// Who asks for a page dialog, as the engine knows it: the origin of the frame whose script
// asked, so that a frame of another site embedded in a page can not speak in that page's name.
//
// The engine hands the program a dialog without saying which frame asked. So every frame
// carries two scripts, put there before any of its own: one in the page's world around
// alert(), confirm() and prompt(), which raises an event on the frame's window just before
// and just after the call, and one in a world of the program's own, out of the page's reach,
// which tells the program the frame's origin, as that world reads it, when such an event comes
// (and when the frame is asked whether it may be left). A page can raise those events itself,
// but only in its own frames, which report their own origin; a frame that calls a dialog past
// the wrapper is not named at all, and the dialog then names the top page only when no frame
// of another origin is in it.
#include <webkit2/webkit2.h>

#include <optional>
#include <set>
#include <string>

#include "engine/page_scripts.h"

namespace vitrel {

// A frame as the program's own world in it reads itself.
struct AskingFrame {
  std::string origin;  // "http://host:port", or "null" for an opaque origin
  std::string host;    // the host (and port) of its address
  bool top = false;    // the page's top frame
};

namespace policy {

// The heading of a page dialog: "The page at HOST says:" for the top page or a frame of its
// origin, "An embedded page at HOST says:" for a frame of another. `asker` unknown: the top
// page's name only when `othersInPage` is false.
std::string DialogHeading(const std::optional<AskingFrame>& asker, const std::string& topOrigin,
                          bool othersInPage);

// Who asks, as the dialog's heading says it. `challengeHost` is "host" or "host:port";
// `pageOrigin` the origin ("scheme://host:port") of the page shown or being loaded.
std::string LoginHeading(const std::string& challengeHost, const std::string& challengeOrigin,
                         const std::string& pageOrigin, bool forProxy);

// "host" or "host:port" of an origin such as "http://127.0.0.1:8801"; empty for an opaque one.
std::string OriginHost(const std::string& origin);

}  // namespace policy

class DialogAskers {
 public:
  // The script message the program's world in each frame sends, in the world kWorld; the page
  // session hands it to message(), and each load event to loadChanged().
  static constexpr const char* kMessage = "vitrelAsker";
  static constexpr const char* kWorld = "vitrel-askers";

  // Puts the two scripts into every frame of `view`.
  DialogAskers(WebKitWebView* view, PageScripts& scripts);

  // The heading for the dialog the engine asks for now; called once for each dialog.
  std::string headingFor(WebKitScriptDialog* dialog);
  void message(JSCValue* value);
  void loadChanged(WebKitLoadEvent event);

 private:
  std::optional<AskingFrame> m_script;  // the frame calling a dialog now
  std::optional<AskingFrame> m_leave;   // the frame last asked whether it may be left
  std::string m_topOrigin;
  bool m_heardTop = false;          // the top frame told its origin since the page came in
  std::set<std::string> m_origins;  // of the frames in the page since it came in
};

}  // namespace vitrel
