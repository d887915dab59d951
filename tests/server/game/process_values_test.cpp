#include "server/process_values.h"

#include <csignal>

#include <gtest/gtest.h>

#include "server/console/process_requests.h"

namespace {

TEST(ProcessValuesTest, QueuesTheSignalsUntilTheLoopServesThem) {
  InstallSignalHandlers();
  for (const int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGTERM}) raise(signal);
  EXPECT_FALSE(StopRequested);
  ServeSignals();
  EXPECT_TRUE(ReopenLogRequested);
  EXPECT_TRUE(ReloadBansRequested);
  EXPECT_TRUE(StopRequested);
}

TEST(ProcessValuesTest, RedrawsTheCookieSeedOnlyOnceItIsOlderThanAsked) {
  CookieSeedTime = 1000;
  const uint32_t seed = CookieSeed = 0xDEADBEEF;
  RenewCookieSeedWhenDue(1000, 0);
  RenewCookieSeedWhenDue(1300, 300);
  EXPECT_EQ(CookieSeed, seed);
  EXPECT_EQ(CookieSeedTime, 1000u);
  RenewCookieSeedWhenDue(1001, 0);
  EXPECT_EQ(CookieSeedTime, 1001u);
  // Across the wrap of the clock too.
  CookieSeedTime = 0xFFFFFF00;
  RenewCookieSeedWhenDue(0x2C, 300);
  EXPECT_EQ(CookieSeedTime, 0xFFFFFF00);
  RenewCookieSeedWhenDue(0x2D, 300);
  EXPECT_EQ(CookieSeedTime, 0x2Du);
}

}  // namespace
