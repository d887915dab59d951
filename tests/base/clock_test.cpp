#include "base/clock.h"

#include <gtest/gtest.h>

#include "support/base/manual_clock.h"

namespace {

TEST(Clock, CountsFromItsFirstReadingInBothUnits) {
  const NetTime beforeMs = GetClockMs();
  SleepMs(3);
  const int64_t betweenUs = GetClockUs();
  const NetTime afterMs = GetClockMs();

  EXPECT_LT(beforeMs, 60'000u);
  EXPECT_GE(betweenUs, 3000);
  EXPECT_GE(afterMs, betweenUs / 1000);
}

TEST(Clock, SubtractsSecondsAndTheirFractionsApart) {
  constexpr int64_t kStartUs = 41'999'800;
  EXPECT_EQ(ClockMsBetween(kStartUs, kStartUs + 1500), 2u);
  EXPECT_EQ(ClockMsBetween(kStartUs, kStartUs + 199), 0u);
  EXPECT_EQ(ClockMsBetween(1'000'000, 1'001'999), 1u);
  EXPECT_EQ(ClockMsBetween(0, int64_t{4'294'967'296} * 1000 + 5'000), 5u);
}

TEST(Clock, DeadlinesSurviveTheMillisecondWrap) {
  ManualClock clock(int64_t{0xFFFFFFF0} * 1000);
  const NetTime deadline = GetClockMs() + 100;
  EXPECT_FALSE(IsDue(deadline, GetClockMs()));

  clock.AdvanceMs(99);
  EXPECT_EQ(GetClockMs(), 83u);
  EXPECT_FALSE(IsDue(deadline, GetClockMs()));

  clock.AdvanceMs(1);
  EXPECT_TRUE(IsDue(deadline, GetClockMs()));
}

}  // namespace
