/*
 * Checks the process-wide flags and values of the server: signals wait until ServeSignals, the
 * cookie seed ages by a wrapping clock, and the clock start is parsed strictly. The tests write
 * these globals directly.
 */
#include "server/process_values.h"

#include <csignal>

#include <gtest/gtest.h>

#include "server/console/process_requests.h"

namespace {

TEST(ProcessValuesTest, QueuesTheSignalsUntilTheLoopServesThem) {
  InstallSignalHandlers();
  for (const int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGTERM}) raise(signal);
  // raise returns after the handler has run, so a false here shows that the handler itself does
  // not set the request.
  EXPECT_FALSE(StopRequested);
  ServeSignals();
  EXPECT_TRUE(ReopenLogRequested);
  EXPECT_TRUE(ReloadBansRequested);
  EXPECT_TRUE(StopRequested);
}

TEST(ProcessValuesTest, RedrawsTheCookieSeedOnlyOnceItIsOlderThanAsked) {
  CookieSeedTime = 1000;
  const uint32_t seed = CookieSeed = 0xDEADBEEF;
  // Ages 0 and 300 only equal their limits, so neither call renews the seed.
  RenewCookieSeedWhenDue(1000, 0);
  RenewCookieSeedWhenDue(1300, 300);
  EXPECT_EQ(CookieSeed, seed);
  EXPECT_EQ(CookieSeedTime, 1000u);
  RenewCookieSeedWhenDue(1001, 0);
  EXPECT_EQ(CookieSeedTime, 1001u);
  // Across the wrap of the clock too.
  CookieSeedTime = 0xFFFFFF00;
  // Modulo 2^32, 0x2C - 0xFFFFFF00 is 300, not yet older than the limit; 0x2D makes it 301.
  RenewCookieSeedWhenDue(0x2C, 300);
  EXPECT_EQ(CookieSeedTime, 0xFFFFFF00);
  RenewCookieSeedWhenDue(0x2D, 300);
  EXPECT_EQ(CookieSeedTime, 0x2Du);
}

TEST(ProcessValuesTest, TakesAClockStartOfWholeMillisecondsAlone) {
  struct Case {
    const char* text;
    std::optional<int64_t> startMs;
  };
  const Case cases[] = {
      {"0", 0},
      {"4294947296", 4'294'947'296},
      {"281474976710656", kLargestClockStartMs},
      {"281474976710657", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5s", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(ClockStartMs(each.text), each.startMs) << (each.text ? each.text : "(none)");
  }
}

}  // namespace
