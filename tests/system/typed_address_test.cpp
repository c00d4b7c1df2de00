// How the web view reads the text it is sent to.
#include "system/typed_address.h"

#include <glib.h>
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

// HOME is fixed for the table, so "~/" rows read the same on every machine; GLib reads it
// once, at its first use in the process.
class TypedAddressTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    g_setenv("HOME", "/home/reader", TRUE);
    ASSERT_STREQ(g_get_home_dir(), "/home/reader") << "HOME was read before the table set it";
  }
};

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
        // White space at either end does not count; inside it stays the engine's to read.
        Case{"leading_spaces", "   example.org", "http://example.org"},
        Case{"trailing_space", "example.org ", "http://example.org"},
        Case{"tab_and_line_break_around", "\t127.0.0.1:8080/x\n", "http://127.0.0.1:8080/x"},
        Case{"spaces_around_a_scheme", "  about:blank  ", "about:blank"},
        Case{"inner_space_kept", "example.org/a b", "http://example.org/a b"},
        Case{"one_space_is_no_address", " ", std::nullopt},
        Case{"white_space_only_is_no_address", " \t\n ", std::nullopt},
        // A local path, existing or not, is its file: address, escaped as a file name.
        Case{"absolute_path", "/tmp/page.html", "file:///tmp/page.html"},
        Case{"missing_file", "/no/such/page.html", "file:///no/such/page.html"},
        Case{"path_with_space_and_hash", "/tmp/a b#c?.html", "file:///tmp/a%20b%23c%3F.html"},
        Case{"path_in_utf8", "/tmp/\xC3\xA9t\xC3\xA9.html", "file:///tmp/%C3%A9t%C3%A9.html"},
        Case{"path_dots_resolved", "/tmp/x/../page.html", "file:///tmp/page.html"},
        Case{"root", "/", "file:///"},
        Case{"spaces_around_a_path", "  /tmp/page.html ", "file:///tmp/page.html"},
        Case{"home_path", "~/notes.html", "file:///home/reader/notes.html"},
        Case{"home_itself", "~/", "file:///home/reader"},
        // Only "~/" is HOME: "~name" and a relative path keep the address rule.
        Case{"tilde_without_slash", "~reader", "http://~reader"},
        Case{"relative_path_is_a_host", "tmp/page.html", "http://tmp/page.html"},
        Case{"digit_first_is_no_scheme_and_bad_port", "1abc:x", std::nullopt},
        Case{"bad_percent_escape", "http://%zz", std::nullopt},
        Case{"unclosed_ipv6_host", "[::1", std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vitrel
