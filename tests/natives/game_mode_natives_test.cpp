// Classes, spawn records, teams and skins as scripts set them, and the end of a gamemode.
#include <filesystem>
#include <string>

#include "natives/game_mode_natives.h"
#include "server/console/process_requests.h"
#include "server/console/variable_store.h"
#include "tests/natives/player_natives_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

// Team 7, skin 0x102, at (1, 2, 3) facing 90, with weapons 24, 31, 0 and ammunition 50, 300, 0,
// as the record lies in the class table and on the wire.
const Bytes kSpawnRecord = {
    0x07,                                            // Team.
    0x02, 0x01, 0x00, 0x00,                          // Skin.
    0x00,                                            // Reserved.
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,  // x, y.
    0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0xB4, 0x42,  // z, facing angle.
    0x18, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00,  // Weapons 1 and 2.
    0x00, 0x00, 0x00, 0x00,                          // Weapon 3.
    0x32, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00,  // Ammunition 1 and 2.
    0x00, 0x00, 0x00, 0x00,                          // Ammunition 3.
};

Bytes BytesOf(const SpawnInfo& info) {
  const auto* const first = reinterpret_cast<const uint8_t*>(&info);
  return {first, first + sizeof info};
}

// The status that `GameModeExit` would have ended the process with; -1 while it has not.
int g_endStatus = -1;

class GameModeNativesTest : public PlayerNativesTest {
 protected:
  void SetUp() override {
    PlayerNativesTest::SetUp();
    g_endStatus = -1;
    SetProcessEnd([](int status) { g_endStatus = status; });
  }
  void TearDown() override {
    SetProcessEnd(nullptr);
    GameModeExitRequested = false;
  }
};

TEST_F(GameModeNativesTest, AddClassesUntilTheTableIsFull) {
  EXPECT_EQ(Call("AddPlayerClassEx", 256 + 7, 0x102, 1.0f, 2.0f, 3.0f, 90.0f, 24, 50, 31, 300, 0, 0)
                .value,
            0);
  EXPECT_EQ(BytesOf(game_->classes[0]), kSpawnRecord);
  EXPECT_EQ(Call("AddPlayerClass", 5, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0).value, 1);
  EXPECT_EQ(game_->classes[1].team, kNoTeam);
  EXPECT_EQ(int32_t{game_->classes[1].skin}, 5);

  while (game_->classCount < kClassCapacity - 1) game_->AddPlayerClass({});
  EXPECT_EQ(Call("AddPlayerClass", 6, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0).value, 318);
  EXPECT_EQ(Call("AddPlayerClass", 7, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0).value, 319);
  EXPECT_EQ(Call("AddPlayerClassEx", 1, 8, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0).value, 319);
  EXPECT_EQ(game_->classCount, kClassCapacity);
  EXPECT_EQ(int32_t{game_->classes[318].skin}, 6);
}

TEST_F(GameModeNativesTest, SetSpawnInfoStoresGrantsAndSendsTheRecord) {
  EXPECT_EQ(
      Call("SetSpawnInfo", id_ + 0x10000, 7, 0x102, 1.0f, 2.0f, 3.0f, 90.0f, 24, 50, 31, 300, 0, 0)
          .value,
      1);
  EXPECT_TRUE(First().spawnInfoSet);
  EXPECT_TRUE(First().spawnAllowed);
  EXPECT_EQ(BytesOf(First().spawnInfo), kSpawnRecord);
  EXPECT_THAT(Payloads(*first_, SetSpawnInfoRpc), ElementsAre(kSpawnRecord));
  EXPECT_THAT(Payloads(*second_, SetSpawnInfoRpc), IsEmpty());

  EXPECT_EQ(Call("SetSpawnInfo", kNoOne, 7, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0).value, 0);
  EXPECT_EQ(Call("SetSpawnInfo", -1, 7, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0).value, 0);
  EXPECT_THAT(Payloads(*first_, SetSpawnInfoRpc), IsEmpty());
}

TEST_F(GameModeNativesTest, SpawnPlayerGrantsTheSpawnAndForceClassSelectionSendsNothingElse) {
  EXPECT_FALSE(First().spawnAllowed);
  EXPECT_EQ(Call("SpawnPlayer", id_).value, 1);
  EXPECT_TRUE(First().spawnAllowed);
  EXPECT_THAT(Payloads(*first_, PlayerRequestSpawnRpc), ElementsAre(Bytes{2, 0, 0, 0}));

  EXPECT_EQ(Call("ForceClassSelection", id_).value, 1);
  EXPECT_THAT(Payloads(*first_, ForceClassSelectionRpc), ElementsAre(Bytes{}));

  EXPECT_EQ(Call("SpawnPlayer", kNoOne).value, 0);
  EXPECT_EQ(Call("ForceClassSelection", kNoOne).value, 0);
  EXPECT_THAT(Payloads(*first_, PlayerRequestSpawnRpc), IsEmpty());
  EXPECT_THAT(Payloads(*first_, ForceClassSelectionRpc), IsEmpty());
}

TEST_F(GameModeNativesTest, SetPlayerTeamTellsEveryoneTheLow8Bits) {
  EXPECT_EQ(Call("SetPlayerTeam", id_, 256 + 3).value, 1);
  EXPECT_EQ(Call("GetPlayerTeam", id_).value, 3);
  const Bytes team = {static_cast<uint8_t>(id_), 0, 3};
  EXPECT_THAT(Payloads(*first_, SetPlayerTeamRpc), ElementsAre(team));
  EXPECT_THAT(Payloads(*second_, SetPlayerTeamRpc), ElementsAre(team));

  EXPECT_EQ(Call("SetPlayerTeam", id_, 255).value, 1);
  EXPECT_EQ(Call("GetPlayerTeam", id_).value, 255);
  EXPECT_EQ(Call("SetPlayerTeam", kNoOne, 1).value, 0);
  EXPECT_EQ(Call("GetPlayerTeam", kNoOne).value, -1);
  EXPECT_EQ(Call("GetPlayerTeam", -1).value, -1);
}

TEST_F(GameModeNativesTest, SetPlayerSkinReachesClientsOnlyOnceTheSpawnRecordIsSet) {
  // Without a record the client has no skin to change: only the server's copy takes it.
  EXPECT_EQ(Call("SetPlayerSkin", id_, 12).value, 1);
  EXPECT_EQ(Call("GetPlayerSkin", id_).value, 12);
  EXPECT_THAT(Payloads(*first_, SetPlayerSkinRpc), IsEmpty());

  First().StoreSpawnInfo({});
  PlayerOf(*second_).StreamInPlayer(static_cast<PlayerIndex>(id_));
  // The payload carries the id as checked, not the cell's upper bits.
  EXPECT_EQ(Call("SetPlayerSkin", id_ + 0x10000, 0x12345).value, 1);
  const Bytes skin = {static_cast<uint8_t>(id_), 0, 0, 0, 0x45, 0x23, 0x01, 0};
  EXPECT_THAT(Payloads(*first_, SetPlayerSkinRpc), ElementsAre(skin));
  EXPECT_THAT(Payloads(*second_, SetPlayerSkinRpc), ElementsAre(skin));
  EXPECT_EQ(Call("GetPlayerSkin", id_).value, 0x12345);

  EXPECT_EQ(Call("SetPlayerSkin", kNoOne, 1).value, 0);
  EXPECT_EQ(Call("GetPlayerSkin", kNoOne).value, 0);
}

TEST_F(GameModeNativesTest, SetGameModeTextAndSetTeamCountReturn0) {
  EXPECT_EQ(Call("SetGameModeText", "Capture the Flag").value, 0);
  EXPECT_STREQ(Console().GetStringVariable("gamemodetext"), "Capture the Flag");
  EXPECT_EQ(Call("SetGameModeText", "").value, 0);
  EXPECT_STREQ(Console().GetStringVariable("gamemodetext"), "");
  EXPECT_EQ(Call("SetTeamCount", 4).value, 0);
}

TEST_F(GameModeNativesTest, GameModeExitLeavesTheEndToTheMainLoop) {
  EXPECT_EQ(Call("GameModeExit").value, 0);
  EXPECT_TRUE(GameModeExitRequested);
  EXPECT_EQ(g_endStatus, -1);
  EXPECT_EQ(game_->State(), GameState::Running);
}

TEST_F(GameModeNativesTest, GameModeExitEndsTheProcessWhenNoGameModeCanFollow) {
  std::filesystem::remove("gamemodes/alpha.amx");
  EXPECT_EQ(Call("GameModeExit").value, 0);
  EXPECT_FALSE(GameModeExitRequested);
  EXPECT_EQ(g_endStatus, 1);
  EXPECT_THAT(Logged(),
              testing::Contains("The gamemode finished and I couldn't start another script."));
}

}  // namespace
