#pragma once
// How the web view reads the text it is sent to: as an address a user typed.
#include <string>

namespace vitrel {

// White space at either end does not count. A local path, "/..." or "~/..." (~ being HOME), is
// its file: address, whether the file exists or not. Otherwise the text itself when it starts
// with a scheme ("about:", "http:", "file:", "data:" ...),
// otherwise "http://" followed by the text, as the classic browser control does. A host name, a
// colon and a port, then a slash or the end ("localhost:8765/x"), is a host and port, not a
// scheme, as in every browser. Throws PlatformError when the result is no valid URI.
std::string UriFromTypedAddress(const std::string& text);

}  // namespace vitrel
