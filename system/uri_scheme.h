#pragma once
// The scheme of an address as every reader of it in the program takes it: a URL parser's,
// which skips the spaces and control characters before the address (the URL standard's leading
// C0 controls and spaces; what follows the scheme does not bear on it), then GLib's reading of
// RFC 3986's scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":".
//
// Header-only and without state: typed addresses (system) and the page policies of the engine
// module read schemes alike, and the module shares nothing else of this room.
#include <glib.h>

#include <string>
#include <string_view>

namespace vitrel {

// The scheme in lower case; empty when the text does not start with one.
inline std::string UriScheme(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
  // Only the scheme and its colon are looked at, so a text cut there reads the same.
  const std::size_t colon = text.find(':', start);
  if (colon == std::string_view::npos) return {};
  const std::string head(text.substr(start, colon + 1 - start));
  const char* scheme = g_uri_peek_scheme(head.c_str());
  return scheme != nullptr ? scheme : "";
}

}  // namespace vitrel
