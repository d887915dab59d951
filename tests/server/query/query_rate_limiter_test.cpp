#include "server/query/query_rate_limiter.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kBrowser = 1;
constexpr uint32_t kOtherBrowser = 2;
constexpr uint32_t kThirdBrowser = 3;

TEST(QueryRateLimiterTest, PausesOtherAddressesAfterAnAcceptedQuery) {
  QueryRateLimiter limiter;
  struct Step {
    uint32_t address;
    NetTime nowMs;
    bool isLimited;
  };
  const Step steps[] = {
      {kBrowser, 1000, false},       // The first query of all.
      {kOtherBrowser, 1010, true},   // Within the pause.
      {kBrowser, 1010, false},       // The last accepted address is never refused...
      {kBrowser, 1030, false},       // ...and leaves the pause where it was.
      {kOtherBrowser, 1024, true},   // 24 ms after the last accepted one.
      {kOtherBrowser, 1025, false},  // 25 ms: accepted, and now the last.
      {kBrowser, 1030, true},       {kOtherBrowser, 1031, false},
      {kThirdBrowser, 1049, true},  {kThirdBrowser, 1050, false},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(limiter.QueryRateLimited(step.address, step.nowMs), step.isLimited)
        << step.address << " at " << step.nowMs;
  }
}

// Before the sign bit of the clock and before its wrap, after a second, and after a quiet month,
// which once looked like a query still to come and refused every other address for weeks.
TEST(QueryRateLimiterTest, MeasuresThePauseAcrossBothPointsOfTheClock) {
  constexpr NetTime kMonthMs = NetTime{30} * 24 * 3600 * 1000;
  for (const NetTime start : {0x7FFF'FFF0u, 0xFFFF'FFF0u}) {
    for (const NetTime laterMs : {NetTime{1000}, kMonthMs}) {
      SCOPED_TRACE(testing::Message() << start << " and " << laterMs << " ms later");
      QueryRateLimiter limiter;
      EXPECT_FALSE(limiter.QueryRateLimited(kBrowser, start));
      EXPECT_TRUE(limiter.QueryRateLimited(kOtherBrowser, start + 21));
      EXPECT_FALSE(limiter.QueryRateLimited(kOtherBrowser, start + 25));
      EXPECT_FALSE(limiter.QueryRateLimited(kBrowser, start + laterMs));
      EXPECT_TRUE(limiter.QueryRateLimited(kThirdBrowser, start + laterMs + 24));
      EXPECT_FALSE(limiter.QueryRateLimited(kThirdBrowser, start + laterMs + 25));
    }
  }
}

TEST(QueryRateLimiterTest, GivesEachAddressABurstThenASteadyRateThenAPause) {
  QueryRateLimiter limiter;
  NetTime nowMs = 1000;
  for (int64_t i = 0; i < QueryRateLimiter::kBurstQueries; ++i) {
    EXPECT_FALSE(limiter.QueryRateLimited(kBrowser, nowMs)) << i;
  }
  // One refused query more, and the address is quiet for a while, whatever it waits between.
  EXPECT_TRUE(limiter.QueryRateLimited(kBrowser, nowMs));
  nowMs += QueryRateLimiter::kQuietMs - 1;
  EXPECT_TRUE(limiter.QueryRateLimited(kBrowser, nowMs));
  // Other addresses are not held up, beyond the pause after each other's queries.
  EXPECT_FALSE(limiter.QueryRateLimited(kOtherBrowser, nowMs));

  // Then the budget is whole again, and a query a second passes for as long as the sender likes.
  nowMs += 1 + QueryRateLimiter::kPauseMs + 1;
  for (int64_t i = 0; i < QueryRateLimiter::kBurstQueries; ++i) {
    EXPECT_FALSE(limiter.QueryRateLimited(kBrowser, nowMs)) << i;
  }
  for (int second = 0; second < 100; ++second) {
    nowMs += 1000 / QueryRateLimiter::kQueriesPerSecond;
    EXPECT_FALSE(limiter.QueryRateLimited(kBrowser, nowMs)) << second;
  }
}

}  // namespace
