#include "server/game_mode_rotation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/world/game_fixture.h"

namespace {

class RotationTest : public GameFixture, public ::testing::Test {
 protected:
  void SetEntries(const std::vector<std::string>& entries) {
    for (size_t index = 0; index < entries.size(); ++index) {
      *Config().gameModes[index] = entries[index];
    }
  }

  // The gamemode of each of `count` automatic choices.
  std::vector<std::string> Choose(int count) {
    std::vector<std::string> chosen;
    for (int choice = 0; choice < count; ++choice) {
      EXPECT_TRUE(rotation_.SelectGameMode(nullptr));
      chosen.push_back(rotation_.ModePath());
    }
    return chosen;
  }

  GameModeRotation rotation_;
};

constexpr char kAlpha[] = "gamemodes/alpha.amx";
constexpr char kBeta[] = "gamemodes/beta.amx";

struct RotationCase {
  const char* name;
  std::vector<std::string> entries;
  std::vector<std::string> played;
};

class RotationOrderTest : public RotationTest,
                          public ::testing::WithParamInterface<RotationCase> {};

TEST_P(RotationOrderTest, PlaysEachEntryItsCountAndWrapsAtTheFirstEmptyOne) {
  SetEntries(GetParam().entries);
  EXPECT_EQ(Choose(static_cast<int>(GetParam().played.size())), GetParam().played);
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, RotationOrderTest,
    ::testing::Values(
        RotationCase{
            "Counts", {"alpha 2", "beta 1"}, {kAlpha, kAlpha, kBeta, kAlpha, kAlpha, kBeta}},
        RotationCase{
            "Alternating", {"alpha 1", "beta 1", "", "alpha 1"}, {kAlpha, kBeta, kAlpha, kBeta}},
        RotationCase{"NoCountIsForEver", {"alpha", "beta 1"}, {kAlpha, kAlpha, kAlpha}},
        RotationCase{"ZeroIsForEver", {" alpha 0 ", "beta"}, {kAlpha, kAlpha, kAlpha}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(RotationTest, AskingForTheNextNameMovesOnWhateverTheCount) {
  SetEntries({"alpha 5", "beta 1"});
  ASSERT_TRUE(rotation_.SelectGameMode(nullptr));
  const std::optional<std::string> next = rotation_.NextGameModeName();
  ASSERT_EQ(next, "beta");
  ASSERT_TRUE(rotation_.SelectGameMode(&*next));
  EXPECT_EQ(rotation_.ModePath(), kBeta);
  EXPECT_EQ(Choose(1), std::vector<std::string>{kAlpha});
}

TEST_F(RotationTest, ANamedGameModeLeavesTheRotationWhereItWas) {
  SetEntries({"alpha 2", "beta 1"});
  ASSERT_TRUE(rotation_.SelectGameMode(nullptr));
  const std::string beta = "beta";
  ASSERT_TRUE(rotation_.SelectGameMode(&beta));
  // The named choice forgets the count, so entry 0 is done with.
  EXPECT_EQ(Choose(3), (std::vector<std::string>{kBeta, kAlpha, kAlpha}));
}

TEST_F(RotationTest, AMissingFileOrEntryChoosesNothing) {
  SetEntries({"alpha 1", "gamma 1"});
  ASSERT_TRUE(rotation_.SelectGameMode(nullptr));
  EXPECT_FALSE(rotation_.SelectGameMode(nullptr));
  const std::string gamma = "gamma";
  EXPECT_FALSE(rotation_.SelectGameMode(&gamma));
  EXPECT_EQ(rotation_.ModePath(), kAlpha);

  SetEntries({"", ""});
  GameModeRotation empty;
  EXPECT_FALSE(empty.SelectGameMode(nullptr));
  EXPECT_EQ(empty.NextGameModeName(), std::nullopt);
}

}  // namespace
