// How the web view reads the text it is sent to.
#include "system/typed_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/errors.h"

namespace vitrel {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::optional<std::string> uri;  // nullopt: the call fails
};

class TypedAddressTest : public ::testing::TestWithParam<Case> {};

TEST_P(TypedAddressTest, ReadsTheTextAsATypedAddress) {
  const Case& c = GetParam();
  if (c.uri) {
    EXPECT_EQ(UriFromTypedAddress(c.text), *c.uri);
  } else {
    EXPECT_THROW(UriFromTypedAddress(c.text), PlatformError);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, TypedAddressTest,
    ::testing::Values(
        Case{"blank_page", "about:blank", "about:blank"},
        Case{"http_as_is", "http://127.0.0.1:8080/a?b=c#d", "http://127.0.0.1:8080/a?b=c#d"},
        Case{"scheme_in_capitals", "HTTPS://Example.ORG/", "HTTPS://Example.ORG/"},
        Case{"file", "file:///tmp/page.html", "file:///tmp/page.html"},
        Case{"data", "data:text/html,<p>hi</p>", "data:text/html,<p>hi</p>"},
        Case{"scheme_with_plus_dot_minus", "view-source+x.y:z", "view-source+x.y:z"},
        Case{"host_only_gets_http", "example.org", "http://example.org"},
        Case{"host_and_path_get_http", "example.org/a/b.html", "http://example.org/a/b.html"},
        Case{"ip_and_port_get_http", "127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        // A host name, a colon and a port, then a slash or the end, is a host and port.
        Case{"name_and_port", "localhost:8765", "http://localhost:8765"},
        Case{"name_port_and_path", "localhost:8765/x", "http://localhost:8765/x"},
        Case{"ip_and_port_without_path", "127.0.0.1:8080", "http://127.0.0.1:8080"},
        Case{"other_name_and_port", "myhost:3000", "http://myhost:3000"},
        Case{"dotted_name_hyphen_and_port", "my-host.example.org:80/", "http://my-host.example.org:80/"},
        Case{"highest_port", "myhost:65535", "http://myhost:65535"},
        // Everything else keeps the scheme rule.
        Case{"port_out_of_range_is_a_scheme", "myhost:65536", "myhost:65536"},
        Case{"port_then_query_is_a_scheme", "myhost:3000?q", "myhost:3000?q"},
        Case{"empty_port_is_a_scheme", "myhost:", "myhost:"},
        Case{"letters_after_colon_are_a_scheme", "myhost:abc", "myhost:abc"},
        Case{"known_scheme_with_digits", "tel:5551234", "tel:5551234"},
        Case{"known_scheme_any_case", "MailTo:12", "MailTo:12"},
        Case{"label_ending_in_hyphen_is_a_scheme", "my-:80", "my-:80"},
        Case{"text_is_not_trimmed", " example.org", "http:// example.org"},
        Case{"one_space", " ", "http:// "},
        Case{"digit_first_is_no_scheme_and_bad_port", "1abc:x", std::nullopt},
        Case{"bad_percent_escape", "http://%zz", std::nullopt},
        Case{"unclosed_ipv6_host", "[::1", std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vitrel
