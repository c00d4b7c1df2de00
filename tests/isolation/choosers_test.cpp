// The toolkit's choosers that a page opens write nothing: a file picked for an upload by the
// keyboard alone (Ctrl+L, its path, Enter) reaches the server, and whether a file is picked or
// the chooser is cancelled, and for the colour chooser and the date field's calendar too,
// nothing is made or changed at any time under the home or the XDG folders (a folder's time stamp
// shows even what was made and removed again), and what the user had there is still there.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "harness/input.h"
#include "isolation.h"

namespace isolation {
namespace {

namespace fs = std::filesystem;

const Rgb kPage{200, 200, 40};
constexpr const char* kContent = "picked-by-keyboard-4711";

enum class Action { PickFile, CancelFile, CancelColour, CancelDate };

struct ChooserCase {
  const char* name;
  const char* input;  // the type of the <input> that fills the page
  Action action;
  friend void PrintTo(const ChooserCase& c, std::ostream* os) { *os << c.name; }
};

const ChooserCase kCases[] = {
    {.name = "FilePicked", .input = "file", .action = Action::PickFile},
    {.name = "FileCancelled", .input = "file", .action = Action::CancelFile},
    {.name = "ColourCancelled", .input = "color", .action = Action::CancelColour},
    {.name = "DateCancelled", .input = "date", .action = Action::CancelDate},
};

// The date field at a known place; its calendar pops up below it, inside the window.
const std::string kDatePage = colourPage(
    "Date", kPage,
    "<input type=date style='position:fixed;left:100px;top:100px;width:300px;height:40px'>");
constexpr e2e::Rect kDateField{24 + 250, 80 + 120, 10, 10};
constexpr e2e::Rect kCalendar{190, 260, 140, 100};  // client coordinates

// An input over the whole page, so that a click anywhere in the view opens its chooser; a picked
// file's text is sent back in the address of a request.
std::string chooserPage(const std::string& type) {
  return colourPage("Chooser", kPage,
                    "<input type=" + type +
                        " id=f style='position:fixed;left:0;top:0;width:100%;height:100%;"
                        "opacity:0.01'><script>"
                        "f.onchange = function() {"
                        "  if (!f.files) return;"
                        "  var r = new FileReader();"
                        "  r.onload = function() { fetch('/got?data=' + "
                        "encodeURIComponent(r.result)); };"
                        "  r.readAsText(f.files[0]);"
                        "};</script>");
}

// What is left, but for the runtime folder while the program runs (it holds the engine's working
// files then). The toolkit's own folders (a settings folder the file chooser makes as it is
// built, the recent-files list GtkApplication saves as the program closes) count too, and so
// does a folder whose time stamp moved: something was made in it, even if it went again.
std::vector<std::string> entriesLeft(std::vector<std::string> found, bool running) {
  std::vector<std::string> out;
  for (auto& w : found)
    if (!(running && w.rfind("created runtime/", 0) == 0)) out.push_back(std::move(w));
  return out;
}

// What the user has already: read through, never changed, never removed.
constexpr const char* kUsersFontSettings =
    "<?xml version=\"1.0\"?>\n<fontconfig><!-- kept as it is --></fontconfig>\n";

class ChooserTest : public IsolatedAppTest, public ::testing::WithParamInterface<ChooserCase> {};

TEST_P(ChooserTest, ChoosersWriteNothing) {
  const ChooserCase& c = GetParam();
  const bool date = c.action == Action::CancelDate;
  m_server.route("/chooser", e2e::pages::fixed(date ? kDatePage : chooserPage(c.input)));
  m_server.route("/got", raw(204, "text/plain", ""));
  LaunchOptions o;
  o.unset = {"GSETTINGS_BACKEND"};
  o.prelude =
      "mkdir -p \"$XDG_CONFIG_HOME/fontconfig\" \"$XDG_DATA_HOME/fonts\"\n"
      "printf '%s' '" +
      std::string(kUsersFontSettings) + "' >\"$XDG_CONFIG_HOME/fontconfig/fonts.conf\"\n";
  start(o);
  if (IsSkipped() || HasFatalFailure()) return;
  // The file sits in a folder of its own, beside the probe folders rather than among them. The
  // chooser lists each folder of the path as it is typed, and the other tests running at the
  // same time remove their probe folders from under it; the toolkit then drops the rows of the
  // vanished folders without freeing the names it had cached for them, which the leak checker
  // rightly reports, though it is the toolkit's and a user's own folders seldom do that.
  // Written, never removed, so that no folder on the typed path loses an entry while it is listed.
  const fs::path uploads = fs::path(ISOLATION_WORK_DIR).parent_path() / "uploads";
  fs::create_directories(uploads);
  const std::string file = (uploads / "upload.txt").string();
  e2e::writeFile(file, kContent);
  const pid_t pid = windowPid(app().window());

  go(m_server.url("/chooser"));
  ASSERT_TRUE(waitForPage(kPage, "page"));
  ASSERT_TRUE(e2e::input::moveTo(at(e2e::centreOf(date ? kDateField : e2e::controls::WB))));
  ASSERT_TRUE(e2e::input::click(1));
  // The calendar is a popover inside the window, white where the page was.
  const auto calendarShown = [&] {
    const auto s = shot("calendar", false);
    const auto g = app().geometry();
    return s && g &&
           s->image.shareNear(
               {g->x + kCalendar.x, g->y + kCalendar.y, kCalendar.width, kCalendar.height},
               e2e::overBlack(Rgb{255, 255, 255}, app().opacity()), 8) > 0.5;
  };
  if (date) {
    ASSERT_TRUE(
        e2e::waitUntil(calendarShown, std::chrono::seconds(10), std::chrono::milliseconds(100)))
        << "no calendar opened";
  } else {
    ASSERT_TRUE(e2e::waitUntil([&] { return mappedTopLevels(pid) == 2; }, std::chrono::seconds(10)))
        << "no chooser opened";
  }
  shot("chooser-open");

  if (c.action == Action::PickFile) {
    ASSERT_TRUE(e2e::input::key("ctrl+l"));
    ASSERT_TRUE(e2e::input::type(file));
    ASSERT_TRUE(e2e::input::key("Return"));
    ASSERT_TRUE(m_server.waitForRequests("/got", 1, std::chrono::seconds(15)))
        << "the picked file was not uploaded";
    EXPECT_NE(m_server.last("/got")->request.target.find(kContent), std::string::npos)
        << m_server.last("/got")->request.target;
  } else {
    ASSERT_TRUE(e2e::input::key("Escape"));
  }
  if (date) {
    ASSERT_TRUE(e2e::waitUntil([&] { return !calendarShown(); }, std::chrono::seconds(10),
                               std::chrono::milliseconds(100)))
        << "the calendar did not close";
  } else {
    ASSERT_TRUE(e2e::waitUntil([&] { return mappedTopLevels(pid) == 1; }, std::chrono::seconds(10)))
        << "the chooser did not close";
  }
  // Once the chooser is gone, so is whatever it made (the runtime folder holds the engine's
  // working files while it runs).
  std::vector<std::string> written;
  e2e::waitUntil(
      [&] {
        written = entriesLeft(m_isolation->writes(app().homeDir()), true);
        return written.empty();
      },
      std::chrono::seconds(2));
  for (const auto& w : written) ADD_FAILURE() << "left while running: " << w;

  ASSERT_TRUE(e2e::input::moveTo(at(12, 400)));
  ASSERT_TRUE(e2e::input::doubleClick(80));
  const auto st = app().waitExit(std::chrono::seconds(15));
  ASSERT_TRUE(st) << "still running after the close";
  for (const auto& w : entriesLeft(m_isolation->writes(app().homeDir()), false))
    ADD_FAILURE() << "written: " << w;
  EXPECT_EQ(e2e::readFile(app().homeDir() + "/config/fontconfig/fonts.conf"), kUsersFontSettings);
  EXPECT_TRUE(fs::is_directory(app().homeDir() + "/data/fonts"));
}

INSTANTIATE_TEST_SUITE_P(Choosers, ChooserTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace isolation
