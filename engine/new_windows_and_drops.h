#pragma once
// Nothing from outside the page shown now runs in it, and no page opens a second window:
//
//   new windows   target="_blank" and window.open load in the same view: one window only, and
//                 only http: and https: addresses; any other scheme would run or show in the
//                 page that is there now, whose origin may not be the asker's. The context
//                 menu offers no entry that would open a window or save a file.
//   drops         a dropped link is followed only if it is http:, https: or file:; data that
//                 names any other scheme reaches the engine as no data at all. A dropped local
//                 file that the page does not take opens as its file: address.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/page_scripts.h"

namespace vitrel {

// Where a new window the page asks for (a navigation action or "create") goes instead: the
// address to load in our one view, or nullopt for none.
std::optional<std::string> NewWindowPage(WebKitNavigationAction* action);

// Removes the menu entries that would open a window or save a file: they would do nothing here.
void PruneContextMenu(WebKitContextMenu* menu);

// The drops on one view: what may reach the engine, and the local files that the engine does
// not open itself.
class Drops {
 public:
  // The script message each frame sends when a drop event reaches it (script-message-received::
  // followed by this name).
  static constexpr const char* kPageTookDrop = "vitrelDropSeen";

  Drops(WebKitWebView* view, PageScripts& scripts);
  ~Drops();
  Drops(const Drops&) = delete;
  Drops& operator=(const Drops&) = delete;

  // Before the view's own handler: empties data that may not reach the engine, and returns true
  // when it has handed the emptied copy to the view itself (the emission is then stopped).
  bool filterReceived(GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info,
                      guint time);
  void dropped();
  // The engine navigated to `uri`.
  void navigated(const char* uri);
  // A frame of the page received a drop event.
  void pageTookDrop();

 private:
  static gboolean onGraceOver(gpointer self);

  WebKitWebView* m_view;
  std::string m_offered;  // the first file of the drag's list of URIs, when all of it is files
  std::string m_dropped;  // the file of the drop being watched
  bool m_settled = true;  // the engine navigated to it, or the page took the drop
  guint m_timer = 0;
};

namespace policy {

// What a new window may load in our one view: a page of its own (http:, https:), never an
// address that runs or shows in the document already there (javascript:, data:, blob:, file:,
// about:...).
bool NewWindowMayLoad(std::string_view uri);

// Where a server's redirect may send a load: http: and https: only. One elsewhere (a custom
// scheme, mailto:, ...) is refused, and the main frame's load ends in an error page naming it
// (page_session.h). A redirect to file: never gets that far: the engine ends the web process
// that asks for it before any policy is asked.
bool RedirectMayGoTo(std::string_view uri);

// Dropped text or links that the engine may follow: http:, https: and file: addresses. Any
// other text that reads as an address with a scheme is refused; plain text passes.
bool DroppedTextAllowed(std::string_view text);

}  // namespace policy

}  // namespace vitrel
