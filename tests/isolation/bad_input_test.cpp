// Bad input in the address box: an address of a megabyte, control characters, a text of only
// spaces, unknown schemes, javascript: and data: addresses. Nothing crashes or hangs: after
// each, the program runs, its window is mapped, and the next GO loads a page.
#include <gtest/gtest.h>

#include <string>

#include "harness/input.h"
#include "harness/process.h"
#include "isolation.h"

namespace isolation {
namespace {

struct BadInput {
  const char* name;
  std::string (*text)(int port);
  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }
};

const BadInput kCases[] = {
    {.name = "MegabyteAddress",
     .text =
         [](int port) {
           return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(1 << 20, 'a');
         }},
    {.name = "MegabyteWithoutScheme", .text = [](int) { return std::string(1 << 20, 'b'); }},
    {.name = "ControlCharacters",
     .text = [](int) { return std::string("a\x01\x02\x03\x1b[31m\x7f\tb\x0b\x0c\x1f z"); }},
    {.name = "OnlySpaces", .text = [](int) { return std::string("      "); }},
    {.name = "UnknownScheme",
     .text = [](int) { return std::string("vitrel-nowhere://host/path"); }},
    {.name = "SchemeOnly", .text = [](int) { return std::string("mailto:"); }},
    {.name = "JavascriptAddress",
     .text =
         [](int) {
           return std::string("javascript:document.body.innerHTML='<h1>js</h1>';void(0)");
         }},
    {.name = "JavascriptWithError",
     .text = [](int) { return std::string("javascript:(function(){throw new Error('x')})()"); }},
    {.name = "DataAddress",
     .text = [](int) { return std::string("data:text/html,<title>d</title><h1>data</h1>"); }},
    {.name = "MegabyteDataAddress",
     .text = [](int) { return "data:text/plain," + std::string(1 << 20, 'c'); }},
    {.name = "BrokenPercentEscapes",
     .text = [](int) { return std::string("http://127.0.0.1:1/%%%zz%"); }},
    {.name = "NonUtf8Looking",
     .text =
         [](int) { return std::string("http://\xe2\x82\xac\xf0\x9f\x98\x80.invalid/\xc3\xa9"); }},
};

class BadInputTest : public IsolatedAppTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, NothingCrashesOrHangs) {
  const BadInput& c = GetParam();
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  // Typing a megabyte would take hours: the text goes through the clipboard and is pasted.
  const std::string dir = e2e::makeTempDir("vitrel-bad-input-");
  e2e::writeFile(dir + "/text", c.text(m_server.port()));
  e2e::SpawnOptions clip;
  clip.argv = {"sh", "-c", "exec xclip -selection clipboard -i -quiet < \"$0\"", dir + "/text"};
  clip.env = {"PATH=" + e2e::envOr("PATH", "/usr/bin:/bin"),
              "DISPLAY=" + e2e::XSession::get().display()};
  e2e::Process clipboard(clip);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  ASSERT_TRUE(e2e::input::moveTo(at(300, 66)));
  ASSERT_TRUE(e2e::input::click(1));
  ASSERT_TRUE(e2e::input::key("ctrl+a"));
  ASSERT_TRUE(e2e::input::key("ctrl+v"));
  ASSERT_TRUE(e2e::input::key("Return"));
  // Whatever the engine makes of it, give it a moment.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  expectAliveAndAnswering(c.name);
  clipboard.stop();
  e2e::removeTree(dir);
}

INSTANTIATE_TEST_SUITE_P(BadInputs, BadInputTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace isolation
