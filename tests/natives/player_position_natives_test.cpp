// Where a player is and how he moves, as the natives read it, and what they tell his client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/natives/player_natives_fixture.h"

namespace {

// Checks the natives that place, move and seat a player, and those that read him back. Setters
// such as SetPlayerPos only send to the client, so the getter tests write the fields on Self()
// directly, as a report would. PutPlayerInVehicle and TogglePlayerControllable also change the
// server's state at once, and the former can raise a script event on the way. Payloads are
// compared as raw bytes, floats with the low byte first, and a read takes them out, so a table row
// sees only its own message.
TEST_F(PlayerNativesTest, SettersSendTheValuesAndLeaveTheServersCopyUntilTheClientReports) {
  Self().SetPosition({5, 6, 7});
  EXPECT_EQ(Call("SetPlayerPos", id_, 1.0f, 2.0f, 3.0f).value, 1);
  const NativeOutcome read = Call("GetPlayerPos", id_, ByRef(), ByRef(), ByRef());
  EXPECT_EQ(read.value, 1);
  EXPECT_EQ(read.Float(1), 5.0f);
  EXPECT_EQ(read.Float(2), 6.0f);
  EXPECT_EQ(read.Float(3), 7.0f);
  EXPECT_EQ(Call("SetPlayerPosFindZ", id_ + 0x10000, 1.0f, 2.0f, 3.0f).value, 1);
  EXPECT_EQ(Call("SetPlayerHealth", id_, 0.5f).value, 1);
  // Nothing is clamped: a negative armour goes out as it is, 0xBF800000.
  EXPECT_EQ(Call("SetPlayerArmour", id_, -1.0f).value, 1);
  EXPECT_EQ(Call("SetPlayerFacingAngle", id_, 2.0f).value, 1);
  EXPECT_EQ(Call("SetPlayerVelocity", id_, 0.5f, -1.0f, 2.0f).value, 1);
  EXPECT_EQ(Call("SetPlayerWorldBounds", id_, 1.0f, 2.0f, 3.0f, 4.0f).value, 1);
  EXPECT_EQ(Call("RemovePlayerFromVehicle", id_).value, 1);

  const Bytes oneTwoThree = {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40};
  EXPECT_THAT(Payloads(SetPlayerPosRpc), ElementsAre(oneTwoThree));
  EXPECT_THAT(Payloads(SetPlayerPosFindZRpc), ElementsAre(oneTwoThree));
  EXPECT_THAT(Payloads(SetPlayerHealthRpc), ElementsAre(Bytes{0, 0, 0, 0x3F}));
  EXPECT_THAT(Payloads(SetPlayerArmourRpc), ElementsAre(Bytes{0, 0, 0x80, 0xBF}));
  EXPECT_THAT(Payloads(SetPlayerFacingAngleRpc), ElementsAre(Bytes{0, 0, 0, 0x40}));
  EXPECT_THAT(Payloads(SetPlayerVelocityRpc),
              ElementsAre(Bytes{0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0, 0x40}));
  EXPECT_THAT(
      Payloads(SetPlayerWorldBoundsRpc),
      ElementsAre(Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40}));
  EXPECT_THAT(Payloads(RemovePlayerFromVehicleRpc), ElementsAre(Bytes{}));
}

TEST_F(PlayerNativesTest, NativesOfAnAbsentPlayerFailAndSendNothing) {
  struct Case {
    const char* native;
    cell failure;
  };
  // The failure value depends on the native: the seat gives -1, as 0 is the driver's seat, surfing
  // and target ids give 0xFFFF, and the rest give 0. Each native is called with three references,
  // and the first must keep its -7.
  for (const auto& [native, failure] :
       {Case{"SetPlayerPos", 0}, Case{"GetPlayerPos", 0}, Case{"SetPlayerHealth", 0},
        Case{"GetPlayerVehicleID", 0}, Case{"GetPlayerVehicleSeat", -1},
        Case{"GetPlayerSurfingVehicleID", 0xFFFF}, Case{"GetPlayerSurfingObjectID", 0xFFFF},
        Case{"GetPlayerTargetPlayer", 0xFFFF}, Case{"GetPlayerTargetActor", 0xFFFF},
        Case{"TogglePlayerControllable", 0}, Case{"RemovePlayerFromVehicle", 0}}) {
    const NativeOutcome outcome = Call(native, kOffline, ByRef(-7), ByRef(-7), ByRef(-7));
    EXPECT_EQ(outcome.value, failure) << native;
    EXPECT_EQ(outcome.Cell(1), -7) << native;
  }
  EXPECT_EQ(Call("GetPlayerDistanceFromPoint", kOffline, 1.0f, 2.0f, 3.0f).value, 0);
  EXPECT_EQ(Call("PutPlayerInVehicle", kOffline, MakeVehicle({}), 0).value, 0);
  EXPECT_THAT(Payloads(SetPlayerPosRpc), IsEmpty());
  EXPECT_THAT(Payloads(PutPlayerInVehicleRpc), IsEmpty());
}

TEST_F(PlayerNativesTest, GettersReadWhatTheClientLastReported) {
  Player& player = Self();
  player.SetState(PlayerState::OnFoot);
  player.health = 75;
  player.armour = 20;
  player.facingAngle = 90;
  player.velocity = {0.5f, 1, 2};
  player.keys = 0x80;
  player.upDownKeys = 0xFF80;  // -128
  player.leftRightKeys = 128;
  player.lastShot.origin = {1, 2, 3};
  player.lastShot.hitPosition = {4, 5, 6};
  player.targetPlayer = 3;
  player.targetActor = 4;

  EXPECT_EQ(Call("GetPlayerHealth", id_, ByRef()).Float(1), 75.0f);
  EXPECT_EQ(Call("GetPlayerArmour", id_, ByRef()).Float(1), 20.0f);
  EXPECT_EQ(Call("GetPlayerFacingAngle", id_, ByRef()).Float(1), 90.0f);
  // The direction keys are read as signed 16-bit values: 0xFF80 is 65408, and 65408 - 65536 =
  // -128. Without the sign extension scripts would get 65408.
  const NativeOutcome keys = Call("GetPlayerKeys", id_, ByRef(), ByRef(), ByRef());
  EXPECT_EQ(keys.value, 1);
  EXPECT_EQ(keys.Cell(1), 0x80);
  EXPECT_EQ(keys.Cell(2), -128);
  EXPECT_EQ(keys.Cell(3), 128);
  const NativeOutcome shot =
      Call("GetPlayerLastShotVectors", id_, ByRef(), ByRef(), ByRef(), ByRef(), ByRef(), ByRef());
  // The origin fills the first three references and the hit position the last three, so reference
  // i holds i.
  for (size_t i = 1; i <= 6; ++i) EXPECT_EQ(shot.Float(i), static_cast<float>(i));
  EXPECT_EQ(Call("GetPlayerTargetPlayer", id_).value, 3);
  EXPECT_EQ(Call("GetPlayerTargetActor", id_).value, 4);

  const NativeOutcome velocity = Call("GetPlayerVelocity", id_, ByRef(), ByRef(), ByRef());
  EXPECT_EQ(velocity.value, 1);
  EXPECT_EQ(velocity.Float(1), 0.5f);
  EXPECT_EQ(velocity.Float(3), 2.0f);
  // Anywhere but on foot, and for an absent player, the velocity reads as zeros.
  player.SetState(PlayerState::Driver);
  for (const cell id : {cell{id_}, kOffline}) {
    // Starting from -1 shows that the zeros are really written. GetPlayerKeys below does the
    // opposite and leaves its first reference alone when it fails.
    const NativeOutcome zeros = Call("GetPlayerVelocity", id, ByRef(-1), ByRef(-1), ByRef(-1));
    EXPECT_EQ(zeros.value, 0);
    EXPECT_EQ(zeros.Cell(1), 0);
    EXPECT_EQ(zeros.Cell(2), 0);
    EXPECT_EQ(zeros.Cell(3), 0);
  }
  // Keys only in the states that report them.
  player.SetState(PlayerState::Wasted);
  const NativeOutcome noKeys = Call("GetPlayerKeys", id_, ByRef(-1), ByRef(-1), ByRef(-1));
  EXPECT_EQ(noKeys.value, 0);
  EXPECT_EQ(noKeys.Cell(1), -1);
}

TEST_F(PlayerNativesTest, VehicleSeatAndSurfingDependOnTheState) {
  Player& player = Self();
  // Vehicle, seat and surfing id stay the same through the whole loop, so differences between rows
  // come from the state alone. GetPlayerVehicleID ignores the state and gives 5 even on foot.
  player.vehicle = 5;
  player.seat = 2;
  player.onFootReport.surfingId = 5;
  struct Case {
    PlayerState state;
    cell seat, inAny, inFive, inFiveWhole, surfingVehicle;
  };
  for (const Case& row :
       {Case{PlayerState::OnFoot, -1, 0, 0, 0, 5}, Case{PlayerState::Driver, 2, 1, 1, 0, 0xFFFF},
        Case{PlayerState::Passenger, 2, 1, 1, 0, 0xFFFF},
        Case{PlayerState::Spectating, -1, 0, 0, 0, 0xFFFF}}) {
    player.SetState(row.state);
    const int state = static_cast<int>(row.state);
    EXPECT_EQ(Call("GetPlayerVehicleSeat", id_).value, row.seat) << state;
    EXPECT_EQ(Call("IsPlayerInAnyVehicle", id_).value, row.inAny) << state;
    EXPECT_EQ(Call("IsPlayerInVehicle", id_, 5).value, row.inFive) << state;
    // The vehicle id is compared whole here: 0x10005 does not count as 5, although the player id
    // of SetPlayerPosFindZ is cut to 16 bits.
    EXPECT_EQ(Call("IsPlayerInVehicle", id_, 0x10000 + 5).value, row.inFiveWhole) << state;
    EXPECT_EQ(Call("GetPlayerSurfingVehicleID", id_).value, row.surfingVehicle) << state;
    EXPECT_EQ(Call("GetPlayerVehicleID", id_).value, 5) << state;
  }

  // Back on foot, because the loop ended in a state where surfing reads as 0xFFFF.
  player.SetState(PlayerState::OnFoot);
  struct Surfing {
    uint16_t reported;
    cell vehicle, object;
  };
  // One reported number covers both kinds: 0 is nothing, up to 1999 a vehicle, 2000 to 2999 an
  // object counted from 2000, so 2999 is object 999. From 3000 on neither is given.
  for (const Surfing& row : {Surfing{0, 0xFFFF, 0xFFFF}, Surfing{1999, 1999, 0xFFFF},
                             Surfing{2000, 0xFFFF, 0}, Surfing{2999, 0xFFFF, 999},
                             Surfing{3000, 0xFFFF, 0xFFFF}, Surfing{0xFFFF, 0xFFFF, 0xFFFF}}) {
    player.onFootReport.surfingId = row.reported;
    EXPECT_EQ(Call("GetPlayerSurfingVehicleID", id_).value, row.vehicle) << row.reported;
    EXPECT_EQ(Call("GetPlayerSurfingObjectID", id_).value, row.object) << row.reported;
  }
}

TEST_F(PlayerNativesTest, MeasuresRangesAndDistancesFromTheStoredPosition) {
  Self().SetPosition({3, 4, 0});
  // From (3, 4, 0) to the origin is 5, and a range of exactly 5 still counts. The sign of the
  // range does not matter, so -5 works like 5, while 4.99 falls short.
  EXPECT_EQ(Call("IsPlayerInRangeOfPoint", id_, 0.0f, 3.0f, 4.0f, 0.0f).value, 1);
  EXPECT_EQ(Call("IsPlayerInRangeOfPoint", id_, 5.0f, 0.0f, 0.0f, 0.0f).value, 1);
  EXPECT_EQ(Call("IsPlayerInRangeOfPoint", id_, -5.0f, 0.0f, 0.0f, 0.0f).value, 1);
  EXPECT_EQ(Call("IsPlayerInRangeOfPoint", id_, 4.99f, 0.0f, 0.0f, 0.0f).value, 0);
  EXPECT_EQ(Call("IsPlayerInRangeOfPoint", kOffline, 9.0f, 0.0f, 0.0f, 0.0f).value, 0);
  EXPECT_EQ(Call("GetPlayerDistanceFromPoint", id_, 0.0f, 0.0f, 0.0f).Float(), 5.0f);

  const VehicleIndex vehicle = MakeVehicle({0, 6, 8});
  EXPECT_EQ(Call("GetVehicleDistanceFromPoint", vehicle, 0.0f, 0.0f, 0.0f).Float(), 10.0f);
  EXPECT_EQ(Call("GetVehicleDistanceFromPoint", vehicle + 1, 0.0f, 0.0f, 0.0f).value, 0);
}

TEST_F(PlayerNativesTest, StreamedInIsAsTheSecondPlayerSeesTheFirst) {
  GameClient& other = Join("127.0.0.32");
  const PlayerIndex otherId = IdOf(other);
  // Both sets are emptied first, since joining may already have filled them. The native looks for
  // the first player in the second player's set, so with only one direction added the swapped call
  // gives 0.
  PlayerOf(other).streamedPlayers.Clear();
  Self().streamedPlayers.Clear();
  PlayerOf(other).AddStreamedPlayer(id_);
  EXPECT_EQ(Call("IsPlayerStreamedIn", id_, otherId).value, 1);
  EXPECT_EQ(Call("IsPlayerStreamedIn", otherId, id_).value, 0);
  EXPECT_EQ(Call("IsPlayerStreamedIn", id_, kOffline).value, 0);

  const VehicleIndex vehicle = MakeVehicle({});
  Self().streamedVehicles.Clear();
  EXPECT_EQ(Call("IsVehicleStreamedIn", vehicle, id_).value, 0);
  Self().AddStreamedVehicle(vehicle);
  EXPECT_EQ(Call("IsVehicleStreamedIn", vehicle, id_).value, 1);
  EXPECT_EQ(Call("IsVehicleStreamedIn", vehicle + 1, id_).value, 0);
}

TEST_F(PlayerNativesTest, PutPlayerInVehicleSeatsHimAtOnceAndMakesTheDriverByTheByteSent) {
  struct Case {
    cell seat;
    uint8_t sent;
    bool driver;
  };
  for (const Case& row :
       {Case{0, 0, true}, Case{256, 0, true}, Case{1, 1, false}, Case{0x10000, 0, true}}) {
    // A new vehicle for each row, so that a driver left from the row before cannot be taken for
    // this one's.
    const VehicleIndex vehicle = MakeVehicle({10, 20, 30});
    EXPECT_EQ(Call("PutPlayerInVehicle", id_, vehicle, row.seat).value, 1) << row.seat;
    const Vehicle& seated = *game_->vehiclePool->Get(vehicle);
    // The driver follows the byte that is sent, not the cell passed: 256 and 0x10000 both have a
    // low byte of 0 and make him the driver, 1 does not.
    EXPECT_EQ(seated.driver == id_, row.driver) << row.seat;
    EXPECT_EQ(Self().vehicle, vehicle);
    EXPECT_EQ(Self().Position(), (Vector3{10, 20, 30}));
    EXPECT_TRUE(Self().teleportHold.on);
    EXPECT_TRUE(Self().streamedVehicles.Has(vehicle));
    EXPECT_THAT(Payloads(PutPlayerInVehicleRpc),
                ElementsAre(Bytes{static_cast<uint8_t>(vehicle), 0, row.sent}));
  }
  EXPECT_EQ(Call("PutPlayerInVehicle", id_, 1999, 0).value, 0);
  EXPECT_THAT(Payloads(PutPlayerInVehicleRpc), IsEmpty());
}

TEST_F(PlayerNativesTest, ControllableFollowsTheByteSent) {
  struct Case {
    cell toggle;
    uint8_t sent;
  };
  // The low byte decides: 256 becomes 0 and turns control off although the script passed a nonzero
  // value, and 257 becomes 1.
  for (const Case& row : {Case{1, 1}, Case{256, 0}, Case{0, 0}, Case{257, 1}}) {
    EXPECT_EQ(Call("TogglePlayerControllable", id_, row.toggle).value, 1);
    EXPECT_EQ(Self().controllable, row.sent != 0) << row.toggle;
    EXPECT_THAT(Payloads(TogglePlayerControllableRpc), ElementsAre(Bytes{row.sent}));
  }
}

class PutInVehicleEventsTest : public PlayerNativesTest {
 protected:
  // Leaves out the usual start, so that the test can start the game with its own script.
  void SetUp() override {}
};

TEST_F(PutInVehicleEventsTest, StopsWhenTheStreamInEventRemovesThePlayer) {
  ScriptBuilder gameMode;
  gameMode.Public("OnVehicleStreamIn").Call("RemovePlayer", Param(1)).Return(1);
  Start(&gameMode);
  const VehicleIndex vehicle = MakeVehicle({500, 500, 0});
  // With the vehicle not streamed in, seating him has to stream it in, which raises
  // OnVehicleStreamIn in the middle of the native.
  Self().streamedVehicles.Clear();
  EXPECT_EQ(Call("PutPlayerInVehicle", id_, vehicle, 0).value, 0);
  EXPECT_FALSE(game_->playerPool->IsConnected(id_));
  // Going on after the event would make a player who is gone the driver, so the native has to stop
  // there and give 0.
  EXPECT_EQ(game_->vehiclePool->Get(vehicle)->driver, kNoPlayer);
}

}  // namespace
