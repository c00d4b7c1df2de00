// What a new window may load and what may be dropped.
#include <gtest/gtest.h>

#include <string>

#include "engine/new_windows_and_drops.h"

namespace vitrel::policy {
namespace {

// One text put to both rules, since the answers can differ: a file: address may be dropped but not
// loaded by a new window.
struct SchemeCase {
  const char* text;
  bool newWindow;  // may a new window load it in the view
  bool drop;       // may the engine be handed it as a drop
};

class Schemes : public ::testing::TestWithParam<SchemeCase> {};

// The text is printed with each failure, which also tells which of the two rules broke for it.
TEST_P(Schemes, OnlyPagesOfTheirOwnLoadAndOnlyLinksAndFilesDrop) {
  EXPECT_EQ(NewWindowMayLoad(GetParam().text), GetParam().newWindow) << GetParam().text;
  EXPECT_EQ(DroppedTextAllowed(GetParam().text), GetParam().drop) << GetParam().text;
}

// A new window loads http and https only, in either case of letters, so text without a scheme is
// refused there. A drop is judged the other way round: a text with no scheme passes, and one with
// a scheme passes only for http, https and file. "1http:x" has no scheme, as a scheme must begin
// with a letter.
INSTANTIATE_TEST_SUITE_P(
    Values, Schemes,
    ::testing::Values(SchemeCase{"http://127.0.0.1:8080/a", true, true},
                      SchemeCase{"HTTPS://example.test/", true, true},
                      SchemeCase{"file:///etc/hostname", false, true},
                      SchemeCase{"javascript:alert(document.domain)", false, false},
                      SchemeCase{"JavaScript:alert(1)", false, false},
                      // URL parsers skip leading spaces and control characters.
                      SchemeCase{" \t\x01javascript:alert(1)", false, false},
                      SchemeCase{"data:text/html,<script>x()</script>", false, false},
                      SchemeCase{"blob:http://127.0.0.1/0b7e", false, false},
                      SchemeCase{"about:blank", false, false},
                      SchemeCase{"about:srcdoc", false, false},
                      SchemeCase{"ftp://h/f", false, false},
                      SchemeCase{"webkit-pdfjs-viewer://x", false, false},
                      SchemeCase{"", false, true},
                      // Text that is no address with a scheme is plain text to drop.
                      SchemeCase{"just some words", false, true},
                      SchemeCase{"/relative/path", false, true},
                      SchemeCase{"1http:x", false, true}));

TEST(DroppedTextAllowed, EveryLineCountsButComments) {
  // The first line would be refused for its text if the leading # did not make it a comment. The
  // final line break leaves nothing after it that could be refused.
  EXPECT_TRUE(DroppedTextAllowed("# a comment: javascript:x\r\nhttp://a/\r\nhttps://b/\r\n"));
  // One bad line refuses the whole drop, even after a good one.
  EXPECT_FALSE(DroppedTextAllowed("http://a/\r\njavascript:alert(1)\r\n"));
  // A bare line feed separates lines just as CR LF does; otherwise the second address would pass
  // as part of the first.
  EXPECT_FALSE(DroppedTextAllowed("http://a/\njavascript:alert(1)"));
  // _NETSCAPE_URL: the address, then its title.
  EXPECT_TRUE(DroppedTextAllowed("http://a/\nA title"));
}

// An address that a redirect points to, and whether it may be followed.
struct RedirectCase {
  const char* target;
  bool allowed;
};

class Redirects : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(Redirects, OnlyToPagesOfTheWeb) {
  EXPECT_EQ(RedirectMayGoTo(GetParam().target), GetParam().allowed) << GetParam().target;
}

// The rule lists what is allowed, not what is forbidden: a made-up scheme such as vitrel-x is
// refused like the known ones. Redirects are stricter than drops, which accept file: addresses,
// and a leading space does not change the answer for one.
INSTANTIATE_TEST_SUITE_P(Values, Redirects,
                         ::testing::Values(RedirectCase{"http://localhost:8/x", true},
                                           RedirectCase{"HTTPS://h/", true},
                                           RedirectCase{"file:///etc/passwd", false},
                                           RedirectCase{" file:///etc/passwd", false},
                                           RedirectCase{"vitrel-x://thing", false},
                                           RedirectCase{"mailto:a@b", false},
                                           RedirectCase{"data:text/html,x", false},
                                           RedirectCase{"javascript:alert(1)", false},
                                           RedirectCase{"about:blank", false}));

}  // namespace
}  // namespace vitrel::policy
