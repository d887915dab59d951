/*
 * Checks how wrong passwords stop an address for a time: a stop lengthens with each repeat, runs
 * out by itself, and is forgotten after a quiet day or a right password. The clock is an argument,
 * so nothing here waits.
 */
#include "server/console/login_guard.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kGuesser = 0x0200007F;
constexpr uint32_t kAdmin = 0x0300007F;

TEST(LoginGuardTest, StopsAnAddressAfterAFewWrongPasswordsForLongerEachTime) {
  LoginGuard guard;
  NetTime nowMs = 0xFFFF0000;  // The stops run across the clock's wrap.
  // Doubling would make the seventh stop 3,840 seconds; the cap holds it at 3,600.
  const int32_t expectedStops[] = {60'000,  120'000,   240'000,   480'000,
                                   960'000, 1'920'000, 3'600'000, 3'600'000};
  for (const int32_t expectedMs : expectedStops) {
    for (uint32_t i = 1; i < LoginGuard::kTriesBeforeStop; ++i) {
      EXPECT_EQ(guard.CountFailure(kGuesser, nowMs), 0);
      EXPECT_EQ(guard.StoppedForMs(kGuesser, nowMs), 0);
    }
    EXPECT_EQ(guard.CountFailure(kGuesser, nowMs), expectedMs);
    EXPECT_EQ(guard.StoppedForMs(kGuesser, nowMs), expectedMs);
    EXPECT_EQ(guard.StoppedForMs(kGuesser, nowMs + expectedMs - 1), 1);
    // Another address is never held up by the guesser.
    EXPECT_EQ(guard.StoppedForMs(kAdmin, nowMs), 0);
    nowMs += expectedMs;
    EXPECT_EQ(guard.StoppedForMs(kGuesser, nowMs), 0);
  }

  // A day without a wrong password forgets the stops; so does the right one.
  nowMs += LoginGuard::kForgetAfterMs;
  for (uint32_t i = 0; i < LoginGuard::kTriesBeforeStop - 1; ++i)
    guard.CountFailure(kGuesser, nowMs);
  // The length starts again at the first step instead of staying at the cap.
  EXPECT_EQ(guard.CountFailure(kGuesser, nowMs), LoginGuard::kFirstStopMs);
  guard.CountSuccess(kGuesser);
  EXPECT_EQ(guard.StoppedForMs(kGuesser, nowMs), 0);
  EXPECT_EQ(guard.CountFailure(kGuesser, nowMs), 0);
}

TEST(LoginGuardTest, KeepsAGuessersStopWhileForgedAddressesGuessOnce) {
  LoginGuard guard;
  for (uint32_t i = 0; i < LoginGuard::kTriesBeforeStop; ++i) guard.CountFailure(kGuesser, 1000);
  // Each of these addresses fails just once. However many the guard remembers, they must not push
  // out the record of an address that is stopped.
  for (uint32_t forged = 0; forged < 100'000; ++forged)
    guard.CountFailure(0x0A000000 + forged, 1000);
  EXPECT_EQ(guard.StoppedForMs(kGuesser, 1000), LoginGuard::kFirstStopMs);
}

}  // namespace
