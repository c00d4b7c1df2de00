// Who a dialog's heading names: the top page, an embedded page of another origin, or no one
// when the asker is not known; and who asks for a login.
#include "engine/dialog_askers.h"

#include <gtest/gtest.h>

namespace vitrel::policy {
namespace {

// Each row is one call to DialogHeading: asker, topOrigin and othersInPage go in, and heading is
// the exact text that must come back. An empty asker means the asking frame is not known. The name
// ends up in the test's own name, so it must be unique and hold only letters and digits.
struct HeadingCase {
  const char* name;
  std::optional<AskingFrame> asker;
  const char* topOrigin;
  bool othersInPage;
  const char* heading;
};

const HeadingCase kHeadings[] = {
    {.name = "TopFrame",
     .asker = AskingFrame{"http://127.0.0.1:8801", "127.0.0.1:8801", true},
     .topOrigin = "http://127.0.0.1:8801",
     .othersInPage = true,
     .heading = "The page at 127.0.0.1:8801 says:"},
    {.name = "FrameOfTheTopsOrigin",
     .asker = AskingFrame{"http://127.0.0.1:8801", "127.0.0.1:8801", false},
     .topOrigin = "http://127.0.0.1:8801",
     .othersInPage = false,
     .heading = "The page at 127.0.0.1:8801 says:"},
    {.name = "FrameOfAnotherSite",
     .asker = AskingFrame{"http://localhost:8802", "localhost:8802", false},
     .topOrigin = "http://127.0.0.1:8801",
     .othersInPage = true,
     .heading = "An embedded page at localhost:8802 says:"},
    {.name = "AnotherPortIsAnotherOrigin",
     .asker = AskingFrame{"http://127.0.0.1:8802", "127.0.0.1:8802", false},
     .topOrigin = "http://127.0.0.1:8801",
     .othersInPage = true,
     .heading = "An embedded page at 127.0.0.1:8802 says:"},
    {.name = "OpaqueFrameNamedByItsAddress",
     .asker = AskingFrame{"null", "ads.test", false},
     .topOrigin = "http://127.0.0.1:8801",
     .othersInPage = true,
     .heading = "An embedded page at ads.test says:"},
    {.name = "OpaqueFrameWithoutAHost",
     .asker = AskingFrame{"null", "", false},
     .topOrigin = "null",
     .othersInPage = true,
     .heading = "An embedded page says:"},
    {.name = "UnknownInAPageOfOneOrigin",
     .asker = std::nullopt,
     .topOrigin = "http://127.0.0.1:8801",
     .othersInPage = false,
     .heading = "The page at 127.0.0.1:8801 says:"},
    {.name = "UnknownWithOtherOriginsInThePage",
     .asker = std::nullopt,
     .topOrigin = "http://127.0.0.1:8801",
     .othersInPage = true,
     .heading = "An embedded page says:"},
};

class Headings : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(Headings, NameTheFrameThatAsks) {
  const auto& c = GetParam();
  EXPECT_EQ(DialogHeading(c.asker, c.topOrigin, c.othersInPage), c.heading);
}

// The generator replaces the default numbering, so a failure reads
// Values/Headings.NameTheFrameThatAsks/TopFrame and points at its row.
INSTANTIATE_TEST_SUITE_P(Values, Headings, ::testing::ValuesIn(kHeadings),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vitrel::policy

namespace vitrel::policy {
namespace {

TEST(LoginHeading, NamesTheSiteTheFrameOrTheProxy) {
  EXPECT_EQ(LoginHeading("127.0.0.1:8801", "http://127.0.0.1:8801", "http://127.0.0.1:8801", false),
            "The site at 127.0.0.1:8801 asks you to sign in");
  // Only the host name differs from the top origin here, and that is enough to make the asker an
  // embedded page.
  EXPECT_EQ(LoginHeading("localhost:8801", "http://localhost:8801", "http://127.0.0.1:8801", false),
            "An embedded page at localhost:8801 asks you to sign in");
  // Before any page is known, no one is taken for the site shown.
  EXPECT_EQ(LoginHeading("h", "http://h", "", false), "An embedded page at h asks you to sign in");
  // The proxy flag goes before the comparison of origins: these two differ, which would otherwise
  // give the embedded page's heading.
  EXPECT_EQ(LoginHeading("proxy.test:3128", "http://proxy.test:3128", "http://a", true),
            "The proxy at proxy.test:3128 asks you to sign in");
}

}  // namespace
}  // namespace vitrel::policy
