#include "base/clock.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// Each test at a reading just before each point where 32-bit milliseconds go wrong, and at one
// well past both: the sign bit at 2^31, the wrap at 2^32.
TEST(Clock, OrdersDeadlinesAndMeasuresPastEventsAcrossBothPoints) {
  constexpr NetTime kMonthMs = NetTime{30} * 24 * 3600 * 1000;
  for (const NetTime start : {0x7FFF'FFF0u, 0xFFFF'FFF0u, 0x1234'5678u}) {
    SCOPED_TRACE(start);
    const NetTime later = start + 100;
    EXPECT_EQ(MsBetween(start, later), 100);
    EXPECT_EQ(MsBetween(later, start), -100);
    EXPECT_EQ(MsSince(start, later), 100u);
    EXPECT_FALSE(IsDue(later, start));
    EXPECT_TRUE(IsDue(later, later));
    EXPECT_TRUE(IsDue(start, later));
    // Something that happened a month ago lies behind now, not ahead of it.
    EXPECT_EQ(MsSince(start, start + kMonthMs), kMonthMs);
    // A deadline weeks ahead stays ahead, however long the span asked for.
    for (const uint32_t spanMs : {100u, kLongestSpanMs, 3'000'000'000u, 0xFFFF'FFFFu}) {
      const NetTime deadline = MsAfter(start, spanMs);
      EXPECT_FALSE(IsDue(deadline, start)) << spanMs;
      EXPECT_FALSE(IsDue(deadline, start + 99)) << spanMs;
      EXPECT_EQ(MsSince(start, deadline), std::min(spanMs, kLongestSpanMs)) << spanMs;
    }
  }
}

TEST(Clock, StartsTheSystemClockWhereAsked) {
  constexpr int64_t kStartMs = 0xFFFF'FFFF - 20'000;
  SetClockStartMs(kStartMs);
  const NetTime nowMs = GetClockMs();
  const int64_t nowUs = GetClockUs();
  SetClockStartMs(0);

  EXPECT_LT(MsSince(static_cast<NetTime>(kStartMs), nowMs), 60'000u);
  EXPECT_GE(nowUs / 1000, kStartMs);
  EXPECT_LT(nowUs / 1000, kStartMs + 60'000);
  EXPECT_EQ(MsSince(nowMs, static_cast<NetTime>(nowUs / 1000)), 0u);
  EXPECT_LT(GetClockMs(), 60'000u);
}

}  // namespace
