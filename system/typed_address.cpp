#include "system/typed_address.h"

#include <glib.h>

#include <array>
#include <optional>
#include <string_view>

#include "common/errors.h"
#include "system/uri_scheme.h"

namespace vitrel {

namespace {

// Schemes whose addresses may look like "name:digits" ("tel:5551234"); these stay schemes.
bool isKnownScheme(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kKnown = {
      "about", "blob", "data", "file",   "ftp", "http", "https",
      "javascript", "mailto", "sms", "tel", "view-source", "ws", "wss"};
  for (std::string_view known : kKnown) {
    if (name.size() == known.size() &&
        g_ascii_strncasecmp(name.data(), known.data(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

// A DNS name: dot-separated labels of letters, digits and inner hyphens.
bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t labelStart = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      const std::string_view label = host.substr(labelStart, i - labelStart);
      if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
      }
      labelStart = i + 1;
    } else if (!g_ascii_isalnum(host[i]) && host[i] != '-') {
      return false;
    }
  }
  return true;
}

bool isPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (!g_ascii_isdigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

// "localhost:8765", "myhost:3000/x": a host and a port, which the scheme rule would otherwise
// read as the scheme "localhost". Addresses that start with a digit never look like a scheme,
// so they need no rule of their own.
bool isHostAndPort(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view host = std::string_view(text).substr(0, colon);
  const std::size_t end = text.find('/', colon + 1);
  const std::string_view port =
      std::string_view(text).substr(colon + 1, end == std::string::npos ? end : end - colon - 1);
  return isHostName(host) && !isKnownScheme(host) && isPort(port);
}

// Spaces, tabs and line breaks, which a paste often brings along at either end.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
  return text;
}

// "/tmp/page.html" and "~/notes.html" name local files, existing or not: a missing one is the
// engine's to report, as any file: address it can't open. The path is taken as it stands, so a
// "#" or "?" in it is part of the file's name, not a fragment or a query.
std::optional<std::string> fileUriFromPath(std::string_view text) {
  std::string path;
  if (text.starts_with('/')) {
    path = text;
  } else if (text.starts_with("~/")) {
    path = std::string(g_get_home_dir()) + std::string(text.substr(1));
  } else {
    return std::nullopt;
  }
  g_autofree char* canonical = g_canonicalize_filename(path.c_str(), nullptr);
  g_autofree char* onDisk = g_filename_from_utf8(canonical, -1, nullptr, nullptr, nullptr);
  if (onDisk == nullptr) return std::nullopt;
  g_autofree char* uri = g_filename_to_uri(onDisk, nullptr, nullptr);
  if (uri == nullptr) return std::nullopt;
  return std::string(uri);
}

}  // namespace

std::string UriFromTypedAddress(const std::string& typed) {
  const std::string text(trimmed(typed));
  // Nothing but white space names no page.
  if (text.empty()) throw PlatformError("Not an address: \"" + typed + "\"");
  std::string uri;
  if (auto file = fileUriFromPath(text)) {
    uri = *file;
  } else {
    uri = !UriScheme(text).empty() && !isHostAndPort(text) ? text : "http://" + text;
  }
  if (!g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    throw PlatformError("Not an address: " + typed);
  }
  return uri;
}

}  // namespace vitrel
