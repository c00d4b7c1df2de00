// The fade's timer on a real GLib main loop: its ticks keep to the clock through a stall of the
// thread, and what else waits on the loop gets its turn while the missed ticks catch up.
#include "shell/periodic_timer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "harness/x_display.h"

namespace vitrel {
namespace {

using namespace std::chrono_literals;
using testing::IterateUntil;
using testing::Settle;

constexpr auto kInterval = 10ms;

// Holds the thread as a long layout or the engine's first pass would.
void Stall(std::chrono::milliseconds d) { g_usleep(static_cast<gulong>(d.count()) * 1000); }

// A source of the same priority as the toolkit's events, ready at once, that notes how many
// ticks had run when it got its turn.
struct EventStandIn {
  explicit EventStandIn(const int& counted) : ticks(counted) {
    id = g_timeout_add(0, &EventStandIn::run, this);
  }
  ~EventStandIn() {
    if (!seen) g_source_remove(id);
  }
  static gboolean run(gpointer self) {
    auto* s = static_cast<EventStandIn*>(self);
    s->seen = s->ticks;
    return G_SOURCE_REMOVE;
  }
  const int& ticks;
  guint id = 0;
  std::optional<int> seen;
};

TEST(PeriodicTimer, TicksThatFellDueInAStallRunSoonAndLetOtherEventsInBetween) {
  int ticks = 0;
  PeriodicTimer timer(kInterval, [&] { ++ticks; });
  timer.setEnabled(true);
  const std::int64_t start = g_get_monotonic_time();
  Stall(20 * kInterval);
  EventStandIn event(ticks);
  ASSERT_TRUE(IterateUntil([&] { return event.seen.has_value(); }));
  // Twenty ticks were due; the event came after at most the first of them.
  EXPECT_LE(*event.seen, 1);
  // The rest follow straight away, not an interval apart.
  ASSERT_TRUE(IterateUntil([&] { return ticks >= 20; }, 8 * kInterval.count())) << ticks;
  // And the clock is kept: no tick runs ahead of its time.
  const auto elapsed = (g_get_monotonic_time() - start) / 1000;
  EXPECT_LE(ticks, elapsed / kInterval.count()) << ticks << " ticks in " << elapsed << " ms";
}

TEST(PeriodicTimer, ATickThatDisablesTheTimerIsTheLastEvenWithMoreDue) {
  int ticks = 0;
  std::optional<PeriodicTimer> timer;
  timer.emplace(kInterval, [&] {
    if (++ticks == 3) timer->setEnabled(false);
  });
  timer->setEnabled(true);
  Stall(15 * kInterval);
  Settle(10 * kInterval.count());
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(timer->enabled());
}

TEST(PeriodicTimer, EnabledAgainItCountsFromThenAndDroppedTicksStayDropped) {
  int ticks = 0;
  PeriodicTimer timer(kInterval, [&] { ++ticks; });
  timer.setEnabled(true);
  Stall(10 * kInterval);
  timer.setEnabled(false);  // the ten due ticks go with it
  timer.setEnabled(true);
  const std::int64_t enabledAgain = g_get_monotonic_time();
  ASSERT_TRUE(IterateUntil([&] { return ticks >= 3; }));
  const auto elapsed = (g_get_monotonic_time() - enabledAgain) / 1000;
  EXPECT_GE(elapsed, 3 * kInterval.count() - 1);
  EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace vitrel
