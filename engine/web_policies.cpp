#include "engine/web_policies.h"

#include "engine/memory_watch.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

namespace vitrel {

namespace policy {

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;  // U+FFFD: a NUL would end the C string early
      default:
        out += c;
    }
  }
  return out;
}

std::string ErrorPageHtml(std::string_view heading, std::string_view detail,
                          std::string_view address) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
  html += EscapeHtml(heading);
  html +=
      "</title><style>"
      "body{font-family:sans-serif;background:#f4f4f4;color:#222;margin:2em}"
      "h1{font-size:1.4em;color:#a00000}"
      "code{word-break:break-all;background:#e8e8e8;padding:0 .2em}"
      "</style></head><body><h1>";
  html += EscapeHtml(heading);
  html += "</h1><p>";
  html += EscapeHtml(detail);
  html += "</p>";
  if (!address.empty()) {
    // A long address would make the page as long; the start says which one it was.
    constexpr std::size_t kShown = 2000;
    std::string_view shown = address.substr(0, kShown);
    // Cut on a character boundary (UTF-8 continuation bytes are 10xxxxxx).
    while (shown.size() < address.size() && !shown.empty() &&
           (static_cast<unsigned char>(address[shown.size()]) & 0xC0) == 0x80)
      shown.remove_suffix(1);
    html += "<p>Address: <code>";
    html += EscapeHtml(shown);
    if (shown.size() < address.size()) html += "&hellip;";
    html += "</code></p>";
  }
  html += "</body></html>";
  return html;
}

namespace {

// The scheme of an address as a URL parser reads it (leading spaces and control characters
// skipped), in lower case; empty when the text does not start with one.
std::string SchemeOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ':') return scheme;
    const bool letter = std::isalpha(c) != 0 && c < 0x80;
    const bool other = (std::isdigit(c) != 0 || c == '+' || c == '-' || c == '.') && c < 0x80;
    if (!letter && !(other && !scheme.empty())) return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return {};
}

}  // namespace

bool NewWindowMayLoad(std::string_view uri) {
  const std::string scheme = SchemeOf(uri);
  return scheme == "http" || scheme == "https";
}

bool DroppedTextAllowed(std::string_view text) {
  // A list of addresses (text/uri-list) has one a line, and lines that start with '#' are
  // comments; a URL parser also drops the line breaks inside plain text, so every line counts.
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.front() == '#') continue;
    const std::string scheme = SchemeOf(line);
    if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "file") return false;
  }
  return true;
}

std::string DownloadFileName(std::string_view suggested, std::string_view uri) {
  auto lastSegment = [](std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  };
  auto printable = [](std::string_view name) {
    std::string out;
    for (const char c : name)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    const auto first = out.find_first_not_of(' ');
    const auto last = out.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
  };
  std::string name = printable(lastSegment(suggested));
  if (!name.empty()) return name;
  std::string_view path = uri.substr(0, uri.find_first_of("?#"));
  const auto schemeEnd = path.find("://");
  if (schemeEnd != std::string_view::npos) {
    path.remove_prefix(schemeEnd + 3);
    const auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
  }
  std::string decoded;
  const std::string_view segment = lastSegment(path);
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const bool escaped = segment[i] == '%' && i + 2 < segment.size() &&
                         std::isxdigit(static_cast<unsigned char>(segment[i + 1])) != 0 &&
                         std::isxdigit(static_cast<unsigned char>(segment[i + 2])) != 0;
    if (escaped) {
      decoded += static_cast<char>(std::stoi(std::string(segment.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      decoded += segment[i];
    }
  }
  name = printable(lastSegment(decoded));
  return name.empty() ? std::string("the file") : name;
}

bool IsAttachmentDisposition(std::string_view value) {
  // The disposition type is the first token: "attachment; filename=x.bin".
  std::size_t begin = 0;
  while (begin < value.size() && (value[begin] == ' ' || value[begin] == '\t')) ++begin;
  std::size_t end = begin;
  while (end < value.size() && value[end] != ';' && value[end] != ' ' && value[end] != '\t') ++end;
  const std::string_view type = value.substr(begin, end - begin);
  constexpr std::string_view kAttachment = "attachment";
  if (type.size() != kAttachment.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(type[i])) != kAttachment[i]) return false;
  return true;
}

std::optional<ProcStatus> ParseProcStatus(std::string_view text) {
  ProcStatus s;
  bool haveName = false;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::string value(line.substr(colon + 1));
    const auto first = value.find_first_not_of(" \t");
    value.erase(0, first == std::string::npos ? value.size() : first);
    if (key == "Name") {
      s.name = value;
      haveName = true;
    } else if (key == "PPid") {
      s.ppid = std::strtol(value.c_str(), nullptr, 10);
    } else if (key == "NSpid") {
      std::istringstream in(value);
      long pid = 0;
      int n = 0;
      while (in >> pid) ++n;
      s.pidNamespaceDepth = n;
    } else if (key == "Seccomp") {
      s.seccomp = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    } else if (key == "NoNewPrivs") {
      s.noNewPrivs = std::strtol(value.c_str(), nullptr, 10) != 0;
    }
  }
  if (!haveName || s.ppid < 0) return std::nullopt;
  return s;
}

bool LooksSandboxed(const ProcStatus& webProcess, const ProcStatus& self) {
  return webProcess.pidNamespaceDepth > self.pidNamespaceDepth && webProcess.seccomp == 2;
}

namespace {

std::optional<ProcStatus> ReadProcStatus(const std::string& pidDir) {
  std::ifstream in(pidDir + "/status");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return ParseProcStatus(text.str());
}

}  // namespace

SandboxState CheckWebProcessSandbox() {
  const auto self = ReadProcStatus("/proc/self");
  if (!self) return SandboxState::NoWebProcess;
  std::map<long, ProcStatus> all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto s = ReadProcStatus(entry.path().string()))
      all.emplace(std::strtol(name.c_str(), nullptr, 10), std::move(*s));
  }
  const long me = static_cast<long>(::getpid());
  auto descendsFromMe = [&](long pid) {
    for (int hops = 0; hops < 64; ++hops) {
      const auto it = all.find(pid);
      if (it == all.end()) return false;
      pid = it->second.ppid;
      if (pid == me) return true;
      if (pid <= 1) return false;
    }
    return false;
  };
  // The kernel keeps the first 15 bytes of the program's name.
  constexpr std::string_view kWebProcess = "WebKitWebProces";
  SandboxState state = SandboxState::NoWebProcess;
  for (const auto& [pid, status] : all) {
    if (std::string_view(status.name).substr(0, kWebProcess.size()) != kWebProcess) continue;
    if (!descendsFromMe(pid)) continue;
    if (!LooksSandboxed(status, *self)) return SandboxState::NotSandboxed;
    state = SandboxState::Sandboxed;
  }
  return state;
}

}  // namespace policy

namespace {

constexpr const char* kContextConfigured = "vitrel-policies-context";
constexpr const char* kViewInstalled = "vitrel-policies-view";
constexpr const char* kDownloadRefused = "vitrel-download-refused";

// ---- loads started from a handler ---------------------------------------------------------
// The engine is in the middle of its own work when it asks (a new page, a dead process); the
// load starts once it is back in the main loop.

struct DeferredLoad {
  WebKitWebView* view;  // one reference
  std::string uri;
  std::string html;  // when set: shown as the page for `uri`
};

gboolean RunDeferredLoad(gpointer data) {
  auto* load = static_cast<DeferredLoad*>(data);
  if (load->html.empty())
    webkit_web_view_load_uri(load->view, load->uri.c_str());
  else
    webkit_web_view_load_alternate_html(load->view, load->html.c_str(),
                                        load->uri.empty() ? nullptr : load->uri.c_str(), nullptr);
  return G_SOURCE_REMOVE;
}

void FreeDeferredLoad(gpointer data) {
  auto* load = static_cast<DeferredLoad*>(data);
  g_object_unref(load->view);
  delete load;
}

void LoadLater(WebKitWebView* view, std::string uri, std::string html = {}) {
  auto* load =
      new DeferredLoad{WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(uri), std::move(html)};
  g_idle_add_full(G_PRIORITY_DEFAULT, RunDeferredLoad, load, FreeDeferredLoad);
}

// A new window's page goes to our one view only when it is a page of its own: a window that
// opens with nothing in it would blank the page, and any other scheme would run or show in the
// page that is there, whatever the origin of the frame that asked.
void LoadNewWindowPage(WebKitWebView* view, const char* uri) {
  if (uri != nullptr && policy::NewWindowMayLoad(uri)) LoadLater(view, uri);
}

// ---- downloads ----------------------------------------------------------------------------

constexpr const char* kDownloadRefusedHandler = "vitrel-download-refused-handler";

void TellDownloadRefused(WebKitWebView* view, const char* suggested, const char* uri) {
  if (view == nullptr) return;
  auto* handler = static_cast<std::function<void(const std::string&)>*>(
      g_object_get_data(G_OBJECT(view), kDownloadRefusedHandler));
  if (handler == nullptr || !*handler) return;
  (*handler)(policy::DownloadFileName(suggested ? suggested : "", uri ? uri : ""));
}

gboolean OnDecideDestination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;  // handled, and no destination was given
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kDownloadRefused) != nullptr) return;
  g_object_set_data(G_OBJECT(download), kDownloadRefused, GINT_TO_POINTER(1));
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  webkit_download_cancel(download);
  TellDownloadRefused(webkit_download_get_web_view(download), nullptr, uri);
}

bool ResponseIsDownload(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers =
      response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition != nullptr && policy::IsAttachmentDisposition(disposition);
}

void SettleFileDrop(WebKitWebView* view, const char* navigatedTo);

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request =
          action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
      if (request != nullptr) SettleFileDrop(view, webkit_uri_request_get_uri(request));
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (ResponseIsDownload(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        WebKitURIResponse* response =
            webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        const std::string suggested =
            response != nullptr && webkit_uri_response_get_suggested_filename(response) != nullptr
                ? webkit_uri_response_get_suggested_filename(response)
                : "";
        const std::string uri =
            response != nullptr && webkit_uri_response_get_uri(response) != nullptr
                ? webkit_uri_response_get_uri(response)
                : "";
        webkit_policy_decision_ignore(decision);
        TellDownloadRefused(view, suggested.c_str(), uri.c_str());
        return TRUE;
      }
      return FALSE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request =
          action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      LoadNewWindowPage(view, uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// ---- new windows, permissions, printing, credentials ----------------------------------------

GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request =
      action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  LoadNewWindowPage(view, uri);
  return nullptr;  // no second view, so no second window
}

gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean OnQueryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// The window is the skin's shape and size; a page can't have it.
gboolean OnEnterFullscreen(WebKitWebView*, gpointer) { return TRUE; }

// ---- drops --------------------------------------------------------------------------------
// The engine follows a link dropped on a page that does not take the drop itself, and runs a
// dropped javascript: address in the page that is there. What it is handed is checked first:
// data that names any other scheme than http:, https: or file: reaches it as no data at all.

bool DropDataAllowed(GtkSelectionData* data) {
  const GdkAtom target = gtk_selection_data_get_target(data);
  gchar* targetName = gdk_atom_name(target);
  const std::string name = targetName != nullptr ? targetName : "";
  g_free(targetName);
  if (name == "text/uri-list") {
    gchar** uris = gtk_selection_data_get_uris(data);
    bool allowed = true;
    for (gchar** u = uris; u != nullptr && *u != nullptr && allowed; ++u)
      allowed = policy::DroppedTextAllowed(*u);
    g_strfreev(uris);
    return allowed;
  }
  if (name == "text/html" || name.rfind("application/vnd.webkitgtk", 0) == 0) return true;
  // _NETSCAPE_URL ("address\ntitle"), the text targets, and whatever else may carry an address.
  const gint length = gtk_selection_data_get_length(data);
  const guchar* bytes = gtk_selection_data_get_data(data);
  if (bytes == nullptr || length <= 0) return true;
  guchar* text = gtk_selection_data_get_text(data);
  const std::string content =
      text != nullptr ? std::string(reinterpret_cast<const char*>(text))
                      : std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  g_free(text);
  return policy::DroppedTextAllowed(content);
}

// Local files dropped on a page that does not take them open as their file: address. The
// engine does that itself only some of the time (it decides in the web process, and a drop
// that comes before that process has caught up is lost), so when a file drop has neither
// become a navigation nor reached the page as a drop event shortly after, the program opens it.
constexpr const char* kFileDrop = "vitrel-file-drop";
constexpr const char* kDropWorld = "vitrel-drops";
constexpr const char* kDropHandler = "vitrelDropSeen";
constexpr guint kFileDropGraceMs = 400;

struct FileDrop {
  std::string offered;  // the first file of the drag's list of URIs, when all of it is files
  std::string dropped;  // the file of the drop being watched
  bool settled = true;  // the engine navigated to it, or the page took the drop
  guint timer = 0;
  ~FileDrop() {
    if (timer != 0) g_source_remove(timer);
  }
};

FileDrop& FileDropOf(WebKitWebView* view) {
  auto* drop = static_cast<FileDrop*>(g_object_get_data(G_OBJECT(view), kFileDrop));
  if (drop == nullptr) {
    drop = new FileDrop;
    g_object_set_data_full(G_OBJECT(view), kFileDrop, drop,
                           [](gpointer p) { delete static_cast<FileDrop*>(p); });
  }
  return *drop;
}

void NoteOfferedFiles(WebKitWebView* view, GtkSelectionData* data) {
  gchar* targetName = gdk_atom_name(gtk_selection_data_get_target(data));
  const bool uriList = targetName != nullptr && std::string_view(targetName) == "text/uri-list";
  g_free(targetName);
  if (!uriList) return;
  gchar** uris = gtk_selection_data_get_uris(data);
  std::string first;
  bool allFiles = uris != nullptr && uris[0] != nullptr;
  for (gchar** u = uris; u != nullptr && *u != nullptr && allFiles; ++u)
    allFiles = g_str_has_prefix(*u, "file:");
  if (allFiles) first = uris[0];
  g_strfreev(uris);
  FileDropOf(view).offered = first;
}

gboolean OpenUnsettledFileDrop(gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  FileDrop& drop = FileDropOf(view);
  drop.timer = 0;
  if (!drop.settled && !drop.dropped.empty()) webkit_web_view_load_uri(view, drop.dropped.c_str());
  drop.settled = true;
  return G_SOURCE_REMOVE;
}

gboolean OnDragDrop(GtkWidget* widget, GdkDragContext*, gint, gint, guint, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(widget);
  FileDrop& drop = FileDropOf(view);
  if (drop.offered.empty()) return FALSE;
  drop.dropped = drop.offered;
  drop.settled = false;
  if (drop.timer != 0) g_source_remove(drop.timer);
  drop.timer = g_timeout_add(kFileDropGraceMs, OpenUnsettledFileDrop, view);
  return FALSE;  // the view handles the drop as ever
}

void SettleFileDrop(WebKitWebView* view, const char* navigatedTo) {
  auto* drop = static_cast<FileDrop*>(g_object_get_data(G_OBJECT(view), kFileDrop));
  if (drop == nullptr || drop->settled) return;
  if (navigatedTo == nullptr || drop->dropped == navigatedTo) drop->settled = true;
}

void OnDropSeenByPage(WebKitUserContentManager*, JSCValue*, gpointer view) {
  SettleFileDrop(WEBKIT_WEB_VIEW(view), nullptr);
}

// Every frame tells the program when a drop event reaches it: the page has then taken the drop
// (the engine sends one only to a page that asked for drops), and the engine opens nothing.
// The script runs in a world of its own, out of the pages' reach.
void WatchDropsInPages(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (content == nullptr ||
      !webkit_user_content_manager_register_script_message_handler_in_world(content, kDropHandler,
                                                                            kDropWorld))
    return;
  g_signal_connect(content, "script-message-received::vitrelDropSeen",
                   G_CALLBACK(OnDropSeenByPage), view);
  const std::string source = std::string("addEventListener('drop', function() { "
                                         "webkit.messageHandlers.") +
                             kDropHandler + ".postMessage(0); }, true);";
  WebKitUserScript* script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kDropWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                        GtkSelectionData* data, guint info, guint time, gpointer) {
  if (data == nullptr) return;
  if (DropDataAllowed(data)) {
    NoteOfferedFiles(WEBKIT_WEB_VIEW(widget), data);
    return;
  }
  // The view's own handler gets the data as "none". The toolkit frees the bytes it passed in
  // itself afterwards, so they are left as they are and a copy is emptied instead.
  GtkSelectionData* none = gtk_selection_data_copy(data);
  gtk_selection_data_set(none, gtk_selection_data_get_data_type(data), 8, nullptr, -1);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (auto handler = GTK_WIDGET_GET_CLASS(widget)->drag_data_received)
    handler(widget, context, x, y, none, info, time);
  gtk_selection_data_free(none);
}

gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  // The engine's own dialog asks for the credentials; they must not go to a keyring.
  webkit_authentication_request_set_can_save_credentials(request, FALSE);
  return FALSE;
}

// Menu entries that would open a window or save a file do nothing here, so they are not offered.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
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
  return FALSE;  // show what is left
}

// ---- failures -----------------------------------------------------------------------------

std::string TlsProblems(GTlsCertificateFlags errors) {
  static const std::pair<GTlsCertificateFlags, const char*> kProblems[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "it is not signed by a known certificate authority"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "it was not issued for this site"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "it is not valid yet"},
      {G_TLS_CERTIFICATE_EXPIRED, "it has expired"},
      {G_TLS_CERTIFICATE_REVOKED, "it has been revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "it uses an algorithm that is not considered secure"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "it could not be checked"},
  };
  std::string out;
  for (const auto& [flag, text] : kProblems) {
    if ((errors & flag) == 0) continue;
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out.empty() ? std::string("it could not be checked") : out;
}

gboolean OnLoadFailedWithTlsErrors(WebKitWebView* view, gchar* failingUri, GTlsCertificate*,
                                   GTlsCertificateFlags errors, gpointer) {
  const std::string detail =
      "The site's certificate could not be verified: " + TlsProblems(errors) +
      ". The connection would not be private, so nothing from the site "
      "is shown.";
  const std::string html =
      policy::ErrorPageHtml("The page was not loaded", detail, failingUri ? failingUri : "");
  webkit_web_view_load_alternate_html(view, html.c_str(), failingUri, nullptr);
  return TRUE;
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failingUri, GError* error,
                      gpointer) {
  // A stopped load, a refused download, or a load handed to the engine's media player is no
  // failure to show: the page that was there stays.
  if (error == nullptr ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
    return TRUE;
  const std::string html =
      policy::ErrorPageHtml("The page could not be loaded", error->message ? error->message : "",
                            failingUri ? failingUri : "");
  webkit_web_view_load_alternate_html(view, html.c_str(), failingUri, nullptr);
  return TRUE;
}

void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A page that kills every new process at once would otherwise bring this page back in a loop.
  static std::chrono::steady_clock::time_point lastShown{};
  const auto now = std::chrono::steady_clock::now();
  if (lastShown != std::chrono::steady_clock::time_point{} &&
      now - lastShown < std::chrono::seconds(2))
    return;
  lastShown = now;
  const char* detail =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT || MemoryWatch::EndedForMemory(view)
          ? "The page used more memory than allowed, and the process that showed it was ended. "
            "Go or reload loads it again."
          : "The process that showed the page ended unexpectedly. Go or reload loads it again.";
  const char* uri = webkit_web_view_get_uri(view);
  const std::string address = uri != nullptr ? uri : "";
  LoadLater(view, address, policy::ErrorPageHtml("The page stopped working", detail, address));
}

// ---- the sandbox --------------------------------------------------------------------------

void OnLoadChangedCheckSandbox(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  static int looks = 0;
  if (event != WEBKIT_LOAD_COMMITTED || looks >= 5) return;
  const auto state = policy::CheckWebProcessSandbox();
  // A committed load has a web process; if none is seen, /proc hides it: try a few more loads.
  looks = state == policy::SandboxState::NoWebProcess ? looks + 1 : 5;
  if (state == policy::SandboxState::NotSandboxed)
    std::fputs(
        "vitrel: the web engine does not sandbox its web process on this machine (bubblewrap is "
        "missing or does not work here), so pages run without the sandbox\n",
        stderr);
}

void InstallContextPolicies(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kContextConfigured) != nullptr) return;
  g_object_set_data(G_OBJECT(context), kContextConfigured, GINT_TO_POINTER(1));
  if (!webkit_web_context_is_ephemeral(context))
    std::fputs("vitrel: the web context is not ephemeral; pages may leave data on disk\n", stderr);
  webkit_website_data_manager_set_tls_errors_policy(
      webkit_web_context_get_website_data_manager(context), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
  // The smallest caches that still keep whole pages for back and forward: a page restored
  // from that cache shows at once, without asking the server again or running its load script
  // again. Over 200 navigations the processes grew no more than with no page cache at all.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

}  // namespace

void ConfigureWebContext(WebKitWebContext* context) {
  // The engine reads this when it starts each web process; nothing here may run pages without
  // the sandbox.
  if (std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") != nullptr) {
    ::unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    std::fputs(
        "vitrel: ignoring WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS; web pages always run in the "
        "engine's sandbox\n",
        stderr);
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  InstallContextPolicies(context);
}

void SetDownloadRefusedHandler(WebKitWebView* view,
                               std::function<void(const std::string&)> handler) {
  g_object_set_data_full(G_OBJECT(view), kDownloadRefusedHandler,
                         new std::function<void(const std::string&)>(std::move(handler)),
                         [](gpointer p) { delete static_cast<std::function<void(const std::string&)>*>(p); });
}

void InstallWebPolicies(WebKitWebView* view) {
  if (g_object_get_data(G_OBJECT(view), kViewInstalled) != nullptr) return;
  g_object_set_data(G_OBJECT(view), kViewInstalled, GINT_TO_POINTER(1));
  InstallContextPolicies(webkit_web_view_get_context(view));

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Pages are painted on the CPU. With GL every new web process compiles its shaders afresh,
  // since the shader cache is off so that nothing is written to disk: that cost half a second
  // before the first page showed and again on every cross-site navigation, and kept the GL
  // state of each page in memory. The price is WebGL, which needs GL.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_fullscreen(settings, FALSE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(OnQueryPermissionState), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(OnPrint), nullptr);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), nullptr);
  // Before the view's own handler, which takes the data as it is.
  g_signal_connect(view, "drag-data-received", G_CALLBACK(OnDragDataReceived), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(OnDragDrop), nullptr);
  WatchDropsInPages(view);
  g_signal_connect(view, "authenticate", G_CALLBACK(OnAuthenticate), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors),
                   nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChangedCheckSandbox), nullptr);
}

}  // namespace vitrel
