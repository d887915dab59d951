// Players and vehicles as the game natives find them: by the low 16 bits of the cell, while the
// slot is connected or the vehicle exists, and not at all without a game.
#include <gtest/gtest.h>

#include "natives/game_natives.h"
#include "natives/world_lookups.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/world/world_test.h"

namespace {

int PlayerIdOf(const Player& player) { return player.id; }
int VehicleModelOf(const Vehicle& vehicle) { return vehicle.model; }

const ScriptNativeEntry kProbes[] = {
    Native<PlayerIdOf, OnFailure<-1>>("PlayerIdOf"),
    Native<VehicleModelOf, OnFailure<-1>>("VehicleModelOf"),
};

void AttachProbes(ScriptMachine* machine) {
  RegisterGameNatives(machine);
  vm_Register(machine, kProbes, static_cast<int>(std::size(kProbes)));
}

class WorldLookupsTest : public WorldTest {
 protected:
  void SetUp() override {
    SetNatives(AttachProbes);
    StartGame(nullptr);
  }
};

TEST_F(WorldLookupsTest, FindAConnectedPlayerByTheLow16BitsOfTheCell) {
  GameClient& client = Join("127.0.0.21");
  const cell id = IdOf(client);
  EXPECT_EQ(Call("PlayerIdOf", id).value, id);
  EXPECT_EQ(Call("PlayerIdOf", id + 0x10000).value, id);
  EXPECT_EQ(Call("PlayerIdOf", id + 1).value, -1);
  EXPECT_EQ(Call("PlayerIdOf", -1).value, -1);
  EXPECT_EQ(Call("PlayerIdOf", 1000).value, -1);

  game_->playerPool->RemovePlayer(IdOf(client), 1);
  EXPECT_EQ(Call("PlayerIdOf", id).value, -1);
}

TEST_F(WorldLookupsTest, FindAVehicleWhileThePoolHasIt) {
  const VehicleIndex vehicle = game_->vehiclePool->Create(411, {1, 2, 3}, 90, 1, 2, 60000);
  ASSERT_NE(vehicle, kNoVehicle);
  EXPECT_EQ(Call("VehicleModelOf", vehicle).value, 411);
  EXPECT_EQ(Call("VehicleModelOf", vehicle + 0x10000).value, 411);
  EXPECT_EQ(Call("VehicleModelOf", 0).value, -1);

  ASSERT_TRUE(game_->vehiclePool->Destroy(vehicle));
  EXPECT_EQ(Call("VehicleModelOf", vehicle).value, -1);

  // Between gamemodes the pool is gone, and no id passes.
  game_->EndGameMode();
  EXPECT_EQ(game_->vehiclePool, nullptr);
  EXPECT_EQ(Call("VehicleModelOf", 1).value, -1);
}

TEST(WorldLookups, FindNothingWithoutAGame) {
  EXPECT_EQ(CallNative(AttachProbes, "PlayerIdOf", 0).value, -1);
  EXPECT_EQ(CallNative(AttachProbes, "VehicleModelOf", 1).value, -1);
}

}  // namespace
