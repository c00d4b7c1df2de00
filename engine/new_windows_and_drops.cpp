#include "engine/new_windows_and_drops.h"

#include <utility>
#include <vector>

#include "system/uri_scheme.h"

namespace vitrel {

namespace policy {

bool NewWindowMayLoad(std::string_view uri) {
  const std::string scheme = UriScheme(uri);
  return scheme == "http" || scheme == "https";
}

bool RedirectMayGoTo(std::string_view uri) { return NewWindowMayLoad(uri); }

bool DroppedTextAllowed(std::string_view text) {
  // A list of addresses (text/uri-list) has one a line, and lines that start with '#' are
  // comments; a URL parser also drops the line breaks inside plain text, so every line counts.
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.front() == '#') continue;
    const std::string scheme = UriScheme(line);
    if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "file") return false;
  }
  return true;
}

}  // namespace policy

// ---- new windows --------------------------------------------------------------------------

std::optional<std::string> NewWindowPage(WebKitNavigationAction* action) {
  WebKitURIRequest* request =
      action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  // A window that opens with nothing in it would blank the page.
  if (uri == nullptr || !policy::NewWindowMayLoad(uri)) return std::nullopt;
  return std::string(uri);
}

void PruneContextMenu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> drop;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        drop.push_back(item);
        break;
      default:
        break;
    }
  }
  for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
}

// ---- drops --------------------------------------------------------------------------------
// The engine follows a link dropped on a page that does not take the drop itself, and runs a
// dropped javascript: address in the page that is there. What it is handed is checked first.
//
// Local files dropped on a page that does not take them open as their file: address. The
// engine does that itself only some of the time (it decides in the web process, and a drop
// that comes before that process has caught up is lost), so when a file drop has neither
// become a navigation nor reached the page as a drop event shortly after, the program opens it.

namespace {

constexpr const char* kDropWorld = "vitrel-drops";
constexpr guint kFileDropGraceMs = 400;

std::string TargetName(GtkSelectionData* data) {
  g_autofree gchar* name = gdk_atom_name(gtk_selection_data_get_target(data));
  return name != nullptr ? name : "";
}

bool DropDataAllowed(GtkSelectionData* data) {
  const std::string name = TargetName(data);
  if (name == "text/uri-list") {
    g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
    bool allowed = true;
    for (gchar** u = uris; u != nullptr && *u != nullptr && allowed; ++u)
      allowed = policy::DroppedTextAllowed(*u);
    return allowed;
  }
  if (name == "text/html" || name.rfind("application/vnd.webkitgtk", 0) == 0) return true;
  // _NETSCAPE_URL ("address\ntitle"), the text targets, and whatever else may carry an address.
  const gint length = gtk_selection_data_get_length(data);
  const guchar* bytes = gtk_selection_data_get_data(data);
  if (bytes == nullptr || length <= 0) return true;
  g_autofree guchar* text = gtk_selection_data_get_text(data);
  const std::string content = text != nullptr ? std::string(reinterpret_cast<const char*>(text))
                                              : std::string(reinterpret_cast<const char*>(bytes),
                                                            static_cast<std::size_t>(length));
  return policy::DroppedTextAllowed(content);
}

// The first file of a list of URIs that holds nothing but files, empty for any other list;
// nullopt for data of another kind, which says nothing of the files offered.
std::optional<std::string> OfferedFile(GtkSelectionData* data) {
  if (TargetName(data) != "text/uri-list") return std::nullopt;
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  bool allFiles = uris != nullptr && uris[0] != nullptr;
  for (gchar** u = uris; u != nullptr && *u != nullptr && allFiles; ++u)
    allFiles = g_str_has_prefix(*u, "file:");
  return allFiles ? std::string(uris[0]) : std::string();
}

}  // namespace

Drops::Drops(WebKitWebView* view, PageScripts& scripts) : m_view(view) {
  // Every frame tells the program when a drop event reaches it: the page has then taken the
  // drop (the engine sends one only to a page that asked for drops), and the engine opens
  // nothing. The script runs in a world of its own, out of the pages' reach.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (content == nullptr || !webkit_user_content_manager_register_script_message_handler_in_world(
                                content, kPageTookDrop, kDropWorld))
    return;
  scripts.add(std::string("addEventListener('drop', function() { webkit.messageHandlers.") +
                  kPageTookDrop + ".postMessage(0); }, true);",
              kDropWorld);
}

Drops::~Drops() {
  if (m_timer != 0) g_source_remove(m_timer);
}

bool Drops::filterReceived(GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                           guint info, guint time) {
  if (data == nullptr) return false;
  if (DropDataAllowed(data)) {
    if (auto file = OfferedFile(data)) m_offered = std::move(*file);
    return false;
  }
  // The view's own handler gets the data as "none". The toolkit frees the bytes it passed in
  // itself afterwards, so they are left as they are and a copy is emptied instead.
  GtkWidget* widget = GTK_WIDGET(m_view);
  GtkSelectionData* none = gtk_selection_data_copy(data);
  gtk_selection_data_set(none, gtk_selection_data_get_data_type(data), 8, nullptr, -1);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (auto handler = GTK_WIDGET_GET_CLASS(widget)->drag_data_received)
    handler(widget, context, x, y, none, info, time);
  gtk_selection_data_free(none);
  return true;
}

void Drops::dropped() {
  if (m_offered.empty()) return;
  m_dropped = m_offered;
  m_settled = false;
  if (m_timer != 0) g_source_remove(m_timer);
  m_timer = g_timeout_add(kFileDropGraceMs, onGraceOver, this);
}

void Drops::navigated(const char* uri) {
  if (m_settled) return;
  if (uri == nullptr || m_dropped == uri) m_settled = true;
}

void Drops::pageTookDrop() { m_settled = true; }

gboolean Drops::onGraceOver(gpointer data) {
  auto& self = *static_cast<Drops*>(data);
  self.m_timer = 0;
  if (!self.m_settled && !self.m_dropped.empty())
    webkit_web_view_load_uri(self.m_view, self.m_dropped.c_str());
  self.m_settled = true;
  return G_SOURCE_REMOVE;
}

}  // namespace vitrel
