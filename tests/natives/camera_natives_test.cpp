// The camera and spectating natives, as the player's client receives them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/world/object_pool.h"
#include "tests/natives/player_natives_fixture.h"

namespace {

// Payloads gives what the client received since the last request for the same RPC, so every check
// below sees just the packets of the calls before it.
TEST_F(PlayerNativesTest, CameraSettersSendTheirPayloadsAndACutOfOneOrTwo) {
  EXPECT_EQ(Call("SetPlayerCameraPos", id_, 1.0f, 2.0f, 3.0f).value, 1);
  // Three floats, low byte first: 1.0f is 0x3F800000 and arrives as 00 00 80 3F.
  EXPECT_THAT(Payloads(SetPlayerCameraPosRpc),
              ElementsAre(Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40}));
  EXPECT_EQ(Call("SetCameraBehindPlayer", id_).value, 1);
  EXPECT_THAT(Payloads(SetCameraBehindPlayerRpc), ElementsAre(Bytes{}));

  struct Case {
    cell cut;
    uint8_t sent;
  };
  // Just the low byte of the cut counts, and whatever is not 1 there is sent as 2: 257 is 0x101
  // and gives 1, while -1 becomes 255 and gives 2.
  for (const Case& row :
       {Case{1, 1}, Case{2, 2}, Case{0, 2}, Case{3, 2}, Case{-1, 2}, Case{257, 1}}) {
    EXPECT_EQ(Call("SetPlayerCameraLookAt", id_, 1.0f, 2.0f, 3.0f, row.cut).value, 1);
    EXPECT_THAT(Payloads(SetPlayerCameraLookAtRpc),
                ElementsAre(Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, row.sent}))
        << row.cut;
  }

  // One bit, then the fields shifted by it: from (1, 1, 1), to (0, 0, 0), time -1, cut 1.
  EXPECT_EQ(Call("InterpolateCameraPos", id_, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1, 1).value, 1);
  EXPECT_EQ(Call("InterpolateCameraLookAt", id_, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1, 1).value,
            1);
  const Bytes one = {0x00, 0x00, 0x40, 0x1F};  // 1.0f (00 00 80 3F) shifted by one bit.
  // The leading bit tells the two natives apart, as they share one RPC: 1 for the position, 0 for
  // the look-at point.
  Bytes position = {0x80};
  Bytes lookAt = {0x00};
  // Each float starts in the second bit of the current last byte, so its first byte is merged
  // there and three more follow. The bit pushed out of 0x3F opens a new byte, which the next float
  // fills up.
  for (int i = 0; i < 3; ++i) {
    for (Bytes* payload : {&position, &lookAt}) {
      payload->back() |= one[0];
      payload->insert(payload->end(), one.begin() + 1, one.end());
      payload->push_back(0x80);  // The low bit of 0x3F.
    }
  }
  for (Bytes* payload : {&position, &lookAt}) {
    payload->back() &= 0x80;
    // Three zero floats are 96 bits: 7 in the byte already begun, 88 in these 11 bytes, and the
    // last one at the top of the byte that follows.
    payload->insert(payload->end(), 11, 0);  // The rest of the three zero floats.
    // 0x7F holds that last zero bit and the first 7 ones of time -1. Three bytes of 0xFF add 24,
    // and the top bit of the first 0x80 makes 32. The cut is a byte of value 1: seven zero bits,
    // then a one at the top of the last byte.
    payload->insert(payload->end(), {0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x80});  // Time, cut 1.
  }
  EXPECT_THAT(Payloads(InterpolateCameraRpc), ElementsAre(position, lookAt));

  // The natives are called with the same arguments, though some take fewer; the offline id alone
  // has to make them return 0.
  for (const char* native :
       {"SetPlayerCameraPos", "SetPlayerCameraLookAt", "SetCameraBehindPlayer",
        "InterpolateCameraPos", "InterpolateCameraLookAt", "TogglePlayerSpectating"}) {
    EXPECT_EQ(Call(native, kOffline, 1.0f, 1.0f, 1.0f).value, 0) << native;
  }
  // The earlier checks have already taken their packets, so an entry here could come just from the
  // offline calls.
  EXPECT_THAT(Payloads(SetPlayerCameraPosRpc), IsEmpty());
  EXPECT_THAT(Payloads(InterpolateCameraRpc), IsEmpty());
}

TEST_F(PlayerNativesTest, CameraGettersReadTheLastAimReport) {
  Player& player = Self();
  // Read before the test fills in an aim report: the getters start from a zoom of 35 and a ratio
  // of 1.
  EXPECT_EQ(Call("GetPlayerCameraZoom", id_).Float(), 35.0f);
  EXPECT_EQ(Call("GetPlayerCameraAspectRatio", id_).Float(), 1.0f);
  player.aimReport.cameraMode = 53;
  player.aimReport.cameraPosition = {1, 2, 3};
  player.aimReport.cameraFront = {0, 0.5f, 1};
  player.aimReport.aspectRatio = 255;
  // Two values share this byte. The zoom is in the low six bits, and its highest value, 63, reads
  // as 70.
  player.aimReport.zoomAndWeaponState = 0xC0 | 63;
  EXPECT_EQ(Call("GetPlayerCameraMode", id_).value, 53);
  EXPECT_EQ(Call("GetPlayerCameraZoom", id_).Float(), 70.0f);
  EXPECT_EQ(Call("GetPlayerCameraAspectRatio", id_).Float(), 2.0f);
  player.aimReport.zoomAndWeaponState = 0xFF;
  EXPECT_EQ(Call("GetPlayerCameraZoom", id_).Float(), 70.0f);
  // The player id is argument 0, so the three coordinates come back as arguments 1 to 3.
  const NativeOutcome position = Call("GetPlayerCameraPos", id_, ByRef(), ByRef(), ByRef());
  EXPECT_EQ(position.value, 1);
  EXPECT_EQ(position.Float(1), 1.0f);
  EXPECT_EQ(position.Float(3), 3.0f);
  const NativeOutcome front = Call("GetPlayerCameraFrontVector", id_, ByRef(), ByRef(), ByRef());
  EXPECT_EQ(front.Float(2), 0.5f);
  EXPECT_EQ(front.Float(3), 1.0f);

  // The failure values differ: the mode gives -1, the zoom and the ratio give 0.
  EXPECT_EQ(Call("GetPlayerCameraMode", kOffline).value, -1);
  EXPECT_EQ(Call("GetPlayerCameraZoom", kOffline).value, 0);
  EXPECT_EQ(Call("GetPlayerCameraAspectRatio", kOffline).value, 0);
  // For an offline player the references keep the -1 they were passed with.
  EXPECT_EQ(Call("GetPlayerCameraPos", kOffline, ByRef(-1), ByRef(-1), ByRef(-1)).Cell(1), -1);
}

TEST_F(PlayerNativesTest, CameraTargetsAreNoneUntilTargetingIsOnAndAgainOnceItIsOff) {
  const char* const getters[] = {"GetPlayerCameraTargetObject", "GetPlayerCameraTargetVehicle",
                                 "GetPlayerCameraTargetPlayer", "GetPlayerCameraTargetActor"};
  // 0xFFFF stands for no target; the getters give it here because targeting has not been turned
  // on.
  for (const char* getter : getters) EXPECT_EQ(Call(getter, id_).value, 0xFFFF) << getter;

  EXPECT_EQ(Call("EnablePlayerCameraTarget", id_, 2).value, 1);
  EXPECT_EQ(Call("EnablePlayerCameraTarget", id_, 1).value, 1);
  // Two calls to turn targeting on lead to one packet. The flag is a single bit, at the top of its
  // byte.
  EXPECT_THAT(Payloads(EnablePlayerCameraTargetRpc), ElementsAre(Bytes{0x80}));
  // The values are in the order of the getters above, so the loop can expect 1, 2, 3 and 4 in
  // turn. Keep both orders the same.
  Self().StoreCameraTarget(1, 2, 3, 4);
  cell expected = 1;
  for (const char* getter : getters) EXPECT_EQ(Call(getter, id_).value, expected++) << getter;

  // The stored targets are not touched by the test, yet the getters must stop giving them once
  // targeting is off.
  EXPECT_EQ(Call("EnablePlayerCameraTarget", id_, 0).value, 1);
  EXPECT_THAT(Payloads(EnablePlayerCameraTargetRpc), ElementsAre(Bytes{0x00}));
  for (const char* getter : getters) {
    EXPECT_EQ(Call(getter, id_).value, 0xFFFF) << getter;
    EXPECT_EQ(Call(getter, kOffline).value, 0xFFFF) << getter;
  }
  EXPECT_EQ(Call("EnablePlayerCameraTarget", kOffline, 1).value, 0);
}

TEST_F(PlayerNativesTest, AttachesTheCameraOnlyToAnObjectThatExistsForThePlayer) {
  const ObjectIndex global = game_->objectPool->Create(1337, {}, {}, 0);
  ASSERT_NE(global, kNoObject);
  // Bits above the low 16 of the object id are dropped, so this names the object just created. The
  // next id has no object and is refused.
  EXPECT_EQ(Call("AttachCameraToObject", id_, global + 0x10000).value, 1);
  EXPECT_EQ(Call("AttachCameraToObject", id_, global + 1).value, 0);
  EXPECT_EQ(Call("AttachCameraToObject", kOffline, global).value, 0);
  // A global object is no object of the player's.
  EXPECT_EQ(Call("AttachCameraToPlayerObject", id_, global).value, 0);
  // One packet in total: the refused calls sent nothing, and neither did the native for player
  // objects.
  EXPECT_THAT(Payloads(AttachCameraToObjectRpc),
              ElementsAre(Bytes{static_cast<uint8_t>(global), 0}));
}

TEST_F(PlayerNativesTest, SpectatingMovesTheStreamingAndChangesTheStateOnce) {
  GameClient& target = Join("127.0.0.32");
  const PlayerIndex targetId = IdOf(target);
  // A place of its own for the target, so that the spectator's position shows whether it was taken
  // over.
  PlayerOf(target).SetPosition({100, 200, 10});
  Self().SetState(PlayerState::OnFoot);

  // The toggle goes out as a whole 32-bit value, low byte first: 0x101 is 01 01 00 00. It leaves
  // the state alone; choosing a target is what changes it.
  EXPECT_EQ(Call("TogglePlayerSpectating", id_, 0x101).value, 1);
  EXPECT_EQ(Self().State(), PlayerState::OnFoot);
  EXPECT_THAT(Payloads(TogglePlayerSpectatingRpc), ElementsAre(Bytes{1, 1, 0, 0}));

  // The mode is cut to one byte, so 0x103 arrives as 3. The call also moves the player to the
  // target's position, which is what the streaming follows.
  EXPECT_EQ(Call("PlayerSpectatePlayer", id_, targetId, 0x103).value, 1);
  EXPECT_EQ(Self().State(), PlayerState::Spectating);
  EXPECT_EQ(Self().spectateKind, SpectateKind::Player);
  EXPECT_EQ(Self().spectateTarget, targetId);
  EXPECT_EQ(Self().Position(), (Vector3{100, 200, 10}));
  EXPECT_TRUE(Self().teleportHold.on);
  EXPECT_THAT(Payloads(PlayerSpectatePlayerRpc),
              ElementsAre(Bytes{static_cast<uint8_t>(targetId), 0, 3}));

  // Going from a player to a vehicle needs no toggle in between: kind, position and packet follow
  // the new target.
  const VehicleIndex vehicle = MakeVehicle({7, 8, 9});
  EXPECT_EQ(Call("PlayerSpectateVehicle", id_, vehicle, 2).value, 1);
  EXPECT_EQ(Self().spectateKind, SpectateKind::Vehicle);
  EXPECT_EQ(Self().Position(), (Vector3{7, 8, 9}));
  EXPECT_THAT(Payloads(PlayerSpectateVehicleRpc),
              ElementsAre(Bytes{static_cast<uint8_t>(vehicle), 0, 2}));

  EXPECT_EQ(Call("TogglePlayerSpectating", id_, 0).value, 1);
  EXPECT_EQ(Self().spectateKind, SpectateKind::None);
  EXPECT_EQ(Self().spectateTarget, -1);

  // Refused for an offline target, an offline spectator and a vehicle that does not exist, in that
  // order; none of them may send a packet.
  EXPECT_EQ(Call("PlayerSpectatePlayer", id_, kOffline, 0).value, 0);
  EXPECT_EQ(Call("PlayerSpectatePlayer", kOffline, targetId, 0).value, 0);
  EXPECT_EQ(Call("PlayerSpectateVehicle", id_, vehicle + 1, 0).value, 0);
  EXPECT_THAT(Payloads(PlayerSpectatePlayerRpc), IsEmpty());
  EXPECT_THAT(Payloads(PlayerSpectateVehicleRpc), IsEmpty());
}

// For tests that need their own scripts loaded before the player joins.
class SpectateEventsTest : public PlayerNativesTest {
 protected:
  // Empty to keep the base class from starting a game, since each test here starts one with its
  // own scripts.
  void SetUp() override {}
};

TEST_F(SpectateEventsTest, TheStateChangeComesFirstAndAKickInItStopsTheNative) {
  // The script removes the player from inside the state change, so the player is gone when control
  // returns to the native.
  ScriptBuilder gameMode;
  gameMode.Public("OnPlayerStateChange")
      .PrintParams("ddd", "state ")
      .Call("RemovePlayer", Param(0))
      .Return(1);
  Start(&gameMode);
  GameClient& target = Join("127.0.0.32");
  // Discards what was printed up to here, so that the next check sees the output of the native
  // alone.
  Printed();
  // The native finds the player gone after the callback and gives 0 in place of 1.
  EXPECT_EQ(Call("PlayerSpectatePlayer", id_, IdOf(target), 0).value, 0);
  EXPECT_THAT(Printed(), ElementsAre(testing::HasSubstr("state ")));
  EXPECT_FALSE(game_->playerPool->IsConnected(id_));
}

TEST_F(SpectateEventsTest, ASecondTargetRaisesNoSecondStateChange) {
  ScriptBuilder gameMode;
  gameMode.Public("OnPlayerStateChange").PrintParams("ddd", "state ").Return(1);
  Start(&gameMode);
  GameClient& first = Join("127.0.0.32");
  GameClient& second = Join("127.0.0.33");
  Printed();
  EXPECT_EQ(Call("PlayerSpectatePlayer", id_, IdOf(first), 0).value, 1);
  EXPECT_EQ(Call("PlayerSpectatePlayer", id_, IdOf(second), 0).value, 1);
  // The player is already spectating at the second call, so the callback runs once; the target and
  // the packet still change with every call.
  EXPECT_EQ(Printed().size(), 1u);
  EXPECT_EQ(Self().spectateTarget, IdOf(second));
  EXPECT_EQ(Payloads(PlayerSpectatePlayerRpc).size(), 2u);
}

TEST_F(SpectateEventsTest, TheGameModeHearsOfTheStateThatTheFilterScriptsLeft) {
  // A filterscript that answers a spawn by spectating.
  ScriptBuilder filterScript;
  // The nested call raises a state change of its own. It does not go on forever, because the new
  // state is no longer Spawned.
  filterScript.Public("OnPlayerStateChange")
      .PrintParams("ddd", "fs ")
      .IfEqual(Param(1), static_cast<cell>(PlayerState::Spawned),
               [&] { filterScript.Call("PlayerSpectatePlayer", Param(0), Param(0), 0); })
      .Return(1);
  ScriptBuilder gameMode;
  gameMode.Public("OnPlayerStateChange").PrintParams("ddd", "gm ").Return(1);
  StartGame(&gameMode, {filterScript});
  // StartGame does not join a player, so the client and id that the helpers use are set by hand.
  client_ = &Join("127.0.0.31");
  id_ = IdOf(*client_);
  Printed();

  Self().StoreSpawnInfo(SpawnInfo{});
  Self().DoSpawn();
  const std::string prefix = " OnPlayerStateChange " + std::to_string(id_);
  // The filterscript hears of 8 (spawned) and starts spectating, which sends the change from 8 to
  // 9 through both scripts before the first callback ends. Then the game mode gets the first
  // change, with the current state 9 beside the old state 0.
  EXPECT_THAT(Printed(), ElementsAre("fs" + prefix + " 8 0", "fs" + prefix + " 9 8",
                                     "gm" + prefix + " 9 8", "gm" + prefix + " 9 0"));
  EXPECT_EQ(Self().State(), PlayerState::Spectating);
}

}  // namespace
