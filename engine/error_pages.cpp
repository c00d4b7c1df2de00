#include "engine/error_pages.h"

#include <webkit2/webkit2.h>

#include "system/uri_scheme.h"

namespace vitrel::policy {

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

std::optional<std::string> LoadFailedPageHtml(const GError* error, std::string_view address) {
  if (error == nullptr ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
    return std::nullopt;
  return ErrorPageHtml("The page could not be loaded", error->message ? error->message : "",
                       address);
}

std::string EndedPageHtml(PageEnd why, std::string_view address) {
  const char* detail =
      why == PageEnd::MemoryLimit
          ? "The page used more memory than allowed, and the process that showed it was ended. "
            "Go or reload loads it again."
          : "The process that showed the page ended unexpectedly. Go or reload loads it again.";
  return ErrorPageHtml("The page stopped working", detail, address);
}

std::string StoppedPageHtml(std::string_view address) {
  return ErrorPageHtml(
      "The page stopped responding",
      "Its script kept the page busy and it did not answer, so it was stopped. Go or reload "
      "loads it again.",
      address);
}

std::string RefusedRedirectPageHtml(std::string_view target) {
  return ErrorPageHtml("The page was not loaded",
                       "The site sent the browser on to an address it does not open (" +
                           UriScheme(target) + ":), so nothing was loaded.",
                       target);
}

bool EndedPageRate::allow(std::chrono::steady_clock::time_point now) {
  if (m_lastShown && now - *m_lastShown < kPeriod) return false;
  m_lastShown = now;
  return true;
}

}  // namespace vitrel::policy
