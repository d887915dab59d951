// The world's settings, a player's time and weather, and the server's clock, set from scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "server/console/variable_store.h"
#include "server/world/player.h"
#include "tests/natives/native_wire.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string ConsoleText(std::string_view name) {
  const char* const text = Console().GetStringVariable(name);
  return text ? text : "(none)";
}

// Two clients are joined so that each test can tell a message sent to everybody from one sent to a
// single player.
class WorldSettingsNativesTest : public NativesTest {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so it has to be called by name. The game must then be
    // started before clients can join it.
    NativesTest::SetUp();
    StartGame(nullptr);
    first_ = &Join("127.0.0.2");
    second_ = &Join("127.0.0.3");
    Sync(*second_);
  }

  // Valid only while a game is running, since it reaches through game_.
  WorldSettings& World() { return game_->world; }

  // Pointers, because the clients join in SetUp, after the fixture has been constructed. The
  // fixture does not delete them.
  GameClient* first_ = nullptr;
  GameClient* second_ = nullptr;
};

TEST_F(WorldSettingsNativesTest, SendHourWeatherAndGravityToEverybody) {
  // No range test: hour 25 is sent and stored.
  EXPECT_EQ(Call("SetWorldTime", 25).value, 1);
  // Weather is cut to its low byte both on the wire and in the world: 0x1FF becomes 0xFF, or 255.
  EXPECT_EQ(Call("SetWeather", 0x1FF).value, 1);
  EXPECT_EQ(Call("SetGravity", 0.01f).value, 1);
  for (GameClient* client : {first_, second_}) {
    EXPECT_THAT(Payloads(*client, SetWorldTimeRpc), ElementsAre(Bytes{25}));
    EXPECT_THAT(Payloads(*client, SetWeatherRpc), ElementsAre(Bytes{0xFF}));
    // Gravity travels as the four bytes of the float, so the expected payload is built from the
    // same literal and compared exactly.
    EXPECT_THAT(Payloads(*client, SetGravityRpc), ElementsAre(Wire().F32(0.01f)));
  }
  EXPECT_EQ(World().worldHour, 25);
  EXPECT_EQ(World().weather, 255);
  // The natives also keep the console variables in step: the hour is shown with ":00" after it and
  // gravity with six decimals.
  EXPECT_EQ(ConsoleText("worldtime"), "25:00");
  EXPECT_EQ(ConsoleText("weather"), "255");
  EXPECT_EQ(ConsoleText("gravity"), "0.010000");
  EXPECT_EQ(Call("GetGravity").Float(), 0.01f);
}

TEST_F(WorldSettingsNativesTest, SetOnePlayersWeatherAndStuntBonusAlone) {
  EXPECT_EQ(Call("SetPlayerWeather", IdOf(*second_), 9).value, 1);
  EXPECT_THAT(Payloads(*second_, SetWeatherRpc), ElementsAre(Bytes{9}));
  EXPECT_THAT(Payloads(*first_, SetWeatherRpc), IsEmpty());
  // One player's weather must leave the world's value at its default.
  EXPECT_EQ(World().weather, kDefaultWeather);

  // Only 1 is true.
  EXPECT_EQ(Call("EnableStuntBonusForPlayer", IdOf(*second_), 1).value, 1);
  EXPECT_EQ(Call("EnableStuntBonusForPlayer", IdOf(*second_), 2).value, 1);
  // The flag is a single bit at the top of its byte, so true arrives as 0x80 and false as 0x00.
  // The payloads stand in call order: 1 turned the bonus on and 2 turned it off.
  EXPECT_THAT(Payloads(*second_, EnableStuntBonusRpc), ElementsAre(Bytes{0x80}, Bytes{0x00}));
  // The last call turned the bonus off for one player, yet the world's own flag is still on.
  EXPECT_TRUE(World().stuntBonus);

  EXPECT_EQ(Call("EnableStuntBonusForAll", 2).value, 1);
  EXPECT_FALSE(World().stuntBonus);
  // A single payload also proves that the two calls for the second player never reached the first.
  EXPECT_THAT(Payloads(*first_, EnableStuntBonusRpc), ElementsAre(Bytes{0x00}));
  EXPECT_EQ(Call("EnableStuntBonusForAll", 1).value, 1);
  EXPECT_TRUE(World().stuntBonus);

  EXPECT_EQ(Call("SetPlayerWeather", 998, 9).value, 0);
  EXPECT_EQ(Call("EnableStuntBonusForPlayer", 998, 1).value, 0);
}

// These reach only players who join afterwards, in their game settings.
TEST_F(WorldSettingsNativesTest, StoreTheSettingsOfLaterJoinsAndSendNothing) {
  // The natives differ in the number and type of their arguments, so a case carries them as a
  // list, with a test of the field that the native should have changed.
  struct Case {
    const char* native;
    ScriptValues arguments;
    std::function<bool(const WorldSettings&)> stored;
  };
  // Values are kept without a range test, such as marker mode 7 and a drop amount of -3.
  // AllowInteriorWeapons takes 5 as true, unlike the stunt bonus natives, for which only 1 is.
  const Case cases[] = {
      {"ShowNameTags", {0}, [](const auto& world) { return !world.showNameTags; }},
      {"ShowPlayerMarkers", {7}, [](const auto& world) { return world.playerMarkerMode == 7; }},
      {"AllowInteriorWeapons", {5}, [](const auto& world) { return world.interiorWeapons; }},
      {"UsePlayerPedAnims", {}, [](const auto& world) { return world.playerPedAnimations; }},
      {"LimitGlobalChatRadius",
       {20.5f},
       [](const auto& world) { return world.chatRadiusLimited && world.chatRadius == 20.5f; }},
      {"LimitPlayerMarkerRadius",
       {30.0f},
       [](const auto& world) { return world.markerRadiusLimited && world.markerRadius == 30.0f; }},
      {"DisableInteriorEnterExits",
       {},
       [](const auto& world) { return world.interiorEntrancesDisabled; }},
      {"SetNameTagDrawDistance",
       {12.5f},
       [](const auto& world) { return world.nameTagDrawDistance == 12.5f; }},
      {"DisableNameTagLOS", {}, [](const auto& world) { return !world.nameTagLineOfSight; }},
      {"SetDeathDropAmount", {-3}, [](const auto& world) { return world.deathDropAmount == -3; }},
  };
  for (const Case& setting : cases) {
    // All cases run in the same world and nothing is reset between them, so each check must look
    // only at the fields of its own native.
    EXPECT_EQ(CallNativeWith(RegisterGameNativesOnly, setting.native, setting.arguments).value, 1);
    EXPECT_TRUE(setting.stored(World())) << setting.native;
  }
  // The client must catch up with the server first; otherwise the lists could be empty merely
  // because a message had not arrived yet.
  Sync(*first_);
  EXPECT_THAT(Received(*first_, GameSettingsRpc), IsEmpty());
  for (const uint8_t rpc : {SetWorldTimeRpc, SetWeatherRpc, EnableStuntBonusRpc}) {
    EXPECT_THAT(Received(*first_, rpc), IsEmpty());
  }
}

TEST_F(WorldSettingsNativesTest, SetAndReadAPlayersClock) {
  const cell id = IdOf(*first_);
  // The minute's low 8 bits.
  EXPECT_EQ(Call("SetPlayerTime", id, 7, 0x105).value, 1);
  // The switch is also cut to its low byte: 0x101 becomes 1, which turns the clock on.
  EXPECT_EQ(Call("TogglePlayerClock", id, 0x101).value, 1);
  EXPECT_THAT(Payloads(*first_, SetPlayerTimeRpc), ElementsAre(Bytes{7, 5}));
  EXPECT_THAT(Payloads(*first_, TogglePlayerClockRpc), ElementsAre(Bytes{1}));

  // With the clock on, the player's own time is read back. Cells are numbered by argument from 0,
  // so the hour is 1 and the minute 2.
  const NativeOutcome running = Call("GetPlayerTime", id, ByRef(), ByRef());
  EXPECT_EQ(running.value, 1);
  EXPECT_EQ(running.Cell(1), 7);
  EXPECT_EQ(running.Cell(2), 5);

  // The running copy stays a time of day.
  PlayerOf(*first_).clock = 1500.5f;
  // The clock counts minutes and wraps after 1440: 1500.5 leaves 60.5, which reads as hour 1,
  // minute 0 with the fraction dropped.
  const NativeOutcome wrapped = Call("GetPlayerTime", id, ByRef(), ByRef());
  EXPECT_EQ(wrapped.Cell(1), 1);
  EXPECT_EQ(wrapped.Cell(2), 0);

  // With the clock off, the world's hour and minute 0.
  EXPECT_EQ(Call("TogglePlayerClock", id, 0).value, 1);
  // An hour unlike the 1 that the player's own clock would give, so the source of the answer is
  // clear.
  World().worldHour = 18;
  // Starting from -1 shows that the minute 0 was really written.
  const NativeOutcome off = Call("GetPlayerTime", id, ByRef(-1), ByRef(-1));
  EXPECT_EQ(off.Cell(1), 18);
  EXPECT_EQ(off.Cell(2), 0);

  const NativeOutcome absent = Call("GetPlayerTime", 998, ByRef(-1), ByRef(-1));
  EXPECT_EQ(absent.value, 0);
  EXPECT_EQ(absent.Cell(1), -1);
  EXPECT_EQ(Call("SetPlayerTime", 998, 1, 1).value, 0);
  EXPECT_EQ(Call("TogglePlayerClock", 998, 1).value, 0);
}

TEST_F(WorldSettingsNativesTest, TellTheClockAndLogTheDeprecatedTeleports) {
  // Read before the native runs, so the difference can't be negative if both use the same clock.
  // The upper bound is wide enough for a slow run.
  const cell before = static_cast<cell>(GameServer::GetTime());
  const cell now = Call("GetTickCount").value;
  EXPECT_GE(now - before, 0);
  EXPECT_LT(now - before, 60000);

  // Both natives still report success to the script; the deprecation shows only in the log.
  EXPECT_EQ(Call("AllowPlayerTeleport", 1).value, 1);
  EXPECT_EQ(Call("AllowAdminTeleport", 1).value, 1);
  EXPECT_THAT(Logged(), Contains("AllowPlayerTeleport() : function is deprecated. Please see "
                                 "OnPlayerClickMap()"));
  EXPECT_THAT(Logged(), Contains("AllowAdminTeleport() : function is deprecated. Please see "
                                 "OnPlayerClickMap()"));
}

}  // namespace
