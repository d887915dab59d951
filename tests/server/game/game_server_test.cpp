/*
 * Drives a game server through its states (before the first gamemode, running, and the pause
 * between two) and checks what scripts, players and the world see at each step. Time is moved by
 * hand on a manual clock, and Tick then acts on what has passed, so a pause of twelve seconds
 * costs no real wait. Script activity is read back from the ordered list calls_ and from static
 * counters in RecordingScripts. Tests that need a running game begin with StartGame, while the
 * others call MakeGame and choose the moment of StartGameMode themselves.
 */
#include "server/game_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/console/process_requests.h"
#include "server/world/player_pool.h"
#include "support/base/manual_clock.h"
#include "support/net/game_client.h"
#include "support/world/game_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class GameServerTest : public GameFixture, public ::testing::Test {
 protected:
  GameServerTest() {
    // Each call of this hook moves the manual clock on by 1 ms, so time can pass outside the
    // explicit advances in the tests.
    advanceClock = [this] { clock_.AdvanceMs(1); };
  }

  // The first tick measures nothing.
  GameServer& StartGame() {
    GameServer& game = MakeGame();
    EXPECT_TRUE(game.IsReady());
    game.StartGameMode(true);
    game.Tick();
    // Drops the entries made by the start, so that a test's expected list holds just what it
    // caused itself.
    calls_.clear();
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
  // The list is matched in order: the filter scripts load as configured, "two" is still tried
  // after "broken", and the gamemode starts last.
  EXPECT_THAT(calls_,
              ElementsAre("load one", "load broken", "load two", "start gamemodes/alpha.amx"));
  EXPECT_TRUE(game.playerPool && game.vehiclePool && game.pickupPool && game.objectPool &&
              game.menuPool && game.textDrawPool && game.textLabelPool && game.gangZonePool &&
              game.actorPool);
  EXPECT_EQ(game.State(), GameState::Running);
  EXPECT_TRUE(game.IsGameModeRunning());
}

TEST_F(GameServerTest, EndsTheGameModeAndStartsTheNextAfterTwelveSeconds) {
  console_.RunConsoleLine("gamemode0 alpha 1");
  console_.RunConsoleLine("gamemode1 beta 1");
  // The clients are not pumped through the pause, which must not time them out.
  console_.RunConsoleLine("playertimeout 60000");
  GameServer& game = StartGame();
  GameClient first(static_cast<uint16_t>(Config().port), "127.0.0.2");
  GameClient second(static_cast<uint16_t>(Config().port), "127.0.0.3");
  ASSERT_TRUE(Join(first, "First"));
  ASSERT_TRUE(Join(second, "Second"));
  game.playerPool->score[first.PlayerIndex()] = 5;
  game.SetWeather(44);
  game.SetGravity(0.01f);
  game.world.interiorWeapons = true;
  game.world.stuntBonus = false;

  // Moves the choice on from alpha, which is why beta is the one that starts after the pause.
  ASSERT_TRUE(game.SelectGameMode(nullptr));
  game.EndGameMode();
  EXPECT_THAT(calls_, ElementsAre("end"));
  // The players stay; the rest of the world goes with the gamemode.
  EXPECT_TRUE(game.IsPlayerConnected(first.PlayerIndex()));
  EXPECT_TRUE(game.playerPool);
  EXPECT_FALSE(game.vehiclePool || game.pickupPool || game.objectPool || game.menuPool ||
               game.textDrawPool || game.textLabelPool || game.gangZonePool || game.actorPool);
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
  // The counter is static and keeps counting across ticks, so its value is noted here and compared
  // after the pause.
  const int httpPasses = RecordingScripts::httpPasses;
  clock_.AdvanceMs(6000);
  game.Tick();
  clock_.AdvanceMs(6000);
  game.Tick();
  EXPECT_THAT(calls_, IsEmpty());
  // Finished web requests wait for the next gamemode.
  EXPECT_EQ(RecordingScripts::httpPasses, httpPasses);
  // The two advances above add up to exactly 12000 ms, which is not enough. The pause ends on the
  // first tick beyond that, at 12001 ms.
  clock_.AdvanceMs(1);
  game.Tick();
  const std::string one = std::to_string(first.PlayerIndex());
  const std::string two = std::to_string(second.PlayerIndex());
  // Players who stayed are announced to the new gamemode as if they had just connected, one player
  // at a time, with the filter scripts told before the gamemode.
  EXPECT_THAT(calls_, ElementsAre("start gamemodes/beta.amx", "fs connect " + one,
                                  "gm connect " + one, "fs connect " + two, "gm connect " + two));
  EXPECT_EQ(game.State(), GameState::Running);
  EXPECT_TRUE(game.vehiclePool && game.actorPool);
  // The player pool outlives the gamemode, but the score of 5 set earlier does not.
  EXPECT_EQ(game.playerPool->score[first.PlayerIndex()], 0);
}

TEST_F(GameServerTest, EndsTheGameModeOnRequestButNotAgainInThePause) {
  GameServer& game = StartGame();
  // Without the flag the call does nothing, so it can be made at any time.
  game.ServeGameModeExitRequest();
  EXPECT_THAT(calls_, IsEmpty());
  GameModeExitRequested = true;
  game.ServeGameModeExitRequest();
  EXPECT_EQ(game.State(), GameState::BetweenGameModes);
  clock_.AdvanceMs(7000);
  game.Tick();
  // A request made 7000 ms into the pause is used up: the flag is cleared, yet no second "end" is
  // recorded.
  GameModeExitRequested = true;
  game.ServeGameModeExitRequest();
  EXPECT_FALSE(GameModeExitRequested);
  // The pause goes on from where it was.
  clock_.AdvanceMs(5001);
  // 7000 + 5001 = 12001 ms since the end, just past the limit. Had the second request restarted
  // the pause, only 5001 ms would count and alpha would not start yet.
  game.Tick();
  EXPECT_THAT(calls_, ElementsAre("end", "start gamemodes/alpha.amx"));
}

// One run of equal ticks: the length of each in microseconds, how many there are, and the whole
// milliseconds the timers must have received in total.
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
  // This is compared as a total, not as a difference, so it relies on StartGame leaving no timer
  // time behind.
  EXPECT_EQ(RecordingScripts::timerMs, GetParam().timerMs);
  // One pass over the web requests in each tick.
  EXPECT_EQ(RecordingScripts::httpPasses - httpPasses, GetParam().ticks);
}

// Ten ticks of 5700 us make 57 ms, where cutting each to 5 ms would give 50. Ten of 300 us make 3
// ms, where cutting each would give 0. A single 7900 us tick passes on 7 ms.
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
  // Four ticks of 200 ms reach 800 ms, so no second is complete and the rate still has its
  // starting value.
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
  // A full table answers with its capacity, one past the last valid index, so the result must be
  // checked before it is used as an index.
  EXPECT_EQ(game.AddPlayerClass(spawn), kClassCapacity);
  const int32_t lastSkin = game.classes[318].skin;  // A packed field binds to no reference.
  EXPECT_EQ(lastSkin, 7);
  game.EndGameMode();
  game.StartGameMode(false);
  EXPECT_EQ(game.classCount, 0);
}

TEST_F(GameServerTest, KicksOnlyPlayersThatExist) {
  GameServer& game = StartGame();
  GameClient client(static_cast<uint16_t>(Config().port), "127.0.0.2");
  ASSERT_TRUE(Join(client, "Kicked"));
  const PlayerIndex id = client.PlayerIndex();
  game.KickPlayer(1000);
  game.KickPlayer(-1);
  // Covers an index far too high, a negative one and one next to the joined player that nobody
  // holds; none of them may touch the real player.
  game.KickPlayer(id + 1);
  EXPECT_TRUE(game.IsPlayerConnected(id));
  game.KickPlayer(id);
  EXPECT_FALSE(game.IsPlayerConnected(id));
  // The server forgets the player at once, but the client learns of it only when it is pumped.
  EXPECT_TRUE(client.PumpUntil([&] { return client.State() == ClientState::Closed; }));
}

TEST_F(GameServerTest, TellsAPlayerWhoJoinsBetweenGameModesAboutTheOthers) {
  GameServer& game = MakeGame();
  game.StartGameMode(false);
  game.EndGameMode();
  GameClient client(static_cast<uint16_t>(Config().port), "127.0.0.2");
  // He has the settings already.
  ASSERT_TRUE(Join(client, "Late"));
  // Joining works during the pause, and the newcomer is told that the gamemode has ended although
  // that happened before he came.
  EXPECT_TRUE(client.AwaitRpc(GameModeEndedRpc));
}

}  // namespace
