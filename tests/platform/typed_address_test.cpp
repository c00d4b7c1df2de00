// How the web view reads the text it is sent to.
#include "platform/typed_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/errors.h"

namespace vitrel {
namespace {

// One row of the table. The name becomes part of the generated test's name, so it must be unique
// and hold only letters, digits and underscores.
struct Case {
  const char* name;
  std::string text;
  std::optional<std::string> uri;  // nullopt: the call fails
};

class TypedAddressTest : public ::testing::TestWithParam<Case> {};

TEST_P(TypedAddressTest, ReadsTheTextAsATypedAddress) {
  const Case& c = GetParam();
  // Tests whether a result is expected at all, not whether its text is empty.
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
        // A host name followed by a port reads as a scheme, as in any typed-address rule.
        Case{"name_colon_port_is_a_scheme", "localhost:8080", "localhost:8080"},
        Case{"text_is_not_trimmed", " example.org", "http:// example.org"},
        Case{"one_space", " ", "http:// "},
        Case{"digit_first_is_no_scheme_and_bad_port", "1abc:x", std::nullopt},
        Case{"bad_percent_escape", "http://%zz", std::nullopt},
        Case{"unclosed_ipv6_host", "[::1", std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vitrel
