#include "platform/typed_address.h"

#include <glib.h>

#include "common/errors.h"

namespace vitrel {

namespace {

// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), followed by ':'.
bool startsWithScheme(const std::string& text) {
  if (text.empty() || !g_ascii_isalpha(text[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    // In "example.org/a:b" the slash comes before the colon, so there is no scheme.
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::string UriFromTypedAddress(const std::string& text) {
  std::string uri = startsWithScheme(text) ? text : "http://" + text;
  if (!g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    throw PlatformError("Not an address: " + text);
  }
  return uri;
}

}  // namespace vitrel
