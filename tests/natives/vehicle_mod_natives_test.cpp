// A vehicle's parameter bytes, components, colours and paint jobs as scripts set them: the bytes
// stored and read back, and the literal messages that the vehicle's streamers receive.
#include "tests/natives/vehicle_natives_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The parameter message of vehicle 1 with these sixteen bytes.
std::vector<uint8_t> ParamsMessage(const VehicleParamsBlock& block) {
  std::vector<uint8_t> message{0x01, 0x00};
  message.insert(message.end(), block.begin(), block.end());
  return message;
}

// The modification message from a script: nobody acted, then the kind, the vehicle 1 and two
// values, each four bytes.
std::vector<uint8_t> ModMessage(uint8_t kind, uint16_t value1, uint16_t value2) {
  return {0xFF,
          0xFF,
          kind,
          0,
          0,
          0,
          0x01,
          0,
          0,
          0,
          static_cast<uint8_t>(value1),
          static_cast<uint8_t>(value1 >> 8),
          0,
          0,
          static_cast<uint8_t>(value2),
          static_cast<uint8_t>(value2 >> 8),
          0,
          0};
}

using VehicleModNativesTest = VehicleNativesTest;

TEST_F(VehicleModNativesTest, SetEachGroupOfParameterBytesAndReadThemBackSigned) {
  const VehicleIndex vehicle = AddVehicle();
  GameClient& streamer = JoinStreaming("127.0.0.81", vehicle);

  const NativeOutcome unset = Call("GetVehicleParamsEx", vehicle, ByRef(7), ByRef(7), ByRef(7),
                                   ByRef(7), ByRef(7), ByRef(7), ByRef(7));
  EXPECT_EQ(unset.value, 1);
  for (size_t argument = 1; argument <= 7; ++argument) {
    EXPECT_EQ(unset.Cell(argument), -1) << argument;
  }
  EXPECT_EQ(Call("GetVehicleParamsSirenState", vehicle).value, -1);

  EXPECT_EQ(Call("SetVehicleParamsEx", vehicle, 1, 0, 300, 200, 0, 0x101, -1).value, 1);
  VehicleParamsBlock block;
  block.fill(255);
  for (const auto& [index, value] : std::initializer_list<std::pair<int, uint8_t>>{
           {0, 1}, {1, 0}, {2, 44}, {3, 200}, {4, 0}, {5, 1}, {6, 255}}) {
    block[index] = value;
  }
  EXPECT_THAT(Payloads(streamer, SetVehicleParamsExRpc), ElementsAre(ParamsMessage(block)));
  const NativeOutcome set = Call("GetVehicleParamsEx", vehicle, ByRef(), ByRef(), ByRef(), ByRef(),
                                 ByRef(), ByRef(), ByRef());
  const cell expected[] = {1, 0, 44, -56, 0, 1, -1};
  for (size_t argument = 1; argument <= 7; ++argument) {
    EXPECT_EQ(set.Cell(argument), expected[argument - 1]) << argument;
  }
  EXPECT_EQ(Call("GetVehicleParamsSirenState", vehicle).value, -1);

  // Doors and windows keep every other byte, and the whole block goes out each time.
  EXPECT_EQ(Call("SetVehicleParamsCarDoors", vehicle, 1, 0, 1, 0x1FE).value, 1);
  block[8] = 1, block[9] = 0, block[10] = 1, block[11] = 0xFE;
  EXPECT_THAT(Payloads(streamer, SetVehicleParamsExRpc), ElementsAre(ParamsMessage(block)));
  EXPECT_EQ(Call("SetVehicleParamsCarWindows", vehicle, 0, 1, 0, 1).value, 1);
  block[12] = 0, block[13] = 1, block[14] = 0, block[15] = 1;
  EXPECT_THAT(Payloads(streamer, SetVehicleParamsExRpc), ElementsAre(ParamsMessage(block)));
  EXPECT_EQ(VehicleOf(vehicle).params, block);

  const NativeOutcome doors =
      Call("GetVehicleParamsCarDoors", vehicle, ByRef(), ByRef(), ByRef(), ByRef());
  EXPECT_EQ(doors.value, 1);
  EXPECT_EQ(doors.Cell(1), 1);
  EXPECT_EQ(doors.Cell(4), -2);
  const NativeOutcome windows =
      Call("GetVehicleParamsCarWindows", vehicle, ByRef(), ByRef(), ByRef(), ByRef());
  EXPECT_EQ(windows.value, 1);
  EXPECT_EQ(windows.Cell(1), 0);
  EXPECT_EQ(windows.Cell(2), 1);

  // The siren's byte is the driver's reports' alone.
  VehicleOf(vehicle).SetSirenState(kNoPlayer, 1);
  EXPECT_EQ(Call("GetVehicleParamsSirenState", vehicle).value, 1);
}

TEST_F(VehicleModNativesTest, SendPerPlayerParametersToThatPlayerAloneAndStoreNone) {
  const VehicleIndex vehicle = AddVehicle();
  GameClient& player = JoinStreaming("127.0.0.82", vehicle);
  GameClient& other = JoinStreaming("127.0.0.83", vehicle);

  EXPECT_EQ(Call("SetVehicleParamsForPlayer", vehicle, IdOf(player), 0x101, 0).value, 1);
  EXPECT_THAT(Payloads(player, SetVehicleParamsForPlayerRpc),
              ElementsAre(Bytes{0x01, 0x00, 0x01, 0x00}));
  EXPECT_THAT(RpcIds(other), IsEmpty());
  // A later stream-in sends the stored block alone: here, none at all.
  PlayerOf(player).StreamOutVehicle(vehicle);
  PlayerOf(player).StreamInVehicle(vehicle, false);
  EXPECT_THAT(Payloads(player, StreamInVehicleRpc), testing::SizeIs(1));
  EXPECT_THAT(Payloads(player, SetVehicleParamsExRpc), IsEmpty());
  EXPECT_THAT(Payloads(player, SetVehicleParamsForPlayerRpc), IsEmpty());
}

TEST_F(VehicleModNativesTest, FitComponentsThatSuitTheModelAndRemoveOnlyTheOneFitted) {
  const VehicleIndex vehicle = AddVehicle(560);
  GameClient& streamer = JoinStreaming("127.0.0.84", vehicle);

  // 1026 is made for model 560, in slot 3; 1100 for another model; 1086 is never kept.
  EXPECT_EQ(Call("AddVehicleComponent", vehicle, 1026).value, 1);
  EXPECT_THAT(Payloads(streamer, VehicleModEventRpc), ElementsAre(ModMessage(2, 1026, 0)));
  EXPECT_EQ(Call("GetVehicleComponentInSlot", vehicle, 3).value, 1026);
  // The slot is the cell's low byte.
  EXPECT_EQ(Call("GetVehicleComponentInSlot", vehicle, 0x103).value, 1026);
  for (const cell ignored : {1100, 1086, 999, 1194, 0x10000 + 1010}) {
    EXPECT_EQ(Call("AddVehicleComponent", vehicle, ignored).value, 1) << ignored;
  }
  EXPECT_THAT(RpcIds(streamer), IsEmpty());
  EXPECT_EQ(Call("GetVehicleComponentInSlot", vehicle, 8).value, 0);
  for (const cell slot : {0, 13, 14, 255}) {
    EXPECT_EQ(Call("GetVehicleComponentInSlot", vehicle, slot).value, 0) << slot;
  }

  // Another component of the slot is not the one fitted.
  EXPECT_EQ(Call("RemoveVehicleComponent", vehicle, 1027).value, 1);
  EXPECT_THAT(RpcIds(streamer), IsEmpty());
  EXPECT_EQ(Call("RemoveVehicleComponent", vehicle, 1026).value, 1);
  EXPECT_THAT(Payloads(streamer, RemoveVehicleComponentRpc),
              ElementsAre(Bytes{0x01, 0x00, 0x02, 0x04}));
  EXPECT_EQ(Call("GetVehicleComponentInSlot", vehicle, 3).value, 0);
}

TEST_F(VehicleModNativesTest, TellTheSlotOfEveryComponentByTheLow16BitsOfTheCell) {
  const struct {
    cell component;
    cell slot;
  } cases[] = {{1000, 0},  {1004, 1},  {1006, 2},  {1007, 3},           {1013, 4},
               {1008, 5},  {1018, 6},  {1025, 7},  {1086, 8},           {1087, 9},
               {1100, 10}, {1193, 11}, {1142, 12}, {1143, 13},          {999, -1},
               {1194, -1}, {-1, -1},   {0, -1},    {0x10000 + 1000, 0}, {0x10000 + 1194, -1}};
  for (const auto& [component, slot] : cases) {
    EXPECT_EQ(Call("GetVehicleComponentType", component).value, slot) << component;
  }
}

TEST_F(VehicleModNativesTest, RepaintAndChangeColoursWithoutAskingTheScripts) {
  const VehicleIndex vehicle = AddVehicle();
  GameClient& streamer = JoinStreaming("127.0.0.85", vehicle);

  EXPECT_EQ(Call("ChangeVehicleColor", vehicle, 126, 0x101).value, 1);
  EXPECT_THAT(Payloads(streamer, VehicleModEventRpc), ElementsAre(ModMessage(3, 126, 0x101)));
  // The colours lie packed, so they are copied out first.
  EXPECT_EQ(int32_t{VehicleOf(vehicle).mods.colour1}, 126);
  EXPECT_EQ(int32_t{VehicleOf(vehicle).mods.colour2}, 0x101);

  EXPECT_EQ(Call("ChangeVehiclePaintjob", vehicle, 2).value, 1);
  EXPECT_THAT(Payloads(streamer, VehicleModEventRpc), ElementsAre(ModMessage(1, 2, 0)));
  EXPECT_EQ(VehicleOf(vehicle).mods.paintjob, 3);

  // A free id changes and sends nothing; a paint job gives 1 for it all the same.
  EXPECT_EQ(Call("ChangeVehiclePaintjob", vehicle + 1, 1).value, 1);
  EXPECT_EQ(Call("ChangeVehicleColor", vehicle + 1, 1, 1).value, 0);
  EXPECT_THAT(RpcIds(streamer), IsEmpty());
}

}  // namespace
