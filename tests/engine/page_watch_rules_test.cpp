// How long a page may keep the user's action waiting, and how many dialogs it may open.
#include "engine/page_watch_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vitrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Times are passed in as arguments, so the tests step from this fixed instant without sleeping or
// reading a clock.
const WatchClock::time_point t0{seconds(1000)};

// `asked` and `allowed` need the same length, because the test builds one letter per time and
// compares the whole string.
struct BudgetCase {
  const char* name;
  std::vector<milliseconds> asked;  // when each dialog is asked for, from t0
  std::string allowed;              // one letter per dialog: y shown, n refused
};

class DialogBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(DialogBudgetTest, ShowsAtMostThreeWithinTenSeconds) {
  DialogBudget budget;
  std::string got;
  // One budget answers the whole row, so a letter depends on the calls before it. The times must
  // not go backwards within a row.
  for (const auto at : GetParam().asked) got += budget.allow(t0 + at) ? 'y' : 'n';
  EXPECT_EQ(got, GetParam().allowed);
}

// The ten seconds slide and exclude their far end: at 9999 ms the dialog shown at 0 still counts,
// at 10 s it doesn't. With one every four seconds, only those at 4 and 8 still count at 12. A
// refusal is different, as it lasts: the dialog asked for at 60 s is refused although the three
// shown are long past.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogBudgetTest,
    ::testing::Values(
        BudgetCase{"three_at_once", {milliseconds(0), milliseconds(0), milliseconds(0)}, "yyy"},
        BudgetCase{
            "fourth_at_once_is_refused_and_so_is_every_later_one",
            {milliseconds(0), milliseconds(1), milliseconds(2), milliseconds(3), seconds(60)},
            "yyynn"},
        BudgetCase{"fourth_just_inside_ten_seconds",
                   {milliseconds(0), seconds(5), seconds(9), milliseconds(9999)},
                   "yyyn"},
        BudgetCase{"fourth_at_ten_seconds_finds_the_first_gone",
                   {milliseconds(0), seconds(5), seconds(9), seconds(10)},
                   "yyyy"},
        BudgetCase{"one_every_four_seconds_never_runs_out",
                   {seconds(0), seconds(4), seconds(8), seconds(12), seconds(16), seconds(20),
                    seconds(24)},
                   "yyyyyyy"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DialogBudget, ANewPageHasTheWholeBudgetAgain) {
  DialogBudget budget;
  // Three are shown and the fourth is refused, which is what exhausts the budget. The calls after
  // reset() use the same instant, so it is the reset and not passing time that frees them.
  for (int i = 0; i < 4; ++i) budget.allow(t0);
  ASSERT_TRUE(budget.exhausted());
  budget.reset();
  EXPECT_FALSE(budget.exhausted());
  EXPECT_TRUE(budget.allow(t0));
  EXPECT_TRUE(budget.allow(t0));
  EXPECT_TRUE(budget.allow(t0));
  EXPECT_FALSE(budget.allow(t0));
}

TEST(UserActionWatch, NothingIsDueWhileNothingWaits) {
  UserActionWatch watch;
  // The second argument is whether the engine finds the page's process responsive.
  EXPECT_FALSE(watch.due(t0, true));
  EXPECT_FALSE(watch.due(t0, false));  // an unresponsive page alone is the user's to leave
  EXPECT_FALSE(watch.deadline());
}

TEST(UserActionWatch, AnActionNotAnsweredInTimeIsDue) {
  UserActionWatch watch;
  watch.asked(UserAction::Load, t0);
  EXPECT_EQ(watch.pending(), UserAction::Load);
  EXPECT_EQ(watch.deadline(), t0 + UserActionWatch::kAnswerLimit);
  EXPECT_FALSE(watch.due(t0 + UserActionWatch::kAnswerLimit - milliseconds(1), true));
  // The limit itself is already too late: due() turns true at the deadline, not just after it.
  EXPECT_TRUE(watch.due(t0 + UserActionWatch::kAnswerLimit, true));
}

TEST(UserActionWatch, TheEngineFindingTheProcessUnresponsiveMakesItDueAtOnce) {
  UserActionWatch watch;
  watch.asked(UserAction::Stop, t0);
  EXPECT_TRUE(watch.due(t0 + milliseconds(1), false));
}

TEST(UserActionWatch, ADoneActionIsNeverDue) {
  UserActionWatch watch;
  watch.asked(UserAction::Reload, t0);
  watch.done();
  EXPECT_FALSE(watch.pending());
  // Both grounds for being due are given here, a long wait and an unresponsive process, so only
  // the cleared action can make this false.
  EXPECT_FALSE(watch.due(t0 + seconds(60), false));
}

TEST(UserActionWatch, AStopIsDoneOnceTheProcessAnswers) {
  UserActionWatch watch;
  watch.asked(UserAction::Stop, t0);
  // For a Stop an answer is all there is to wait for. A Load stays pending after the same call, as
  // the next test shows.
  watch.heard();
  EXPECT_FALSE(watch.pending());
}

TEST(UserActionWatch, ALoadHeardFromIsAskedAgainUntilItsPageComes) {
  const auto limit = UserActionWatch::kAnswerLimit;
  const auto every = UserActionWatch::kAskEvery;
  UserActionWatch watch;
  watch.asked(UserAction::Load, t0);
  watch.heard();  // the load started: a slow server, not a hung page
  EXPECT_EQ(watch.pending(), UserAction::Load);
  // Once heard from, the deadline is the time to ask again, not the time to give up. It counts
  // from the last asking, since heard() is given no time.
  EXPECT_EQ(watch.deadline(), t0 + every);
  EXPECT_FALSE(watch.askAgain(t0 + every - milliseconds(1)));
  EXPECT_FALSE(watch.due(t0 + limit, true));
  // A true result also records the asking and starts a new answer limit from that time, so calling
  // it is not a mere query.
  ASSERT_TRUE(watch.askAgain(t0 + every));
  EXPECT_EQ(watch.deadline(), t0 + every + limit);
  // Not yet answered: asked no second time, and hung only once the limit has passed.
  EXPECT_FALSE(watch.askAgain(t0 + 2 * every));
  EXPECT_FALSE(watch.due(t0 + every + limit - milliseconds(1), true));
  watch.heard();
  ASSERT_TRUE(watch.askAgain(t0 + 3 * every));
  // This time the page holds its process as it is left: nothing answers.
  EXPECT_TRUE(watch.due(t0 + 3 * every + limit, true));
}

TEST(UserActionWatch, AnOpenDialogStopsTheClockAndClosingItGivesTheWholeTimeAgain) {
  UserActionWatch watch;
  watch.asked(UserAction::Back, t0);
  watch.pause();
  EXPECT_FALSE(watch.deadline());
  EXPECT_FALSE(watch.due(t0 + seconds(60), true));
  EXPECT_FALSE(watch.due(t0 + seconds(60), false));  // the page waits for the user
  // The time before the pause is not counted: the full limit runs from the moment of resuming.
  watch.resume(t0 + seconds(60));
  EXPECT_EQ(watch.deadline(), t0 + seconds(60) + UserActionWatch::kAnswerLimit);
  EXPECT_FALSE(watch.due(t0 + seconds(61), true));
  EXPECT_TRUE(watch.due(t0 + seconds(60) + UserActionWatch::kAnswerLimit, true));
}

TEST(UserActionWatch, ANewActionReplacesTheOneWaiting) {
  UserActionWatch watch;
  watch.asked(UserAction::Load, t0);
  watch.pause();
  // Asking also ends the pause left by the old action's dialog; otherwise there would be no
  // deadline below.
  watch.asked(UserAction::Forward, t0 + seconds(10));
  EXPECT_EQ(watch.pending(), UserAction::Forward);
  EXPECT_EQ(watch.deadline(), t0 + seconds(10) + UserActionWatch::kAnswerLimit);
}

}  // namespace
}  // namespace vitrel
