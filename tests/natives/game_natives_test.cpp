// The game's native table: its fixed order and count, and that it holds every family's natives.
#include "natives/game_natives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::Contains;

std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (const ScriptNativeEntry& entry : GameNativeTable()) {
    names.push_back(entry.name ? entry.name : "");
  }
  return names;
}

TEST(GameNativeTableTest, HoldsTheFourHundredAndSixEntriesInTheirFixedOrder) {
  const std::vector<std::string> names = TableNames();
  ASSERT_EQ(names.size(), 406u + 1);
  EXPECT_EQ(GameNativeTable().back().name, nullptr);
  EXPECT_EQ(GameNativeTable().back().function, nullptr);
  // The first entry of every group of 25, and the entries that stand out.
  const std::pair<size_t, const char*> anchors[] = {
      {0, "gpci"},
      {4, "print"},
      {24, "SetSVarInt"},
      {25, "SetSVarString"},
      {50, "EnableVehicleFriendlyFire"},
      {75, "GangZoneCreate"},
      {100, "UnBlockIpAddress"},
      {125, "GetPlayerColor"},
      {143, "SetPlayerAttachedObject"},
      {144, "RemovePlayerAttachedObject"},
      {145, "SetPlayerAttachedObject"},
      {150, "SetPlayerCameraPos"},
      {175, "IsPlayerConnected"},
      {200, "SetPlayerFightingStyle"},
      {225, "StopRecordingPlayerData"},
      {250, "PlayerTextDrawAlignment"},
      {275, "SetVehicleParamsForPlayer"},
      {300, "GetVehicleComponentInSlot"},
      {325, "TextDrawSetShadow"},
      {350, "DestroyObject"},
      {375, "AttachPlayerObjectToPlayer"},
      {400, "DisableMenuRow"},
      {405, "HTTP"},
  };
  for (const auto& [number, name] : anchors) EXPECT_EQ(names.at(number), name) << number;
  // One function under both names of the attached-object native.
  EXPECT_EQ(GameNativeTable()[143].function, GameNativeTable()[145].function);
  // Every other name stands once, and every entry has its function.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end() - 1).size(), 405u);
  for (size_t number = 0; number + 1 < names.size(); ++number) {
    EXPECT_NE(GameNativeTable()[number].function, nullptr) << number;
  }
}

TEST(GameNativeTableTest, HoldsEveryNativeOfEveryFamily) {
  const std::vector<std::string> names = TableNames();
  for (const NativeFamily family : GameNativeFamilies()) {
    for (const ScriptNativeEntry& entry : family()) EXPECT_THAT(names, Contains(entry.name));
  }
}

}  // namespace
