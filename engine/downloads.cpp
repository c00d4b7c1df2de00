#include "engine/downloads.h"

#include <cctype>

#include "system/uri_scheme.h"

namespace vitrel {

namespace {

constexpr const char* kDownloadRefused = "vitrel-download-refused";

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

bool ResponseIsDownload(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers =
      response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition != nullptr && policy::IsAttachmentDisposition(disposition);
}

struct Refusal {
  DownloadRefused refused;
  gpointer data;
  bool told = false;
};

void TellOnce(WebKitDownload* download, const char* suggested) {
  auto* refusal = static_cast<Refusal*>(g_object_get_data(G_OBJECT(download), kDownloadRefused));
  if (refusal == nullptr || refusal->told) return;
  refusal->told = true;
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string uri = request != nullptr ? OrEmpty(webkit_uri_request_get_uri(request)) : "";
  refusal->refused(download, policy::DownloadFileName(OrEmpty(suggested), uri), refusal->data);
}

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
  TellOnce(download, suggested);
  webkit_download_cancel(download);
  return TRUE;  // handled, and no destination was given
}

void OnDownloadFailed(WebKitDownload* download, GError*, gpointer) { TellOnce(download, nullptr); }

}  // namespace

std::optional<std::string> RefuseDownloadResponse(WebKitResponsePolicyDecision* decision) {
  if (!ResponseIsDownload(decision)) return std::nullopt;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const std::string suggested =
      response != nullptr ? OrEmpty(webkit_uri_response_get_suggested_filename(response)) : "";
  const std::string uri = response != nullptr ? OrEmpty(webkit_uri_response_get_uri(response)) : "";
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return policy::DownloadFileName(suggested, uri);
}

void RefuseDownload(WebKitDownload* download, DownloadRefused refused, gpointer data) {
  if (g_object_get_data(G_OBJECT(download), kDownloadRefused) != nullptr) return;
  g_object_set_data_full(G_OBJECT(download), kDownloadRefused, new Refusal{refused, data},
                         [](gpointer p) { delete static_cast<Refusal*>(p); });
  // Nothing is written before a destination is given, and none is.
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), nullptr);
}

namespace policy {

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
  // The engine, given no name, takes one from the rest of such an address.
  const std::string scheme = UriScheme(uri);
  const bool nameless = scheme == "data" || scheme == "blob" || scheme == "javascript";
  std::string name = printable(lastSegment(suggested));
  if (nameless && !name.empty()) {
    const std::string_view rest = uri.substr(uri.find(':') + 1);
    const bool taken = rest.size() >= name.size() && rest.substr(rest.size() - name.size()) == name;
    if (taken) name.clear();
  }
  if (!name.empty()) return name;
  if (nameless) return "the file";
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

}  // namespace policy

}  // namespace vitrel
