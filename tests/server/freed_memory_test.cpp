#include "server/freed_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t kMb = int64_t{1} << 20;

TEST(FreedMemoryRule, GivesBackAfterGrowthOrOnceAnInterval) {
  struct Look {
    int64_t nowMs;
    int64_t residentMb;
    bool isDue;
  };
  constexpr int64_t kGrowth = FreedMemoryRule::kGrowthBytes / kMb;
  FreedMemoryRule rule(1'000, 100 * kMb);
  // Giving back leaves a smaller size, as at 5 000 ms; taking that memory again is no growth.
  const Look looks[] = {
      {2'000, 100, false},               // Nothing grew.
      {3'000, 99 + kGrowth, false},      // Grown, but by less than the growth that counts.
      {4'000, 100 + kGrowth, true},      // Grown by exactly that; from now on it counts from here.
      {5'000, 90, false},                // What was given back
      {6'000, 99 + kGrowth * 2, false},  // and taken again, and a little more.
      {7'000, 100 + kGrowth * 2, true},
      {66'999, 50, false},            // Shrinking never makes it due.
      {67'000, 50, true},             // The interval since the last time has passed.
      {68'000, 49 + kGrowth, false},  // It counts from the size at that look.
      {69'000, 50 + kGrowth, true},
  };
  for (const Look& look : looks) {
    EXPECT_EQ(rule.Look(look.nowMs, look.residentMb * kMb), look.isDue)
        << "at " << look.nowMs << " ms with " << look.residentMb << " MB";
  }
}

TEST(FreedMemoryReturner, ReadsTheResidentSizeAndStopsWhenDestroyed) {
  const int64_t before = ResidentBytes();
  EXPECT_GT(before, 0);
  {
    std::vector<char> touched(32 * kMb, 1);
    EXPECT_GE(ResidentBytes(), before + 16 * kMb);
  }
  // A stop that its thread missed would hang here.
  const FreedMemoryReturner returner;
}

}  // namespace
