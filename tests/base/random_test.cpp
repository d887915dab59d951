#include "base/random.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>

namespace {

// The library's twister, with its state loaded from our seed expansion.
std::mt19937 ReferenceGenerator(uint32_t oddSeed) {
  std::stringstream state;
  for (size_t i = 0; i < std::mt19937::state_size; ++i, oddSeed *= 69069) state << oddSeed << ' ';
  state << std::mt19937::state_size;
  std::mt19937 generator;
  state >> generator;
  return generator;
}

// The generator is the process's: this has to be its first draw, so it comes before every test
// that seeds it.
TEST(Random, StartsAsIfSeededWith4357) { EXPECT_EQ(NextRandom(), ReferenceGenerator(4357)()); }

TEST(Random, FollowsTheTwisterFromTheSeedForcedOdd) {
  SeedRandom(2);
  std::mt19937 reference = ReferenceGenerator(3);
  for (int draw = 0; draw < 1300; ++draw) ASSERT_EQ(NextRandom(), reference()) << draw;

  reference.discard(3 * 624 - 1300);
  EXPECT_EQ(RefillRandomState(), reference());
  EXPECT_FLOAT_EQ(NextRandomFloat(), static_cast<float>(reference()) / 4294967296.0f);
}

TEST(Random, SystemSourceDoesNotRepeatItself) {
  std::array<uint8_t, 32> first{}, second{};
  ASSERT_TRUE(FillWithSystemRandom(first));
  ASSERT_TRUE(FillWithSystemRandom(second));
  EXPECT_NE(first, second);
}

}  // namespace
