// Vehicles put into the world and taken out by scripts, and what they are besides their place:
// the ids and respawn delays the creating natives give, the carriages of trains, the siren flag,
// model, world, interior and plate, the two world switches, and the failures of every vehicle
// native for ids that name no vehicle and between gamemodes.
#include <climits>
#include <set>
#include <string>

#include "natives/vehicle_natives.h"
#include "tests/natives/vehicle_natives_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(VehicleNativesTest, CreateAtTheFirstFreeIdWithTheRespawnDelayInMilliseconds) {
  EXPECT_EQ(Call("AddStaticVehicle", 411, 1.0f, 2.0f, 3.0f, 90.0f, 6, 7).value, 1);
  const Vehicle& first = VehicleOf(1);
  EXPECT_EQ(first.model, 411);
  EXPECT_EQ(first.spawnPosition, (Vector3{1, 2, 3}));
  EXPECT_EQ(first.spawnAngle, 90.0f);
  EXPECT_EQ(first.spawnColour1, 6);
  EXPECT_EQ(first.spawnColour2, 7);
  EXPECT_EQ(first.respawnDelayMs, 120000);

  // -1 stays -1, and a product beyond the int32 range holds at its end.
  const struct {
    cell seconds;
    int32_t delayMs;
  } delays[] = {
      {0, 0},
      {60, 60000},
      {-1, -1},
      {-2, -2000},
      {INT_MAX, INT_MAX},
      {2147484, INT_MAX},
      {INT_MIN, INT_MIN},
      {-2147484, INT_MIN},
  };
  for (const auto& [seconds, delayMs] : delays) {
    for (const char* native : {"AddStaticVehicleEx", "CreateVehicle"}) {
      const cell id = Call(native, 560, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, seconds).value;
      ASSERT_TRUE(Vehicles().IsUsed(id)) << native;
      EXPECT_EQ(VehicleOf(id).respawnDelayMs, delayMs) << native << " of " << seconds;
    }
  }

  // Refusals are 65535, never -1; a freed id goes out again.
  for (const cell model : {399, 612, -1}) {
    EXPECT_EQ(Call("AddStaticVehicle", model, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1).value, 65535);
    EXPECT_EQ(Call("AddStaticVehicleEx", model, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 5).value, 65535);
    EXPECT_EQ(Call("CreateVehicle", model, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 5).value, 65535);
  }
  ASSERT_TRUE(Vehicles().Destroy(1));
  EXPECT_EQ(Call("CreateVehicle", 400, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 5).value, 1);
  while (Vehicles().Create(400, {}, 0, 1, 1, 0) != kNoVehicle) {
  }
  EXPECT_EQ(Call("CreateVehicle", 400, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 5).value, 65535);
}

TEST_F(VehicleNativesTest, TrainEnginesBringThreeCarriagesThatOnlyTheStaticFormsLayOut) {
  for (int id = 1; id <= 1996; ++id) ASSERT_NE(AddVehicle(), kNoVehicle);
  // Two carriages find slots and the third is refused in silence.
  EXPECT_EQ(Call("AddStaticVehicle", 538, 5.0f, 6.0f, 7.0f, 45.0f, 3, 4).value, 1997);
  EXPECT_EQ(VehicleOf(1997).respawnDelayMs, 120000);
  for (const int carriage : {1998, 1999}) {
    EXPECT_EQ(VehicleOf(carriage).model, 570);
    EXPECT_EQ(VehicleOf(carriage).spawnPosition, (Vector3{5, 6, 7}));
    EXPECT_EQ(VehicleOf(carriage).spawnAngle, 45.0f);
    EXPECT_EQ(VehicleOf(carriage).spawnColour1, 3);
    EXPECT_EQ(VehicleOf(carriage).respawnDelayMs, -1);
  }

  for (int id = 1; id <= 10; ++id) ASSERT_TRUE(Vehicles().Destroy(id));
  EXPECT_EQ(Call("AddStaticVehicleEx", 537, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 30).value, 1);
  for (const int carriage : {2, 3, 4}) EXPECT_EQ(VehicleOf(carriage).model, 569);
  EXPECT_FALSE(Vehicles().IsUsed(5));

  // The dynamic form refuses an engine with a log line, and takes a lone carriage.
  for (const cell engine : {537, 538}) {
    EXPECT_EQ(Call("CreateVehicle", engine, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 30).value, 0);
  }
  EXPECT_THAT(Logged(), Contains("Only create trains with AddStaticVehicle/Ex"));
  EXPECT_FALSE(Vehicles().IsUsed(5));
  EXPECT_EQ(Call("CreateVehicle", 570, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 30).value, 5);
  EXPECT_FALSE(Vehicles().IsUsed(6));
}

TEST_F(VehicleNativesTest, AllowTheSirenOnlyWhenTheScriptPassedTheFlag) {
  for (const char* native : {"AddStaticVehicleEx", "CreateVehicle"}) {
    const cell with = Call(native, 400, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 30, 1).value;
    const cell off = Call(native, 400, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 30, 0).value;
    // A script built against the older declaration passes eight; the cells behind are not its.
    const cell older = Call(native, 400, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 30).value;
    EXPECT_TRUE(VehicleOf(with).sirenAllowed) << native;
    EXPECT_FALSE(VehicleOf(off).sirenAllowed) << native;
    EXPECT_FALSE(VehicleOf(older).sirenAllowed) << native;
  }
}

TEST_F(VehicleNativesTest, StoreModelWorldInteriorAndPlateAndTellOnlyWhatTheRowsSend) {
  const VehicleIndex vehicle = AddVehicle();
  GameClient& streamer = JoinStreaming("127.0.0.61", vehicle);
  GameClient& stranger = Join("127.0.0.62");

  EXPECT_EQ(Call("IsValidVehicle", vehicle).value, 1);
  EXPECT_EQ(Call("IsValidVehicle", vehicle + 0x10000).value, 1);
  EXPECT_EQ(Call("GetVehicleModel", vehicle).value, 411);
  EXPECT_EQ(Call("GetVehicleVirtualWorld", vehicle).value, 0);
  EXPECT_EQ(Call("SetVehicleVirtualWorld", vehicle, 0x12345678).value, 1);
  EXPECT_EQ(Call("GetVehicleVirtualWorld", vehicle).value, 0x12345678);

  // The whole cell is kept as the interior; its low byte goes to the streamers.
  EXPECT_EQ(Call("LinkVehicleToInterior", vehicle, 0x1FF).value, 1);
  EXPECT_EQ(VehicleOf(vehicle).interior, 0x1FF);
  EXPECT_THAT(Payloads(streamer, LinkVehicleToInteriorRpc), ElementsAre(Bytes{0x01, 0x00, 0xFF}));
  EXPECT_THAT(Payloads(stranger, LinkVehicleToInteriorRpc), IsEmpty());

  const std::string longest(32, 'P');
  EXPECT_EQ(Call("SetVehicleNumberPlate", vehicle, "VELK").value, 1);
  EXPECT_EQ(VehicleOf(vehicle).numberPlate, "VELK");
  // A plate too long to keep is dropped, and scripts still get 1.
  EXPECT_EQ(Call("SetVehicleNumberPlate", vehicle, longest + "P").value, 1);
  EXPECT_EQ(VehicleOf(vehicle).numberPlate, "VELK");
  EXPECT_EQ(Call("SetVehicleNumberPlate", vehicle, longest).value, 1);
  EXPECT_EQ(VehicleOf(vehicle).numberPlate, longest);
  // The plate goes out with the next stream-in only.
  EXPECT_THAT(Payloads(streamer, SetVehicleNumberPlateRpc), IsEmpty());
  StreamIn(stranger, vehicle);
  EXPECT_EQ(Call("SetVehicleNumberPlate", vehicle, "").value, 0);
  EXPECT_EQ(VehicleOf(vehicle).numberPlate, "");
}

TEST_F(VehicleNativesTest, DestroyAndRespawnStreamTheVehicleOutForItsStreamers) {
  const VehicleIndex vehicle = AddVehicle();
  GameClient& streamer = JoinStreaming("127.0.0.63", vehicle);
  Vehicle& record = VehicleOf(vehicle);
  record.health = 300;
  record.position = {50, 60, 70};
  record.params[0] = 1;

  EXPECT_EQ(Call("SetVehicleToRespawn", vehicle).value, 1);
  EXPECT_EQ(record.health, 1000.0f);
  EXPECT_EQ(record.position, (Vector3{1, 2, 3}));
  EXPECT_EQ(record.params[0], kUnsetParam);
  EXPECT_THAT(Payloads(streamer, StreamOutVehicleRpc), ElementsAre(Bytes{0x01, 0x00}));

  StreamIn(streamer, vehicle);
  EXPECT_EQ(Call("DestroyVehicle", vehicle).value, 1);
  EXPECT_THAT(Payloads(streamer, StreamOutVehicleRpc), ElementsAre(Bytes{0x01, 0x00}));
  EXPECT_EQ(Call("IsValidVehicle", vehicle).value, 0);
  EXPECT_EQ(Call("DestroyVehicle", vehicle).value, 0);
  EXPECT_EQ(Vehicles().ModelUseCount(411), 0);
}

TEST_F(VehicleNativesTest, GiveTheModelInfoThatTheTableHolds) {
  const NativeOutcome size = Call("GetVehicleModelInfo", 400, 1, ByRef(), ByRef(), ByRef());
  EXPECT_EQ(size.value, 1);
  EXPECT_EQ(size.Float(2), 2.33f);
  EXPECT_EQ(size.Float(3), 5.12f);
  EXPECT_EQ(size.Float(4), 1.64f);
  const NativeOutcome height = Call("GetVehicleModelInfo", 400, 9, ByRef(7), ByRef(7), ByRef(7));
  EXPECT_EQ(height.value, 1);
  EXPECT_EQ(height.Float(2), 0.0f);
  EXPECT_EQ(height.Float(3), 0.0f);
  EXPECT_EQ(height.Float(4), -0.46f);

  // Unknown types, models outside the range and rows the table lacks write nothing.
  for (const auto& [model, type] : std::initializer_list<std::pair<cell, cell>>{
           {400, 0}, {400, 10}, {399, 1}, {612, 1}, {401, 1}}) {
    const NativeOutcome none =
        Call("GetVehicleModelInfo", model, type, ByRef(7), ByRef(7), ByRef(7));
    EXPECT_EQ(none.value, 0) << model << " " << type;
    EXPECT_THAT(none.Cells(2), ElementsAre(7));
    EXPECT_THAT(none.Cells(4), ElementsAre(7));
  }
}

TEST_F(VehicleNativesTest, SetTheWorldSwitchesForTheNextJoinersAndLogTheRemovedOne) {
  GameClient& client = Join("127.0.0.64");
  EXPECT_EQ(Call("ManualVehicleEngineAndLights").value, 1);
  EXPECT_EQ(Call("EnableVehicleFriendlyFire").value, 1);
  EXPECT_EQ(Call("EnableTirePopping").value, 1);
  EXPECT_TRUE(game_->world.manualEngineAndLights);
  EXPECT_EQ(game_->world.vehicleFriendlyFire, 1);
  EXPECT_THAT(Logged(), Contains("EnableTirePopping() function is removed."));
  EXPECT_THAT(Payloads(client, GameSettingsRpc), IsEmpty());
}

// Every vehicle native, with the arguments that follow the vehicle id, as references that must
// stay unwritten.
std::set<std::string> NativesOfTheFamilies() {
  std::set<std::string> names;
  for (const auto family : {VehicleNatives, VehicleMotionNatives, VehicleModNatives}) {
    for (const ScriptNativeEntry& entry : family()) names.insert(entry.name);
  }
  return names;
}

// Those whose first argument is not a vehicle.
const std::set<std::string> kWithoutVehicle = {
    "AddStaticVehicle",    "AddStaticVehicleEx",        "CreateVehicle",
    "EnableTirePopping",   "EnableVehicleFriendlyFire", "ManualVehicleEngineAndLights",
    "GetVehicleModelInfo", "GetVehicleComponentType",
};

// Those that give 1 also for an id that names no vehicle, doing nothing.
const std::set<std::string> kOneForAnyId = {
    "AttachTrailerToVehicle",
    "DetachTrailerFromVehicle",
    "ChangeVehiclePaintjob",
};

TEST_F(VehicleNativesTest, FailWithNothingWrittenOrSentForIdsThatNameNoVehicle) {
  const VehicleIndex vehicle = AddVehicle();
  const VehicleIndex freed = AddVehicle();
  ASSERT_TRUE(Vehicles().Destroy(freed));
  GameClient& streamer = JoinStreaming("127.0.0.65", vehicle);
  const std::set<std::string> natives = NativesOfTheFamilies();
  ASSERT_EQ(natives.size(), 46u);
  for (const std::string& native : natives) {
    if (kWithoutVehicle.contains(native)) continue;
    for (const cell id : {cell{0}, cell{freed}, cell{2000}, cell{-1}, cell{0x10000}}) {
      const NativeOutcome call =
          Call(native, id, ByRef(7), ByRef(7), ByRef(7), ByRef(7), ByRef(7), ByRef(7), ByRef(7));
      EXPECT_EQ(call.value, kOneForAnyId.contains(native) ? 1 : 0) << native << " of " << id;
      for (size_t argument = 1; argument <= 7; ++argument) {
        EXPECT_THAT(call.Cells(argument), ElementsAre(7)) << native << " of " << id;
      }
    }
  }
  // A trailer goes out only when both it and its tractor exist; the player of per-player
  // parameters must exist too.
  EXPECT_EQ(Call("AttachTrailerToVehicle", vehicle, freed).value, 1);
  EXPECT_EQ(Call("SetVehicleParamsForPlayer", vehicle, IdOf(streamer) + 1, 1, 1).value, 0);
  EXPECT_THAT(RpcIds(streamer), IsEmpty());
}

TEST_F(VehicleNativesTest, DoNothingBetweenGameModesButTellComponentSlots) {
  ASSERT_NE(AddVehicle(), kNoVehicle);
  game_->EndGameMode();
  ASSERT_EQ(game_->vehiclePool, nullptr);
  for (const std::string& native : NativesOfTheFamilies()) {
    if (native == "GetVehicleComponentType") continue;
    // Model 400 (and info type 1) where the first argument is no vehicle; else the vehicle.
    const cell first = kWithoutVehicle.contains(native) ? 400 : 1;
    EXPECT_EQ(Call(native, first, 1, ByRef(7), ByRef(7), ByRef(7), 1, 1, 1, 1).value, 0) << native;
  }
  EXPECT_FALSE(game_->world.manualEngineAndLights);
  EXPECT_EQ(game_->world.vehicleFriendlyFire, 0);
  EXPECT_EQ(Call("GetVehicleComponentType", 1193).value, 11);
}

// A gamemode that destroys the vehicle from inside the events that removing or respawning it
// raises, and prints what each destroy gave.
class VehicleCallbacksTest : public VehicleNativesTest {
 protected:
  void SetUp() override {
    SetNatives(RegisterGameNatives);
    ScriptBuilder gameMode;
    gameMode.Public("OnVehicleStreamOut")
        .Call("DestroyVehicle", Param(0))
        .Printf("stream-out destroy %d", LastResult())
        .Return(1);
    gameMode.Public("OnVehicleSpawn")
        .Call("DestroyVehicle", Param(0))
        .Printf("spawn destroy %d", LastResult())
        .Return(1);
    StartGame(&gameMode);
  }
};

TEST_F(VehicleCallbacksTest, StopWhenTheScriptsDestroyTheVehicleMidway) {
  VehicleIndex vehicle = AddVehicle();
  GameClient& first = JoinStreaming("127.0.0.66", vehicle);
  GameClient& second = JoinStreaming("127.0.0.67", vehicle);
  // The first stream-out destroys it, which streams it out for the second; no spawn follows.
  EXPECT_EQ(Call("SetVehicleToRespawn", vehicle).value, 1);
  EXPECT_THAT(Printed(), ElementsAre("stream-out destroy 0", "stream-out destroy 1"));
  EXPECT_FALSE(Vehicles().IsUsed(vehicle));
  for (GameClient* client : {&first, &second}) {
    EXPECT_THAT(Payloads(*client, StreamOutVehicleRpc), ElementsAre(Bytes{0x01, 0x00}));
  }

  vehicle = AddVehicle();
  StreamIn(first, vehicle);
  StreamIn(second, vehicle);
  EXPECT_EQ(Call("DestroyVehicle", vehicle).value, 1);
  EXPECT_THAT(Printed(), ElementsAre("stream-out destroy 0", "stream-out destroy 0"));
  for (GameClient* client : {&first, &second}) {
    EXPECT_THAT(Payloads(*client, StreamOutVehicleRpc), ElementsAre(Bytes{0x01, 0x00}));
  }

  // Nobody has it streamed in: the spawn event destroys it.
  vehicle = AddVehicle();
  EXPECT_EQ(Call("SetVehicleToRespawn", vehicle).value, 1);
  EXPECT_THAT(Printed(), ElementsAre("spawn destroy 1"));
  EXPECT_FALSE(Vehicles().IsUsed(vehicle));
}

}  // namespace
