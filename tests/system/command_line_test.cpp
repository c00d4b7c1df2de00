// What the program makes of its command line, before any window.
#include "system/command_line.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vitrel {
namespace {

using Action = CommandLine::Action;

struct Case {
  // Becomes the test's name, so only letters, digits and underscores will do.
  const char* name;
  std::vector<std::string> args;  // after the program's name
  Action action;
  // Compared for the other actions as well, so a row for Help or Error also checks that no address
  // is left in the result, even when one was given.
  std::string address;                          // for Run
  // Empty when the option is absent. The parser does not put the default in its place;
  // DefaultMemoryLimitMiB works that out separately.
  std::optional<std::uint32_t> memoryLimitMiB;  // for Run
  std::string errorPart;                        // for Error: a piece of the message
};

// Shown by name in the test list.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, Parses) {
  const Case& c = GetParam();
  // The first element stands for argv[0] and is not read as an address.
  std::vector<std::string> args{"/some/where/vitrel"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const CommandLine cl = ParseCommandLine(args);
  // The actions are compared as ints so that a failure prints numbers. A wrong action ends the
  // test here, with the parser's message shown.
  ASSERT_EQ(static_cast<int>(cl.action), static_cast<int>(c.action)) << cl.error;
  EXPECT_EQ(cl.address, c.address);
  EXPECT_EQ(cl.memoryLimitMiB, c.memoryLimitMiB);
  if (c.action == Action::Error) {
    // Only a piece of the message is looked for, so its wording can change as long as it still
    // names the option or quotes the value.
    EXPECT_NE(cl.error.find(c.errorPart), std::string::npos) << cl.error;
    EXPECT_EQ(cl.error.find('\n'), std::string::npos) << "one line: " << cl.error;
  } else {
    EXPECT_TRUE(cl.error.empty()) << cl.error;
  }
}

// An address is handed on untouched, with its spaces and even when it looks like a path, unless a
// file of that name exists. After "--" an argument that looks like an option is an address. The
// memory limit must be plain decimal digits from 1 to 16777216 (2^24), so "0x10" and "512M" are
// refused as a whole and not read as 0 or 512, and the 23-digit number must be refused and not
// wrap round to a small one. The byte E9 followed by a dot is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        Case{"nothing", {}, Action::Run, "", std::nullopt, ""},
        Case{"address_as_given", {"example.org/a b"}, Action::Run, "example.org/a b", std::nullopt,
             ""},
        Case{"http_address", {"http://127.0.0.1:8080/x"}, Action::Run, "http://127.0.0.1:8080/x",
             std::nullopt, ""},
        Case{"file_address_as_is", {"file:///no/such/page.html"}, Action::Run,
             "file:///no/such/page.html", std::nullopt, ""},
        Case{"missing_path_is_a_typed_address", {"/no/such/page.html"}, Action::Run,
             "/no/such/page.html", std::nullopt, ""},
        Case{"home_path_is_a_typed_address", {"~/notes.html"}, Action::Run, "~/notes.html",
             std::nullopt, ""},
        Case{"spaced_path_is_a_typed_address", {" /no/such/page.html "}, Action::Run,
             " /no/such/page.html ", std::nullopt, ""},
        Case{"empty_address_is_none", {""}, Action::Run, "", std::nullopt, ""},
        Case{"memory_limit", {"--memory-limit=512"}, Action::Run, "", 512u, ""},
        Case{"memory_limit_separate_value", {"--memory-limit", "64", "a.example"}, Action::Run,
             "a.example", 64u, ""},
        Case{"option_after_address", {"a.example", "--memory-limit=1"}, Action::Run, "a.example",
             1u, ""},
        Case{"largest_memory_limit", {"--memory-limit=16777216"}, Action::Run, "", 16777216u, ""},
        Case{"dash_dash_makes_an_address", {"--", "--memory-limit=5"}, Action::Run,
             "--memory-limit=5", std::nullopt, ""},
        Case{"help", {"--help"}, Action::Help, "", std::nullopt, ""},
        Case{"short_help", {"-h"}, Action::Help, "", std::nullopt, ""},
        Case{"help_wins_over_address", {"a.example", "--help"}, Action::Help, "",
             std::nullopt, ""},
        Case{"version", {"--version"}, Action::Version, "", std::nullopt, ""},
        Case{"unknown_option", {"--fullscreen"}, Action::Error, "", std::nullopt, "--fullscreen"},
        Case{"unknown_short_option", {"-x"}, Action::Error, "", std::nullopt, "-x"},
        Case{"two_addresses", {"a.example", "b.example"}, Action::Error, "", std::nullopt,
             "one address"},
        Case{"three_addresses", {"a", "b", "c"}, Action::Error, "", std::nullopt, "not 3"},
        Case{"memory_limit_zero", {"--memory-limit=0"}, Action::Error, "", std::nullopt,
             "--memory-limit"},
        Case{"memory_limit_negative", {"--memory-limit=-5"}, Action::Error, "", std::nullopt,
             "\"-5\""},
        Case{"memory_limit_hex", {"--memory-limit=0x10"}, Action::Error, "", std::nullopt,
             "\"0x10\""},
        Case{"memory_limit_unit", {"--memory-limit=512M"}, Action::Error, "", std::nullopt,
             "\"512M\""},
        Case{"memory_limit_too_big", {"--memory-limit=16777217"}, Action::Error, "",
             std::nullopt, "16777217"},
        Case{"memory_limit_huge", {"--memory-limit=99999999999999999999999"}, Action::Error, "",
             std::nullopt, "--memory-limit"},
        Case{"memory_limit_without_value", {"--memory-limit"}, Action::Error, "", std::nullopt,
             "--memory-limit"},
        Case{"memory_limit_empty", {"--memory-limit="}, Action::Error, "", std::nullopt,
             "--memory-limit"},
        Case{"address_not_utf8", {"caf\xe9.example"}, Action::Error, "", std::nullopt, "UTF-8"}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// The options of a window that floats over the others.
struct FloatingCase {
  // Every field has a default, so a row names only what matters to it. Designated initialisers
  // must follow the order of declaration, so moving a field means reordering the rows.
  const char* name = "";
  std::vector<std::string> args{};
  bool onTop{};
  bool allWorkspaces{};
  bool clickThrough{};
  // The two offsets, then whether they count from the right and from the bottom edge. The flags
  // are needed beside the numbers because -0 and +0 are different places: "-0-0" is the bottom
  // right corner, "+0-0" the bottom left.
  std::optional<OutlinePosition> geometry{};
  // Empty when the option is absent, which is not the same as 255 being asked for.
  std::optional<int> opacity{};
  std::string errorPart{};  // an error when not empty: a piece of its message
};

void PrintTo(const FloatingCase& c, std::ostream* os) { *os << c.name; }

class FloatingOptionsTest : public ::testing::TestWithParam<FloatingCase> {};

TEST_P(FloatingOptionsTest, Parses) {
  const FloatingCase& c = GetParam();
  std::vector<std::string> args{"vitrel"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const CommandLine cl = ParseCommandLine(args);
  // A row with an errorPart expects a failure and stops after the message; the other fields are
  // not compared, as a failed parse promises nothing about them here.
  if (!c.errorPart.empty()) {
    ASSERT_EQ(static_cast<int>(cl.action), static_cast<int>(Action::Error));
    EXPECT_NE(cl.error.find(c.errorPart), std::string::npos) << cl.error;
    EXPECT_EQ(cl.error.find('\n'), std::string::npos) << "one line: " << cl.error;
    return;
  }
  ASSERT_EQ(static_cast<int>(cl.action), static_cast<int>(Action::Run)) << cl.error;
  EXPECT_EQ(cl.onTop, c.onTop);
  EXPECT_EQ(cl.allWorkspaces, c.allWorkspaces);
  EXPECT_EQ(cl.clickThrough, c.clickThrough);
  EXPECT_EQ(cl.geometry, c.geometry);
  EXPECT_EQ(cl.opacity, c.opacity);
}

// A minus sign sets the flag for the far edge and the offset is kept without it, so "-12+7"
// becomes {12, 7, true, false}; as a separate argument it must not be taken for an option. Offsets
// end at 32767, and a size such as 300x200 is refused. An opacity has to be one of the steady
// levels: 115 is below the lowest, 130 lies between two and its message names both neighbours, and
// "+135" is refused for its sign although 135 is a level.
INSTANTIATE_TEST_SUITE_P(
    Arguments, FloatingOptionsTest,
    ::testing::Values(
        FloatingCase{.name = "none", .args = {}},
        FloatingCase{.name = "all_switches",
                     .args = {"--on-top", "--all-workspaces", "--click-through"},
                     .onTop = true, .allWorkspaces = true, .clickThrough = true},
        FloatingCase{.name = "bottom_right", .args = {"--geometry=-0-0"},
                     .geometry = OutlinePosition{0, 0, true, true}},
        FloatingCase{.name = "bottom_left", .args = {"--geometry=+0-0"},
                     .geometry = OutlinePosition{0, 0, false, true}},
        FloatingCase{.name = "top_left_offsets", .args = {"--geometry=+40+25"},
                     .geometry = OutlinePosition{40, 25, false, false}},
        FloatingCase{.name = "separate_value_with_minus", .args = {"--geometry", "-12+7"},
                     .geometry = OutlinePosition{12, 7, true, false}},
        FloatingCase{.name = "largest_offset", .args = {"--geometry=+32767-32767"},
                     .geometry = OutlinePosition{32767, 32767, false, true}},
        FloatingCase{.name = "lowest_opacity", .args = {"--opacity=125"}, .opacity = 125},
        FloatingCase{.name = "fade_end_opacity", .args = {"--opacity=245"}, .opacity = 245},
        FloatingCase{.name = "opaque", .args = {"--opacity", "255"}, .opacity = 255},
        FloatingCase{.name = "geometry_with_size", .args = {"--geometry=300x200+0+0"},
                     .errorPart = "\"300x200+0+0\""},
        FloatingCase{.name = "geometry_without_signs", .args = {"--geometry=10,20"},
                     .errorPart = "--geometry"},
        FloatingCase{.name = "geometry_one_offset", .args = {"--geometry=+10"},
                     .errorPart = "--geometry"},
        FloatingCase{.name = "geometry_trailing", .args = {"--geometry=+1+2+3"},
                     .errorPart = "\"+1+2+3\""},
        FloatingCase{.name = "geometry_space", .args = {"--geometry=+1 +2"},
                     .errorPart = "--geometry"},
        FloatingCase{.name = "geometry_beyond_x", .args = {"--geometry=+32768+0"},
                     .errorPart = "--geometry"},
        FloatingCase{.name = "geometry_empty", .args = {"--geometry="}, .errorPart = "--geometry"},
        FloatingCase{.name = "geometry_missing", .args = {"--geometry"}, .errorPart = "--geometry"},
        FloatingCase{.name = "opacity_below_the_buttons", .args = {"--opacity=115"},
                     .errorPart = "\"115\""},
        FloatingCase{.name = "opacity_between_levels", .args = {"--opacity=130"},
                     .errorPart = "125, 135"},
        FloatingCase{.name = "opacity_above_opaque", .args = {"--opacity=256"},
                     .errorPart = "\"256\""},
        FloatingCase{.name = "opacity_fraction", .args = {"--opacity=0.5"},
                     .errorPart = "--opacity"},
        FloatingCase{.name = "opacity_signed", .args = {"--opacity=+135"},
                     .errorPart = "--opacity"},
        FloatingCase{.name = "opacity_empty", .args = {"--opacity="}, .errorPart = "--opacity"}),
    [](const ::testing::TestParamInfo<FloatingCase>& row) { return std::string(row.param.name); });

TEST(CommandLine, SteadyOpacityLevelsAreTheButtonsOwn) {
  std::vector<long> levels;
  // The sweep starts below 0 and ends past 255, so a level accepted outside the range would show
  // up too. What remains is 125 to 255 in steps of 10, fourteen values.
  for (long v = -1; v <= 300; ++v)
    if (IsSteadyOpacityLevel(v)) levels.push_back(v);
  EXPECT_EQ(levels, (std::vector<long>{125, 135, 145, 155, 165, 175, 185, 195, 205, 215, 225, 235,
                                       245, 255}));
}

TEST(CommandLine, UsageAndVersionNameTheProgram) {
  // Started by a path, the program still gives its bare name. The usage text is filled in although
  // the action is Version, so it can be checked from the same result.
  const CommandLine cl = ParseCommandLine({"./build/bin/vitrel", "--version"});
  // The two literals are joined at compile time, so VITREL_VERSION must be defined as a string
  // literal.
  EXPECT_EQ(cl.version, "vitrel " VITREL_VERSION);
  EXPECT_NE(cl.usage.find("vitrel [OPTION"), std::string::npos) << cl.usage;
  EXPECT_NE(cl.usage.find("[ADDRESS]"), std::string::npos) << cl.usage;
  EXPECT_NE(cl.usage.find("--memory-limit=MIB"), std::string::npos) << cl.usage;
  EXPECT_NE(cl.usage.find("--version"), std::string::npos) << cl.usage;
  for (const char* option : {"--on-top", "--all-workspaces", "--click-through",
                             "--geometry=[+-]X[+-]Y", "--opacity=N"})
    EXPECT_NE(cl.usage.find(option), std::string::npos) << option << " in " << cl.usage;
}

// A launcher passes the path of a page: it opens as its absolute file: address, whether the
// path is relative or absolute, and however oddly it is spelt.
TEST(CommandLine, AnExistingFileOpensAsItsAbsoluteFileAddress) {
  namespace fs = std::filesystem;
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char templ[] = "/tmp/vitrel-cl-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  // The temporary folder may be reached through a symbolic link; resolving it first keeps the
  // expected address comparable with a resolved one.
  const fs::path dir = fs::canonical(templ);
  // The name has a space and a # on purpose: they must come out as %20 and %23, since a bare #
  // would begin the fragment and cut the name short.
  const fs::path page = dir / "a page #1.html";
  // The unnamed stream closes at the end of the statement, so the page is on disk before it is
  // looked up.
  std::ofstream(page) << "<p>hi</p>";
  fs::create_directory(dir / "sub");
  // The current folder belongs to the whole process, so it is remembered here and put back at the
  // end.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir / "sub");

  const std::string want = "file://" + dir.string() + "/a%20page%20%231.html";
  // An absolute path, one relative to "sub", and an absolute one that goes through "sub" and back
  // out; all three lead to the same page and must give the same address.
  for (const std::string& spelling : {page.string(), std::string("../a page #1.html"),
                                      (dir / "sub" / ".." / "a page #1.html").string()}) {
    const CommandLine cl = ParseCommandLine({"vitrel", spelling});
    EXPECT_EQ(static_cast<int>(cl.action), static_cast<int>(Action::Run)) << spelling;
    EXPECT_EQ(cl.address, want) << spelling;
  }
  // A folder is no page: its name stays a typed address.
  EXPECT_EQ(ParseCommandLine({"vitrel", ".."}).address, "..");

  // Back out before the folder is removed, or the tests that follow would run in a folder that no
  // longer exists.
  fs::current_path(cwd);
  fs::remove_all(dir);
}

TEST(CommandLine, AnswersWithoutAWindow) {
  struct Row {
    std::vector<std::string> args;
    // The exit status, or empty when the program should go on and open its window: 0 after help or
    // version, 2 after an error.
    std::optional<int> status;
  };
  for (const Row& row : {Row{{"vitrel"}, std::nullopt}, Row{{"vitrel", "x.example"}, std::nullopt},
                         Row{{"vitrel", "--help"}, 0}, Row{{"vitrel", "--version"}, 0},
                         Row{{"vitrel", "--nope"}, 2}, Row{{"vitrel", "a", "b"}, 2}}) {
    // Standard output and error go to a file for the look.
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    // The descriptors themselves are swapped, not the stdio streams, so output is caught whichever
    // library writes it. The copies are what the originals are restored from.
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    // Text still buffered from before would otherwise be written into the sink and counted as the
    // answer.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(fileno(sink), 1);
    dup2(fileno(sink), 2);
    const auto status = AnswerWithoutWindow(ParseCommandLine(row.args));
    // The answer may still sit in the buffers; flushed after the descriptors are back, it would go
    // to the terminal and the sink would look empty.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    // The position at the end of the file is the number of bytes written. Closing the file also
    // deletes it.
    std::fseek(sink, 0, SEEK_END);
    const long written = std::ftell(sink);
    std::fclose(sink);
    // The checks wait until the real output is restored, so that their failure messages can be
    // seen. Each row has at least the program's name, so back() has an element to return.
    EXPECT_EQ(status, row.status) << row.args.back();
    // Text and status go together: something is written exactly when the program ends without a
    // window.
    EXPECT_EQ(written > 0, row.status.has_value()) << row.args.back();
  }
}

TEST(CommandLine, DefaultMemoryLimitIsHalfTheMemoryAtMostThreeGiB) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  // Half of 24 GiB is over the cap of 3072 MiB, and 6 GiB is where half meets it exactly. Two MiB
  // less is 6142 MiB, whose half, 3071, is the first value under the cap.
  EXPECT_EQ(DefaultMemoryLimitMiB(24 * kGiB), 3072u);
  EXPECT_EQ(DefaultMemoryLimitMiB(6 * kGiB), 3072u);
  EXPECT_EQ(DefaultMemoryLimitMiB(6 * kGiB - 2 * 1024 * 1024), 3071u);
  EXPECT_EQ(DefaultMemoryLimitMiB(4 * kGiB), 2048u);
  EXPECT_EQ(DefaultMemoryLimitMiB(1 * kGiB), 512u);
  // The largest 64-bit amount must be halved and capped before it is narrowed to 32 bits, or the
  // high part would be lost.
  EXPECT_EQ(DefaultMemoryLimitMiB(~std::uint64_t{0}), 3072u);
  EXPECT_EQ(DefaultMemoryLimitMiB(0), 1u);  // never "no limit"
  // Without an argument the result depends on the machine the test runs on, so only its bounds can
  // be checked.
  const std::uint32_t here = DefaultMemoryLimitMiB();
  EXPECT_GE(here, 1u);
  EXPECT_LE(here, 3072u);
}

}  // namespace
}  // namespace vitrel
