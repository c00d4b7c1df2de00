// The program keeps the user's settings and data folders untouched, but it still reads them: a
// font alias of the user's own fontconfig settings ($XDG_CONFIG_HOME/fontconfig) reaches the page,
// whose web process runs in the sandbox and sees only the folders bound into it. Text set in the
// alias measures as the family it names, not as the fallback that a missing alias gives.
#include <gtest/gtest.h>

#include <string>

#include "isolation.h"

namespace isolation {
namespace {

const Rgb kPage{60, 120, 200};

// The alias names the monospaced family; without the user's settings the name is unknown and
// falls back to the proportional default, in which a run of "i" is much narrower.
constexpr const char* kFontSettings =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
    "<alias binding=\"same\"><family>VitrelUsersAlias</family>"
    "<prefer><family>DejaVu Sans Mono</family></prefer></alias></fontconfig>\n";

const std::string kMeasurePage =
    colourPage("Fonts", kPage,
               "<span id=a style=\"font:40px VitrelUsersAlias\">iiiiiiiiii</span><br>"
               "<span id=m style=\"font:40px 'DejaVu Sans Mono'\">iiiiiiiiii</span><br>"
               "<span id=p style=\"font:40px 'DejaVu Sans'\">iiiiiiiiii</span>"
               "<script>onload = function() { fetch('/widths?alias=' + a.offsetWidth + '&mono=' + "
               "m.offsetWidth + '&sans=' + p.offsetWidth); };</script>");

long widthIn(const std::string& target, const std::string& name) {
  const auto at = target.find(name + "=");
  return at == std::string::npos ? -1 : std::stol(target.substr(at + name.size() + 1));
}

class UserFoldersTest : public IsolatedAppTest {};

TEST_F(UserFoldersTest, TheUsersFontSettingsReachThePage) {
  m_server.route("/fonts", e2e::pages::fixed(kMeasurePage));
  m_server.route("/widths", raw(204, "text/plain", ""));
  LaunchOptions o;
  o.prelude = std::string("mkdir -p \"$XDG_CONFIG_HOME/fontconfig\"\nprintf '%s' '") +
              kFontSettings + "' >\"$XDG_CONFIG_HOME/fontconfig/fonts.conf\"\n";
  start(o);
  if (IsSkipped() || HasFatalFailure()) return;

  go(m_server.url("/fonts"));
  ASSERT_TRUE(m_server.waitForRequests("/widths", 1, std::chrono::seconds(20)))
      << "the page did not report its widths";
  const std::string target = m_server.last("/widths")->request.target;
  const long alias = widthIn(target, "alias"), mono = widthIn(target, "mono"),
             sans = widthIn(target, "sans");
  ASSERT_GT(mono, 0) << target;
  // The test proves something only where the two families differ.
  ASSERT_GT(mono, sans + 20) << target;
  EXPECT_EQ(alias, mono) << "the page did not see the user's font settings: " << target;
}

}  // namespace
}  // namespace isolation
