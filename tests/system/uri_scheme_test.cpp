// The one reading of an address's scheme, which typed addresses and the page policies share.
#include "system/uri_scheme.h"

#include <gtest/gtest.h>

#include <string>

#include "system/typed_address.h"

namespace vitrel {
namespace {

TEST(UriScheme, AsAUrlParserReadsIt) {
  const struct {
    std::string text;
    const char* scheme;
  } cases[] = {
      {.text = "http://127.0.0.1:8080/a", .scheme = "http"},
      {.text = "HTTPS://example.test/", .scheme = "https"},
      {.text = "view-source+x.y:z", .scheme = "view-source+x.y"},
      {.text = "about:", .scheme = "about"},
      // Spaces and control characters before the address are skipped, as URL parsers do.
      {.text = " \t\x01javascript:alert(1)", .scheme = "javascript"},
      {.text = "\r\nfile:///etc/hostname", .scheme = "file"},
      {.text = "no scheme here", .scheme = ""},
      {.text = "1http:x", .scheme = ""},
      {.text = ":x", .scheme = ""},
      {.text = "ht tp:x", .scheme = ""},
      {.text = "h\xc3\xa9:x", .scheme = ""},
      {.text = std::string("ja\0va:x", 7), .scheme = ""},
      {.text = "", .scheme = ""},
      {.text = "   ", .scheme = ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UriScheme(c.text), c.scheme) << c.text;
}

TEST(UriScheme, TypedAddressesReadSpacesBeforeASchemeAsThePagePoliciesDo) {
  // The scheme is seen after the spaces, which a typed address drops: the same address (not
  // "http:// http://127.0.0.1/", a host named " http").
  EXPECT_EQ(UriScheme(" http://127.0.0.1/"), "http");
  EXPECT_EQ(UriFromTypedAddress(" http://127.0.0.1/"), "http://127.0.0.1/");
  EXPECT_EQ(UriFromTypedAddress("\t javascript:void(0)"), "javascript:void(0)");
}

}  // namespace
}  // namespace vitrel
