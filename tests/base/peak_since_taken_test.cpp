#include "base/peak_since_taken.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(PeakSinceTaken, GivesTheLargestNotedSinceTheLastTake) {
  PeakSinceTaken peak;
  EXPECT_EQ(peak.Take(), 0);
  for (const int64_t value : {5, 17, 3, 17, 9}) peak.Note(value);
  EXPECT_EQ(peak.Take(), 17);
  EXPECT_EQ(peak.Take(), 0);
  peak.Note(4);
  EXPECT_EQ(peak.Take(), 4);
}

// Each thread notes its own values from the largest down, so the peak comes first and every later
// note is a smaller one racing to replace it: a check and a store apart would lose it.
TEST(PeakSinceTaken, KeepsThePeakAgainstSmallerNotesFromOtherThreads) {
  PeakSinceTaken peak;
  constexpr int kThreads = 4;
  constexpr int64_t kNotesEach = 20'000;
  std::vector<std::thread> noters;
  for (int thread = 0; thread < kThreads; ++thread) {
    noters.emplace_back([&peak, thread] {
      for (int64_t i = kNotesEach - 1; i >= 0; --i) peak.Note(i * kThreads + thread);
    });
  }
  for (std::thread& noter : noters) noter.join();
  EXPECT_EQ(peak.Take(), kNotesEach * kThreads - 1);
  EXPECT_EQ(peak.Take(), 0);
}

}  // namespace
