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
    int64_t afterMb;  // The resident size once given back, when due.
  };
  constexpr int64_t kGrowth = FreedMemoryRule::kGrowthBytes / kMb;
  FreedMemoryRule rule;
  rule.Returned(1'000, 100 * kMb);
  const Look looks[] = {
      {2'000, 100, false, 0},            // Nothing grew.
      {3'000, 99 + kGrowth, false, 0},   // Grown, but by less than the growth that counts.
      {4'000, 100 + kGrowth, true, 90},  // Grown by exactly that; from now on it counts from 90.
      {5'000, 89 + kGrowth, false, 0},
      {6'000, 90 + kGrowth, true, 95},  // Less came back than grew: it counts from there.
      {7'000, 94 + kGrowth, false, 0},
      {65'999, 50, false, 0},  // Shrinking never makes it due.
      {66'000, 50, true, 50},  // The interval since the last time has passed.
      {67'000, 50, false, 0},
  };
  for (const Look& look : looks) {
    EXPECT_EQ(rule.IsDue(look.nowMs, look.residentMb * kMb), look.isDue)
        << "at " << look.nowMs << " ms with " << look.residentMb << " MB";
    if (look.isDue) rule.Returned(look.nowMs, look.afterMb * kMb);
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
