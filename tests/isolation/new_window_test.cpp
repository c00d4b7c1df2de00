// A link with target="_blank" and window.open load in the one view: the program keeps one
// window, and the page asked for shows in it.
#include <gtest/gtest.h>

#include <string>

#include "harness/input.h"
#include "isolation.h"

namespace isolation {
namespace {

const Rgb kOpener{200, 40, 40};
const Rgb kOpened{40, 160, 60};

struct NewWindowCase {
  const char* name;
  const char* body;  // the opener's active part: covers the view, opens /opened on a click
  friend void PrintTo(const NewWindowCase& c, std::ostream* os) { *os << c.name; }
};

constexpr const char* kCover =
    "position:fixed;left:0;top:0;width:100%;height:100%;display:block;background:transparent";

const NewWindowCase kCases[] = {
    {.name = "TargetBlankLink",
     .body = "<a target=\"_blank\" href=\"/opened\" style=\"COVER\"></a>"},
    {.name = "NamedTargetLink",
     .body = "<a target=\"elsewhere\" href=\"/opened\" style=\"COVER\"></a>"},
    {.name = "WindowOpen",
     .body = "<div style=\"COVER\" onclick=\"window.open('/opened', '_blank', "
             "'width=300,height=200')\"></div>"},
};

class NewWindowTest : public IsolatedAppTest, public ::testing::WithParamInterface<NewWindowCase> {};

TEST_P(NewWindowTest, LoadsInTheSameViewAndKeepsOneWindow) {
  std::string body = GetParam().body;
  body.replace(body.find("COVER"), 5, kCover);
  m_server.route("/opener", e2e::pages::fixed(colourPage("Opener", kOpener, body)));
  m_server.route("/opened", e2e::pages::fixed(colourPage("Opened", kOpened)));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  go(m_server.url("/opener"));
  ASSERT_TRUE(waitForPage(kOpener, "opener"));
  const pid_t pid = windowPid(app().window());
  ASSERT_NE(pid, 0) << "the window names no process";
  ASSERT_EQ(mappedTopLevels(pid), 1);
  ASSERT_TRUE(e2e::input::moveTo(at(500, 500)));
  ASSERT_TRUE(e2e::input::click(1));
  ASSERT_TRUE(m_server.waitForRequests("/opened", 1, std::chrono::seconds(15)))
      << "the click opened nothing";
  EXPECT_TRUE(waitForPage(kOpened, "opened"));
  // However long one looks, there is one window.
  EXPECT_FALSE(e2e::waitUntil([&] { return mappedTopLevels(pid) != 1; }, std::chrono::seconds(2),
                              std::chrono::milliseconds(100)))
      << mappedTopLevels(pid) << " windows";
  EXPECT_EQ(m_server.count("/opened"), 1) << "the page was loaded more than once";
  EXPECT_TRUE(app().running());
}

INSTANTIATE_TEST_SUITE_P(NewWindows, NewWindowTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace isolation
