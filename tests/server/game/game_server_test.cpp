#include "server/game_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/console/process_requests.h"
#include "support/base/manual_clock.h"
#include "tests/server/game/game_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class GameServerTest : public GameFixture, public ::testing::Test {
 protected:
  // The first tick measures nothing.
  GameServer& StartGame() {
    GameServer& game = MakeGame();
    EXPECT_TRUE(game.IsReady());
    game.StartGameMode(true);
    game.Tick();
    calls_.clear();
    roster_.calls.clear();
    return game;
  }

  ManualClock clock_;
};

TEST_F(GameServerTest, StartsTheFirstGameModeWithTheFilterScripts) {
  console_.RunConsoleLine("filterscripts one broken two");
  GameServer& game = MakeGame();
  ASSERT_TRUE(game.IsReady());
  EXPECT_EQ(game.State(), GameState::BeforeFirstGameMode);
  EXPECT_STREQ(Console().GetStringVariable("worldtime"), "12:00");
  EXPECT_THAT(std::string(getenv("AMXFILE")), ::testing::EndsWith("/scriptfiles/"));

  game.StartGameMode(true);
  EXPECT_THAT(calls_,
              ElementsAre("load one", "load broken", "load two", "start gamemodes/alpha.amx"));
  EXPECT_THAT(roster_.calls, ElementsAre("reset for start"));
  EXPECT_EQ(game.State(), GameState::Running);
  EXPECT_TRUE(game.IsGameModeRunning());
}

TEST_F(GameServerTest, EndsTheGameModeAndStartsTheNextAfterTwelveSeconds) {
  console_.RunConsoleLine("gamemode0 alpha 1");
  console_.RunConsoleLine("gamemode1 beta 1");
  roster_.connected = {0, 3};
  GameServer& game = StartGame();
  game.SetWeather(44);
  game.SetGravity(0.01f);
  game.world.interiorWeapons = true;
  game.world.stuntBonus = false;

  ASSERT_TRUE(game.SelectGameMode(nullptr));
  game.EndGameMode();
  EXPECT_THAT(calls_, ElementsAre("end"));
  EXPECT_THAT(roster_.calls, ElementsAre("reset for change"));
  EXPECT_EQ(game.State(), GameState::BetweenGameModes);
  EXPECT_FALSE(game.IsGameModeRunning());
  // The world and the rules both show its defaults again, but what gamemodes share stays.
  EXPECT_EQ(game.world.weather, 1);
  EXPECT_FALSE(game.world.interiorWeapons);
  EXPECT_FALSE(game.world.stuntBonus);
  EXPECT_STREQ(Console().GetStringVariable("weather"), "1");
  EXPECT_STREQ(Console().GetStringVariable("gravity"), "0.008000");
  EXPECT_STREQ(Console().GetStringVariable("worldtime"), "12:00");

  calls_.clear();
  const int httpPasses = RecordingScripts::httpPasses;
  clock_.AdvanceMs(6000);
  game.Tick();
  clock_.AdvanceMs(6000);
  game.Tick();
  EXPECT_THAT(calls_, IsEmpty());
  // Finished web requests wait for the next gamemode.
  EXPECT_EQ(RecordingScripts::httpPasses, httpPasses);
  clock_.AdvanceMs(1);
  game.Tick();
  EXPECT_THAT(calls_, ElementsAre("start gamemodes/beta.amx", "fs connect 0", "gm connect 0",
                                  "fs connect 3", "gm connect 3"));
  EXPECT_EQ(game.State(), GameState::Running);
}

TEST_F(GameServerTest, EndsTheGameModeOnRequestButNotAgainInThePause) {
  GameServer& game = StartGame();
  game.ServeGameModeExitRequest();
  EXPECT_THAT(calls_, IsEmpty());
  GameModeExitRequested = true;
  game.ServeGameModeExitRequest();
  EXPECT_EQ(game.State(), GameState::BetweenGameModes);
  clock_.AdvanceMs(7000);
  game.Tick();
  GameModeExitRequested = true;
  game.ServeGameModeExitRequest();
  EXPECT_FALSE(GameModeExitRequested);
  // The pause goes on from where it was.
  clock_.AdvanceMs(5001);
  game.Tick();
  EXPECT_THAT(calls_, ElementsAre("end", "start gamemodes/alpha.amx"));
}

struct TimerCase {
  const char* name;
  int64_t tickUs;
  int ticks;
  int64_t timerMs;
};

class GameServerTimerTest : public GameServerTest,
                            public ::testing::WithParamInterface<TimerCase> {};

// The fractions of a millisecond add up instead of being lost each tick.
TEST_P(GameServerTimerTest, MovesTheTimersOnByTheWholeTime) {
  GameServer& game = StartGame();
  const int httpPasses = RecordingScripts::httpPasses;
  for (int tick = 0; tick < GetParam().ticks; ++tick) {
    clock_.AdvanceUs(GetParam().tickUs);
    game.Tick();
  }
  EXPECT_EQ(RecordingScripts::timerMs, GetParam().timerMs);
  // One pass over the web requests in each tick.
  EXPECT_EQ(RecordingScripts::httpPasses - httpPasses, GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(Ticks, GameServerTimerTest,
                         ::testing::Values(TimerCase{"Slow", 7900, 1, 7},
                                           TimerCase{"Usual", 5700, 10, 57},
                                           TimerCase{"NoSleep", 300, 10, 3}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(GameServerTest, CountsTheTicksOfEachWholeSecond) {
  GameServer& game = StartGame();
  for (int tick = 0; tick < 4; ++tick) {
    clock_.AdvanceMs(200);
    game.Tick();
  }
  EXPECT_EQ(game.TickRate(), 0);
  clock_.AdvanceMs(200);
  game.Tick();
  // The window had the start's tick and four more; this one opens the next.
  EXPECT_EQ(game.TickRate(), 5);
  EXPECT_NEAR(game.UptimeSeconds(), 1.0, 1e-6);
}

TEST_F(GameServerTest, FillsTheClassTableAndEmptiesItForTheNextGameMode) {
  GameServer& game = StartGame();
  SpawnInfo spawn;
  spawn.skin = 7;
  for (int index = 0; index < kClassCapacity; ++index) ASSERT_EQ(game.AddPlayerClass(spawn), index);
  EXPECT_EQ(game.AddPlayerClass(spawn), kClassCapacity);
  const int32_t lastSkin = game.classes[318].skin;  // A packed field binds to no reference.
  EXPECT_EQ(lastSkin, 7);
  game.EndGameMode();
  game.StartGameMode(false);
  EXPECT_EQ(game.classCount, 0);
}

TEST_F(GameServerTest, KicksOnlyPlayersThatExist) {
  roster_.connected = {2};
  GameServer& game = StartGame();
  game.KickPlayer(1000);
  game.KickPlayer(-1);
  game.KickPlayer(5);
  EXPECT_THAT(roster_.calls, IsEmpty());
  game.KickPlayer(2);
  EXPECT_THAT(roster_.calls, ElementsAre("remove 2 2"));
}

TEST_F(GameServerTest, RemovesThePlayersAtShutdownAfterTheScripts) {
  roster_.connected = {1};
  StartGame();
  game_.reset();
  EXPECT_THAT(roster_.calls, ElementsAre("remove 1 0"));
}

TEST_F(GameServerTest, TellsAPlayerWhoJoinsBetweenGameModesAboutTheOthers) {
  roster_.connected = {4};
  GameServer& game = MakeGame();
  game.InitPlayerWorld(4);
  EXPECT_THAT(roster_.calls, IsEmpty());
  game.StartGameMode(false);
  game.EndGameMode();
  roster_.calls.clear();
  game.InitPlayerWorld(4);
  EXPECT_THAT(roster_.calls, ElementsAre("list to 4"));
}

TEST(WeaponNameTest, NamesTheWeaponsLetterForLetter) {
  const std::vector<std::pair<int, std::string>> names{{1, "Brass Knuckles"},
                                                       {3, "Nite Stick"},
                                                       {11, "Dildo"},
                                                       {18, "Molotov Cocktail"},
                                                       {22, "Colt 45"},
                                                       {36, "Heat Seaker"},
                                                       {46, "Parachute"},
                                                       {49, "Vehicle"},
                                                       {54, "Splat"},
                                                       {0, ""},
                                                       {19, ""},
                                                       {47, ""},
                                                       {55, ""},
                                                       {255, ""},
                                                       {-1, ""}};
  for (const auto& [id, name] : names) EXPECT_EQ(GameServer::GetWeaponName(id), name) << id;
}

}  // namespace
