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
