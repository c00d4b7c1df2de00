// The engine-free pieces of the web policies: the error page's escaping, the attachment test
// of a Content-Disposition value, and the reading of /proc status text for the sandbox check.
#include <gtest/gtest.h>

#include <string>

#include "platform/web_policies.h"

namespace vitrel::policy {
namespace {

TEST(EscapeHtml, MarkupCharactersBecomeEntities) {
  EXPECT_EQ(EscapeHtml("<script>alert('x') & \"y\"</script>"),
            "&lt;script&gt;alert(&#39;x&#39;) &amp; &quot;y&quot;&lt;/script&gt;");
  // Bytes above 0x7F pass through unchanged, so the two-byte UTF-8 character stays whole.
  EXPECT_EQ(EscapeHtml("plain \xc3\xa9 text"), "plain \xc3\xa9 text");
  // The explicit length 3 keeps the zero byte, at which a plain C string would end. It comes out
  // as U+FFFD. The expected literal is split because "b" is a hex digit and would otherwise be
  // read as part of the \xBD escape.
  EXPECT_EQ(EscapeHtml(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
}

TEST(ErrorPageHtml, AnAddressFromThePageCannotAddMarkup) {
  // Each of the three arguments carries its own tag, so leaving any one of them unescaped fails a
  // check below.
  const std::string html = ErrorPageHtml("Heading <b>", "Detail </p><script>x()</script>",
                                         "https://h/<img src=x onerror=alert(1)>");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("Heading &lt;b&gt;"), std::string::npos);
  EXPECT_NE(html.find("https://h/&lt;img"), std::string::npos);
}

TEST(ErrorPageHtml, AVeryLongAddressIsCutOnACharacterBoundary) {
  std::string address(1999, 'a');
  // The first two-byte character takes offsets 1999 and 2000, so a cut at exactly 2000 bytes would
  // keep only half of it. The cut has to fall back to 1999.
  address += "\xc3\xa9\xc3\xa9";  // a two-byte character across the cut at 2000
  address += std::string(100000, 'b');
  const std::string html = ErrorPageHtml("h", "d", address);
  // The bound covers the whole page, markup included, against an address of 102003 bytes.
  EXPECT_LT(html.size(), 4000u);
  EXPECT_NE(html.find(std::string(1999, 'a') + "&hellip;"), std::string::npos);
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

// The false cases rule out simpler matching: "attachments" defeats a prefix test, and "inline;
// filename=attachment" defeats a search of the whole value.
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

// NSpid lists the process's id in each nested process namespace, outermost first, so 4250 and 2
// give a depth of 2. The kernel cuts the name to 15 characters.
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
  EXPECT_EQ(web->seccomp, 2);
  EXPECT_TRUE(web->noNewPrivs);
  EXPECT_FALSE(ParseProcStatus("Umask:\t0022\n"));  // no name, no parent
}

TEST(LooksSandboxed, NeedsBothItsOwnProcessNamespaceAndAFilter) {
  const auto self = *ParseProcStatus(kPlain);
  const auto web = *ParseProcStatus(kSandboxed);
  EXPECT_TRUE(LooksSandboxed(web, self));
  // Each copy spoils one field only, so a refusal can come from nothing else.
  auto noFilter = web;
  noFilter.seccomp = 0;
  EXPECT_FALSE(LooksSandboxed(noFilter, self));
  auto sameNamespace = web;
  // This lowers the depth from 2 to 1, level with the program's own, while the filter stays on.
  sameNamespace.pidNamespaceDepth = self.pidNamespaceDepth;
  EXPECT_FALSE(LooksSandboxed(sameNamespace, self));
}

}  // namespace
}  // namespace vitrel::policy
