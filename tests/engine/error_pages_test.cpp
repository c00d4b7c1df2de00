// The error pages: nothing from the page or its address adds markup.
#include <gtest/gtest.h>

#include <string>

#include "engine/error_pages.h"

namespace vitrel::policy {
namespace {

TEST(EscapeHtml, MarkupCharactersBecomeEntities) {
  EXPECT_EQ(EscapeHtml("<script>alert('x') & \"y\"</script>"),
            "&lt;script&gt;alert(&#39;x&#39;) &amp; &quot;y&quot;&lt;/script&gt;");
  EXPECT_EQ(EscapeHtml("plain \xc3\xa9 text"), "plain \xc3\xa9 text");
  // The length is passed because a plain C string would end at the zero byte. That byte becomes
  // U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(EscapeHtml(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
}

TEST(ErrorPageHtml, AnAddressFromThePageCannotAddMarkup) {
  const std::string html = ErrorPageHtml("Heading <b>", "Detail </p><script>x()</script>",
                                         "https://h/<img src=x onerror=alert(1)>");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // The escaped text must still be there, so a page that merely dropped its input would fail.
  EXPECT_NE(html.find("Heading &lt;b&gt;"), std::string::npos);
  EXPECT_NE(html.find("https://h/&lt;img"), std::string::npos);
}

TEST(ErrorPageHtml, AVeryLongAddressIsCutOnACharacterBoundary) {
  // The first two-byte character takes bytes 1999 and 2000, counted from zero. A cut after 2000
  // bytes would split it, so the text must end after the 1999 letters.
  std::string address(1999, 'a');
  address += "\xc3\xa9\xc3\xa9";  // a two-byte character across the cut at 2000
  address += std::string(100000, 'b');
  const std::string html = ErrorPageHtml("h", "d", address);
  EXPECT_LT(html.size(), 4000u);
  EXPECT_NE(html.find(std::string(1999, 'a') + "&hellip;"), std::string::npos);
  // With no address, its label is left out too.
  EXPECT_EQ(ErrorPageHtml("h", "d", "").find("Address"), std::string::npos);
}

}  // namespace
}  // namespace vitrel::policy
