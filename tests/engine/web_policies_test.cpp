// The engine-free pieces of the web policies: the error page's escaping, the attachment test
// of a Content-Disposition value, and the reading of /proc status text for the sandbox check.
#include <gtest/gtest.h>

#include <string>

#include "engine/web_policies.h"

namespace vitrel::policy {
namespace {

TEST(EscapeHtml, MarkupCharactersBecomeEntities) {
  // The ampersands of the entities must not be escaped again: `<` has to give `&lt;`, not
  // `&amp;lt;`.
  EXPECT_EQ(EscapeHtml("<script>alert('x') & \"y\"</script>"),
            "&lt;script&gt;alert(&#39;x&#39;) &amp; &quot;y&quot;&lt;/script&gt;");
  EXPECT_EQ(EscapeHtml("plain \xc3\xa9 text"), "plain \xc3\xa9 text");
  // The length is given because a plain literal would end at the NUL, which becomes U+FFFD. The
  // expected literal is split since `\xBDb` would be read as one longer hex escape.
  EXPECT_EQ(EscapeHtml(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
}

TEST(ErrorPageHtml, AnAddressFromThePageCannotAddMarkup) {
  // All three arguments carry markup, since none of them may reach the page raw. The searches
  // below also require that the page's own template has no script, image or bare `<b>` tag.
  const std::string html = ErrorPageHtml("Heading <b>", "Detail </p><script>x()</script>",
                                         "https://h/<img src=x onerror=alert(1)>");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("Heading &lt;b&gt;"), std::string::npos);
  EXPECT_NE(html.find("https://h/&lt;img"), std::string::npos);
}

TEST(ErrorPageHtml, AVeryLongAddressIsCutOnACharacterBoundary) {
  // The first two-byte character takes offsets 1999 and 2000. Keeping 2000 bytes would leave its
  // first byte alone, which is invalid UTF-8, so the cut has to step back to 1999.
  std::string address(1999, 'a');
  address += "\xc3\xa9\xc3\xa9";  // a two-byte character across the cut at 2000
  address += std::string(100000, 'b');
  const std::string html = ErrorPageHtml("h", "d", address);
  // The bound proves that the 100000 trailing bytes are gone, while leaving room for the template
  // around the address.
  EXPECT_LT(html.size(), 4000u);
  EXPECT_NE(html.find(std::string(1999, 'a') + "&hellip;"), std::string::npos);
  // With no address the label is left out too, not shown with nothing after it.
  EXPECT_EQ(ErrorPageHtml("h", "d", "").find("Address"), std::string::npos);
}

struct DispositionCase {
  const char* value;
  bool attachment;
};

class Disposition : public ::testing::TestWithParam<DispositionCase> {};

TEST_P(Disposition, OnlyTheAttachmentTypeAsksForASave) {
  EXPECT_EQ(IsAttachmentDisposition(GetParam().value), GetParam().attachment) << GetParam().value;
}

// The type is what stands before the first semicolon, without surrounding spaces and in any case.
// A prefix match would wrongly take "attachments", and a search of the whole value would take the
// inline file that is named "attachment".
INSTANTIATE_TEST_SUITE_P(Values, Disposition,
                         ::testing::Values(DispositionCase{"attachment", true},
                                           DispositionCase{"attachment; filename=\"a.txt\"", true},
                                           DispositionCase{"  ATTACHMENT;filename=a", true},
                                           DispositionCase{"Attachment ; filename=a", true},
                                           DispositionCase{"inline", false},
                                           DispositionCase{"inline; filename=attachment", false},
                                           DispositionCase{"attachments", false},
                                           DispositionCase{"", false},
                                           DispositionCase{"form-data; name=x", false}));

// NSpid lists one process id for each nested pid namespace, so two ids mean a depth of 2. Seccomp
// 2 is the kernel's filter mode. The kernel cuts the name to 15 characters, hence the missing end.
constexpr const char* kSandboxed =
    "Name:\tWebKitWebProces\nUmask:\t0022\nState:\tS (sleeping)\nPPid:\t4242\n"
    "NSpid:\t4250\t2\nNoNewPrivs:\t1\nSeccomp:\t2\nSeccomp_filters:\t1\n";
constexpr const char* kPlain =
    "Name:\tvitrel\nPPid:\t1\nNSpid:\t4200\nNoNewPrivs:\t0\nSeccomp:\t0\n";

TEST(ParseProcStatus, ReadsTheFieldsTheSandboxCheckUses) {
  const auto web = ParseProcStatus(kSandboxed);
  ASSERT_TRUE(web);
  EXPECT_EQ(web->name, "WebKitWebProces");
  EXPECT_EQ(web->ppid, 4242);
  EXPECT_EQ(web->pidNamespaceDepth, 2);
  // The text also has a Seccomp_filters line with the value 1, so a parser matching only the start
  // of the key could read the wrong number.
  EXPECT_EQ(web->seccomp, 2);
  EXPECT_TRUE(web->noNewPrivs);
  EXPECT_FALSE(ParseProcStatus("Umask:\t0022\n"));  // no name, no parent
}

TEST(LooksSandboxed, NeedsBothItsOwnProcessNamespaceAndAFilter) {
  // This is the process to compare with. Its single NSpid makes its depth 1, against 2 for the web
  // process.
  const auto self = *ParseProcStatus(kPlain);
  const auto web = *ParseProcStatus(kSandboxed);
  EXPECT_TRUE(LooksSandboxed(web, self));
  // Starting from a status that passes and changing one field shows that this field alone turns
  // the answer.
  auto noFilter = web;
  noFilter.seccomp = 0;
  EXPECT_FALSE(LooksSandboxed(noFilter, self));
  auto sameNamespace = web;
  sameNamespace.pidNamespaceDepth = self.pidNamespaceDepth;
  EXPECT_FALSE(LooksSandboxed(sameNamespace, self));
}


// The two answers are independent: a file address may be dropped but not loaded by a new window.
struct SchemeCase {
  const char* text;
  bool newWindow;  // may a new window load it in the view
  bool drop;       // may the engine be handed it as a drop
};

class Schemes : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(Schemes, OnlyPagesOfTheirOwnLoadAndOnlyLinksAndFilesDrop) {
  EXPECT_EQ(NewWindowMayLoad(GetParam().text), GetParam().newWindow) << GetParam().text;
  EXPECT_EQ(DroppedTextAllowed(GetParam().text), GetParam().drop) << GetParam().text;
}

// In a new window only http and https pass, in any case. A drop also admits file addresses and
// text with no scheme; `1http:x` is such text, because a scheme must start with a letter.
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
  // Lines starting with # are comments in a text/uri-list, so the script address in the first one
  // doesn't count.
  EXPECT_TRUE(DroppedTextAllowed("# a comment: javascript:x\r\nhttp://a/\r\nhttps://b/\r\n"));
  // One refused line refuses the whole drop, wherever it stands. The next check does the same with
  // a bare newline and no line end after the last address.
  EXPECT_FALSE(DroppedTextAllowed("http://a/\r\njavascript:alert(1)\r\n"));
  EXPECT_FALSE(DroppedTextAllowed("http://a/\njavascript:alert(1)"));
  // _NETSCAPE_URL: the address, then its title.
  EXPECT_TRUE(DroppedTextAllowed("http://a/\nA title"));
}

struct FileNameCase {
  const char* suggested;
  const char* uri;
  const char* name;
};

class FileNames : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(FileNames, TheNameTheUserKnowsTheDownloadBy) {
  EXPECT_EQ(DownloadFileName(GetParam().suggested, GetParam().uri), GetParam().name);
}

// A suggested name wins unless it is blank; then the last path segment of the address is used,
// without query or fragment. Percent escapes are decoded before the final cut at a slash:
// `a%20b%2Fc.zip` becomes `a b/c.zip` and then `c.zip`. A malformed escape such as `%zz` stays as
// it is, control characters are dropped, and a fixed phrase stands in when nothing is left.
INSTANTIATE_TEST_SUITE_P(
    Values, FileNames,
    ::testing::Values(FileNameCase{"notes.txt", "http://h/attachment", "notes.txt"},
                      FileNameCase{"../../etc/passwd", "http://h/x", "passwd"},
                      FileNameCase{"C:\\dir\\report.pdf", "http://h/x", "report.pdf"},
                      FileNameCase{"", "http://h/files/file.bin?x=1#top", "file.bin"},
                      FileNameCase{"", "http://h/a%20b%2Fc.zip", "c.zip"},
                      FileNameCase{"", "http://h/caf%C3%A9.txt", "caf\xC3\xA9.txt"},
                      FileNameCase{"  ", "http://h/bad%zzname", "bad%zzname"},
                      FileNameCase{"a\x01" "b\nc", "http://h/", "abc"},
                      FileNameCase{"", "http://h/", "the file"},
                      FileNameCase{"", "http://h", "the file"},
                      FileNameCase{"", "", "the file"}));

}  // namespace
}  // namespace vitrel::policy
