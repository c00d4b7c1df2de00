// Navigation: GO and the address list, the four navigation buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fakes.h"

namespace vitrel {
namespace {

using fakes::CallLog;
using fakes::World;
using Texts = std::vector<std::string>;

// All four ways into GO.
enum class Way { GoButton, PickFromDropdown, EnterKey, ScrollDropdown };

std::string wayName(Way way) {
  switch (way) {
    case Way::GoButton:
      return "GoButton";
    case Way::PickFromDropdown:
      return "PickFromDropdown";
    case Way::EnterKey:
      return "EnterKey";
    case Way::ScrollDropdown:
      return "ScrollDropdown";
  }
  // Reached only with a value that is none of the enumerators. The names become part of test
  // names, where GoogleTest accepts letters, digits and underscores.
  return "?";
}

// Calls the form's handler directly, as the event would. The handler reads the text from the
// platform, so the address has to be in place before this runs.
void go(World& w, Way way) {
  switch (way) {
    case Way::GoButton:
      w.form.Image3_Click();
      break;
    case Way::PickFromDropdown:
      w.form.txtURL_Click();
      break;
    case Way::EnterKey: {
      // A named variable, so that a change the handler makes to the key can be seen afterwards.
      std::int16_t key = 13;
      w.form.txtURL_KeyPress(key);
      EXPECT_EQ(key, 13);  // the combo box still gets its Enter
      break;
    }
    case Way::ScrollDropdown:
      w.form.txtURL_Scroll();
      break;
  }
}

// The text stays in the fake address box after the GO, until a test writes another one.
void goWith(World& w, const std::string& text, Way way = Way::GoButton) {
  w.platform.addressText = text;
  go(w, way);
}

// The entries of sHistory, read without any fault hook in the way.
Texts entries(World& w) {
  // The hook is removed for good, not put back: a test that wants more faults after this must
  // install it again. Left in place, a hook that fails reads would throw out of at() here.
  w.form.sHistory().setFaultHook(nullptr);
  Texts out;
  for (std::int32_t i = 0; i <= w.form.sHistory().upperIndex(); ++i)
    out.push_back(w.form.sHistory().at(i));
  return out;
}

// A window as it first shows, with the label at some progress so that a reset shows.
void showAtProgress(World& w) {
  // WB_ProgressChange(42, 100) sets the caption to "42 %", which differs from both the laid-out "0
  // %" and a reset. The ASSERT below leaves just this helper; the calling test runs on.
  w.show();
  w.form.WB_ProgressChange(42, 100);
  ASSERT_EQ(w.platform.caption, "42 %");
}

// --- the list rules, through every way in ---------------------------------------------------

struct GoCase {
  const char* name;
  Texts typed;     // one GO each, in order
  Texts recorded;  // sHistory from index 2 on
  // Addresses whose Navigate2 went through, in order. An address typed twice appears twice here
  // but once in recorded.
  Texts navigated;
};
void PrintTo(const GoCase& c, std::ostream* os) { *os << c.name; }

// Combines each rule with each way into GO: 9 cases times 4 ways give 36 tests, so a handler that
// took a path of its own would fail under its own name.
class GoRules : public ::testing::TestWithParam<std::tuple<GoCase, Way>> {};

// For "xyz", "abc", "xyz" the list ends as "", "", "xyz", "abc" and the dropdown as "xyz", "abc",
// while three navigations went through: the third GO finds its text at index 2 and adds nothing.
TEST_P(GoRules, RecordEachNewAddressOnceAndNavigateEveryTime) {
  const auto& [c, way] = GetParam();
  World w;
  showAtProgress(w);
  w.wb.navigated.clear();  // the first navigation of activation
  for (const std::string& text : c.typed) goWith(w, text, way);

  // Indices 0 and 1 stay empty, so the first recorded address lands at index 2.
  Texts expectedEntries = {"", ""};
  expectedEntries.insert(expectedEntries.end(), c.recorded.begin(), c.recorded.end());
  EXPECT_EQ(entries(w), expectedEntries);
  EXPECT_EQ(w.platform.dropdown, c.recorded);
  EXPECT_EQ(w.wb.navigated, c.navigated);
  // The caption starts at "42 %", so it tells whether a GO got past the check for empty text: it
  // turns to "0 %" as soon as one address was navigated to.
  EXPECT_EQ(w.platform.caption, c.navigated.empty() ? "42 %" : "0 %");
}

// The two spellings look alike but hold 5 and 6 bytes, so they must be recorded as two addresses.
const std::string kPrecomposed = "caf\xC3\xA9";
const std::string kDecomposed = "cafe\xCC\x81";

INSTANTIATE_TEST_SUITE_P(
    Cases, GoRules,
    ::testing::Combine(
        ::testing::Values(
            GoCase{"empty_text_changes_nothing", {""}, {}, {}},
            GoCase{"first_address", {"abc"}, {"abc"}, {"abc"}},
            GoCase{"same_address_twice", {"abc", "abc"}, {"abc"}, {"abc", "abc"}},
            GoCase{"case_matters", {"abc", "ABC"}, {"abc", "ABC"}, {"abc", "ABC"}},
            GoCase{"trailing_space_counts", {"abc", "abc "}, {"abc", "abc "}, {"abc", "abc "}},
            GoCase{"one_space", {" "}, {" "}, {" "}},
            GoCase{"used_again_keeps_its_place",
                   {"xyz", "abc", "xyz"},
                   {"xyz", "abc"},
                   {"xyz", "abc", "xyz"}},
            GoCase{"empty_between_addresses", {"abc", "", "abc"}, {"abc"}, {"abc", "abc"}},
            GoCase{"no_unicode_normalisation",
                   {kPrecomposed, kDecomposed, kPrecomposed},
                   {kPrecomposed, kDecomposed},
                   {kPrecomposed, kDecomposed, kPrecomposed}}),
        ::testing::Values(Way::GoButton, Way::PickFromDropdown, Way::EnterKey,
                          Way::ScrollDropdown)),
    [](const ::testing::TestParamInfo<std::tuple<GoCase, Way>>& row) {
      // The way is appended because test names within a suite must be unique; the case name alone
      // would occur four times. An example is first_address_EnterKey.
      return std::string(std::get<0>(row.param).name) + "_" + wayName(std::get<1>(row.param));
    });

TEST(Go, WithAnEmptyBoxOnlyReadsTheText) {
  for (Way way : {Way::GoButton, Way::PickFromDropdown, Way::EnterKey, Way::ScrollDropdown}) {
    World w;
    w.show();
    // Marked after show(), whose own calls would otherwise be part of the comparison.
    const std::size_t mark = w.log.size();
    goWith(w, "", way);
    EXPECT_EQ(w.since(mark), CallLog{"AddressText"}) << wayName(way);
  }
}

TEST(Go, ResetsTheCaptionBeforeNavigating) {
  World w;
  showAtProgress(w);
  std::size_t mark = w.log.size();
  goWith(w, "abc");
  // The exact order matters: the address is recorded and offered in the dropdown first, then the
  // caption is reset, then navigation starts. A reset after Navigate2 could wipe out progress that
  // the new page had already reported.
  EXPECT_EQ(w.since(mark), (CallLog{"AddressText", "AppendAddressItem abc",
                                    "SetProgressCaption 0 %", "Navigate2 abc"}));

  // Moves the caption away from "0 %" again. It comes before the new mark so that its own caption
  // call stays out of the slice. The second "abc" is already listed, so AppendAddressItem is
  // missing from the expected calls.
  w.form.WB_ProgressChange(100, 100);
  mark = w.log.size();
  goWith(w, "abc");
  EXPECT_EQ(w.since(mark), (CallLog{"AddressText", "SetProgressCaption 0 %", "Navigate2 abc"}));
}

TEST(Go, OtherKeysDoNothingAndStayUnchanged) {
  // -13 and 13 + 256 = 269 catch a handler that ignores the sign or compares just the low byte,
  // since 269 has 13 in its low byte. 10 is a line feed, which does not count as Enter.
  for (std::int16_t code : {0, 8, 9, 10, 27, 32, 97, -13, 13 + 256}) {
    World w;
    w.show();
    // With an empty box a wrongly accepted key would do little; with "abc" it would leave a whole
    // GO in the log.
    w.platform.addressText = "abc";
    const std::size_t mark = w.log.size();
    std::int16_t key = code;
    w.form.txtURL_KeyPress(key);
    EXPECT_EQ(key, code);
    EXPECT_TRUE(w.since(mark).empty()) << code;
  }
}

// --- failures, step by step ----------------------------------------------------------------

struct ListFault {
  // One failure the list's hook should raise: the operation must match, and the index too unless
  // it is negative.
  AddressList::Op op;
  std::int32_t index;  // -1: at any index
};

// A GO with the text "abc" that meets the failures named; fields left out are empty.
struct GoFailure {
  const char* name = "";
  Texts before{};  // GOs that went through before the failing one
  // Names as the fakes check them, without the argument: "Navigate2", not the logged "Navigate2
  // abc". Each one fails every time it is called.
  std::vector<std::string> failingCalls{};
  std::vector<ListFault> listFaults{};
  Texts entries{};  // the whole of sHistory afterwards
  Texts dropdown{};
  std::string caption{};
  Texts navigated{};  // navigations that went through, the first one of activation excluded
};
void PrintTo(const GoFailure& c, std::ostream* os) { *os << c.name; }

class GoFailures : public ::testing::TestWithParam<GoFailure> {};

// Sets up earlier GOs, then the progress, then the faults, and runs one GO into them. The four
// checks together show which steps still took effect.
TEST_P(GoFailures, GoOnAsTheRulesSay) {
  const GoFailure& c = GetParam();
  World w;
  w.show();
  // Drops activation's navigation but not those of the earlier GOs, which is why expected lists
  // such as "xyz", "abc" include them.
  w.wb.navigated.clear();
  for (const std::string& text : c.before) goWith(w, text);
  // Has to follow the earlier GOs, which reset the caption to "0 %", and precede the faults,
  // because a refused SetProgressCaption would keep "42 %" from being set at all.
  w.form.WB_ProgressChange(42, 100);
  for (const std::string& call : c.failingCalls) w.faults.fail(call);
  if (!c.listFaults.empty()) {
    // The hook owns a copy of the fault list and throws on the first match. It is installed after
    // the earlier GOs, so those are recorded undisturbed.
    w.form.sHistory().setFaultHook([faults = c.listFaults](AddressList::Op op, std::int32_t index) {
      for (const ListFault& f : faults)
        if (op == f.op && (f.index < 0 || f.index == index)) throw std::bad_alloc();
    });
  }

  w.platform.addressText = "abc";
  EXPECT_NO_THROW(w.form.Image3_Click());

  EXPECT_EQ(entries(w), c.entries);
  EXPECT_EQ(w.platform.dropdown, c.dropdown);
  EXPECT_EQ(w.platform.caption, c.caption);
  EXPECT_EQ(w.wb.navigated, c.navigated);
}

using Op = AddressList::Op;

// Just an unreadable text ends GO early; after other failures the next steps still run. A failed
// comparison counts as a match: nothing is recorded, but navigation goes ahead. When grow fails,
// the store still goes to the last index: with "xyz" at 2, "abc" replaces it there, while the
// dropdown gets both. When the store fails after a grow, index 2 stays empty, yet the dropdown
// gets "abc". With grow and store both failing, "xyz" survives.
INSTANTIATE_TEST_SUITE_P(
    Steps, GoFailures,
    ::testing::Values(GoFailure{.name = "text_unreadable_ends_go",
                                .failingCalls = {"AddressText"},
                                .entries = {"", ""},
                                .caption = "42 %"},
                      GoFailure{.name = "comparison_fails_counts_as_equal",
                                .listFaults = {{Op::Read, -1}},
                                .entries = {"", ""},
                                .caption = "0 %",
                                .navigated = {"abc"}},
                      GoFailure{.name = "comparison_fails_at_a_later_entry",
                                .before = {"xyz"},
                                .listFaults = {{Op::Read, 2}},
                                .entries = {"", "", "xyz"},
                                .dropdown = {"xyz"},
                                .caption = "0 %",
                                .navigated = {"xyz", "abc"}},
                      GoFailure{.name = "cannot_grow_replaces_the_empty_last_entry",
                                .listFaults = {{Op::Grow, -1}},
                                .entries = {"", "abc"},
                                .dropdown = {"abc"},
                                .caption = "0 %",
                                .navigated = {"abc"}},
                      GoFailure{.name = "cannot_grow_replaces_the_last_address",
                                .before = {"xyz"},
                                .listFaults = {{Op::Grow, -1}},
                                .entries = {"", "", "abc"},
                                .dropdown = {"xyz", "abc"},
                                .caption = "0 %",
                                .navigated = {"xyz", "abc"}},
                      GoFailure{.name = "store_fails_leaves_the_new_entry_empty",
                                .listFaults = {{Op::Store, -1}},
                                .entries = {"", "", ""},
                                .dropdown = {"abc"},
                                .caption = "0 %",
                                .navigated = {"abc"}},
                      GoFailure{.name = "dropdown_refuses_the_item",
                                .failingCalls = {"AppendAddressItem"},
                                .entries = {"", "", "abc"},
                                .caption = "0 %",
                                .navigated = {"abc"}},
                      GoFailure{.name = "caption_refused_still_navigates",
                                .failingCalls = {"SetProgressCaption"},
                                .entries = {"", "", "abc"},
                                .dropdown = {"abc"},
                                .caption = "42 %",
                                .navigated = {"abc"}},
                      GoFailure{.name = "navigation_refused",
                                .failingCalls = {"Navigate2"},
                                .entries = {"", "", "abc"},
                                .dropdown = {"abc"},
                                .caption = "0 %"},
                      GoFailure{
                          .name = "everything_after_the_search_refused",
                          .before = {"xyz"},
                          .failingCalls = {"AppendAddressItem", "SetProgressCaption", "Navigate2"},
                          .listFaults = {{Op::Grow, -1}, {Op::Store, -1}},
                          .entries = {"", "", "xyz"},
                          .dropdown = {"xyz"},
                          .caption = "42 %",
                          .navigated = {"xyz"}}),
    [](const ::testing::TestParamInfo<GoFailure>& row) { return row.param.name; });

TEST(GoFailures, ARefusedNavigationIsAttemptedOnceAndEndsGo) {
  World w;
  w.show();
  w.faults.fail("Navigate2");
  const std::size_t mark = w.log.size();
  goWith(w, "abc");
  const CallLog calls = w.since(mark);
  // back() on an empty vector is undefined, so the test must stop here if nothing was logged.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "Navigate2 abc");
  // Failed calls are logged as well, so a retry would show up as a second entry.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Navigate2 abc"), 1);
}

// ForeignError does not derive from std::exception, so a handler that caught just std::exception
// would let it out. Both GO and a navigation button are tried.
TEST(GoFailures, NoKindOfFailureGetsOut) {
  World w;
  showAtProgress(w);
  for (const char* call : {"AppendAddressItem", "SetProgressCaption", "Navigate2", "GoBack"})
    w.faults.failWithForeignError(call);
  EXPECT_NO_THROW(goWith(w, "abc"));
  EXPECT_NO_THROW(w.form.Image1_Click());
  // The list is still updated, because recording there passes through none of the refused calls.
  EXPECT_EQ(entries(w), (Texts{"", "", "abc"}));
  EXPECT_TRUE(w.platform.dropdown.empty());
  EXPECT_EQ(w.platform.caption, "42 %");
}

// --- the 16-bit search limit ---------------------------------------------------------------

// Fills sHistory up to `upper` with "u2", "u3", ... as if that many addresses had been entered.
void fillHistory(World& w, std::int32_t upper) {
  // Writes to the list directly, past the form: the dropdown stays empty and nothing is navigated
  // to, so tests can check both for the GO that follows. After show() the loop starts at index 2.
  AddressList& list = w.form.sHistory();
  for (std::int32_t i = list.upperIndex() + 1; i <= upper; ++i) {
    list.grow();
    list.set(i, "u" + std::to_string(i));
  }
}

TEST(GoSearchLimit, AtUpperIndex32767ANewTextIsStillRecorded) {
  World w;
  w.show();
  // 32767 is the largest value a signed 16-bit index can hold, so the entry added next gets the
  // first index beyond it.
  fillHistory(w, 32767);
  std::int32_t highestRead = -1;
  // This hook never throws; it notes the highest index the search reads.
  w.form.sHistory().setFaultHook([&](AddressList::Op op, std::int32_t index) {
    if (op == AddressList::Op::Read) highestRead = std::max(highestRead, index);
  });

  goWith(w, "new");

  // Must be checked before the at(32768) below, which is a read too and would raise highestRead
  // through the hook.
  EXPECT_EQ(highestRead, 32767);  // the whole list was searched first
  ASSERT_EQ(w.form.sHistory().upperIndex(), 32768);
  EXPECT_EQ(w.form.sHistory().at(32768), "new");
  EXPECT_EQ(w.platform.dropdown, Texts{"new"});
  EXPECT_EQ(w.wb.navigated.back(), "new");
  EXPECT_EQ(w.platform.caption, "0 %");
}

// Guards the upper end of the search: a loop that stopped one entry short would add "u32767" again
// at index 32768.
TEST(GoSearchLimit, AtUpperIndex32767TheLastEntryIsFound) {
  World w;
  w.show();
  fillHistory(w, 32767);
  goWith(w, "u32767");
  EXPECT_EQ(w.form.sHistory().upperIndex(), 32767);
  EXPECT_TRUE(w.platform.dropdown.empty());
  EXPECT_EQ(w.wb.navigated.back(), "u32767");
}

TEST(GoSearchLimit, BeyondIt_NothingIsRecordedTwice) {
  World w;
  w.show();
  fillHistory(w, 40000);
  // Picks the first address, both sides of the 16-bit limit and the last entry. Each must be
  // found, so the upper index stays at 40000.
  for (const std::string old : {"u2", "u32767", "u32768", "u40000"}) {
    goWith(w, old);
    EXPECT_EQ(w.form.sHistory().upperIndex(), 40000) << old;
    EXPECT_EQ(w.wb.navigated.back(), old);
  }
  // The first GO appends "new" at 40001; the second has to find it there, or the list and dropdown
  // would hold it twice.
  goWith(w, "new");
  goWith(w, "new");
  EXPECT_EQ(w.form.sHistory().upperIndex(), 40001);
  EXPECT_EQ(w.form.sHistory().at(40001), "new");
  EXPECT_EQ(w.platform.dropdown, Texts{"new"});
  EXPECT_EQ(w.wb.navigated.back(), "new");
}

TEST(GoSearchLimit, BeyondIt_AFailedComparisonStillCountsAsEqual) {
  World w;
  w.show();
  fillHistory(w, 40000);
  // "new" matches none of the entries, so the search does reach index 35000. The exception there
  // counts as a match, and "new" is navigated to without being recorded.
  w.form.sHistory().setFaultHook([](AddressList::Op op, std::int32_t index) {
    if (op == AddressList::Op::Read && index == 35000) throw std::bad_alloc();
  });
  goWith(w, "new");
  EXPECT_EQ(w.form.sHistory().upperIndex(), 40000);
  EXPECT_TRUE(w.platform.dropdown.empty());
  EXPECT_EQ(w.wb.navigated.back(), "new");
}

// --- navigation buttons --------------------------------------------------------------------

struct ButtonCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*click)(Form1&);
  // Serves as both the name to fail and the expected log entry, which works because these calls
  // log no argument.
  const char* call;
};
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class NavigationButton : public ::testing::TestWithParam<std::tuple<ButtonCase, bool>> {};

// A button must leave the typed text, the list, the dropdown and the caption alone, so each is
// given a recognisable value before the click.
TEST_P(NavigationButton, MakesItsOneCallAndIgnoresAFailure) {
  const auto& [button, refused] = GetParam();
  World w;
  showAtProgress(w);
  goWith(w, "abc");
  // Needed again because the GO above reset the caption to "0 %".
  w.form.WB_ProgressChange(42, 100);
  w.platform.addressText = "typed";
  if (refused) w.faults.fail(button.call);
  const std::size_t mark = w.log.size();

  EXPECT_NO_THROW(button.click(w.form));

  // The same single entry is expected whether or not the call is refused, since the fakes log a
  // call before they fail it. A retry would add a second one.
  EXPECT_EQ(w.since(mark), CallLog{button.call});
  EXPECT_EQ(w.platform.caption, "42 %");
  EXPECT_EQ(w.platform.addressText, "typed");
  EXPECT_EQ(w.platform.dropdown, Texts{"abc"});
  EXPECT_EQ(entries(w), (Texts{"", "", "abc"}));
  // The counters rise only when a call goes through, so the sum is 1 after a successful click and
  // 0 after a refused one.
  const int done = w.wb.backs + w.wb.forwards + w.wb.stops + w.wb.refreshes;
  EXPECT_EQ(done, refused ? 0 : 1);
}

// 4 buttons, each with false and true for refused, give 8 tests, such as back_done and
// back_refused.
INSTANTIATE_TEST_SUITE_P(
    Buttons, NavigationButton,
    ::testing::Combine(
        ::testing::Values(ButtonCase{"back", [](Form1& f) { f.Image1_Click(); }, "GoBack"},
                          ButtonCase{"forward", [](Form1& f) { f.Image2_Click(); }, "GoForward"},
                          ButtonCase{"stop", [](Form1& f) { f.Image4_Click(); }, "Stop"},
                          ButtonCase{"reload", [](Form1& f) { f.Image5_Click(); }, "Refresh"}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ButtonCase, bool>>& row) {
      return std::string(std::get<0>(row.param).name) +
             (std::get<1>(row.param) ? "_refused" : "_done");
    });

}  // namespace
}  // namespace vitrel
