/*
 * Checks how the vehicle pool hands out ids, counts models and keeps virtual worlds. Ids start at
 * 1 and the lowest free one is taken next, so the tests can name a vehicle by the order of its
 * creation. Create and Destroy also keep the use count of each model and the highest id up to
 * date, and both are compared after each group of changes.
 */
#include <gtest/gtest.h>

#include "tests/server/world/vehicle_fixture.h"

namespace {

constexpr Vector3 kOrigin{};

TEST(VehiclePool, HandsOutIdsFromOneAndRefusesModelsOutsideTheRange) {
  VehicleWorld world;
  world.Start();
  VehiclePool& vehicles = world.Vehicles();
  EXPECT_EQ(vehicles.HighestId(), 0);
  // 399 and 612 are the nearest models outside the range; 400 and 611, its two ends, are accepted.
  // A refused model uses up no id, so the first vehicle still gets 1.
  EXPECT_EQ(vehicles.Create(399, kOrigin, 0, 0, 0, 0), kNoVehicle);
  EXPECT_EQ(vehicles.Create(612, kOrigin, 0, 0, 0, 0), kNoVehicle);
  EXPECT_EQ(vehicles.Create(400, kOrigin, 0, 0, 0, 0), 1);
  EXPECT_EQ(vehicles.Create(611, kOrigin, 0, 0, 0, 0), 2);
  EXPECT_EQ(vehicles.HighestId(), 2);
  EXPECT_FALSE(vehicles.IsUsed(0));
  EXPECT_EQ(vehicles.Get(2)->id, 2);
  EXPECT_EQ(vehicles.Get(2)->model, 611);
}

TEST(VehiclePool, FillsEveryIdAndReusesTheLowestFreedOne) {
  VehicleWorld world;
  world.Start();
  VehiclePool& vehicles = world.Vehicles();
  // Id 0 is never handed out, so a capacity of 2000 holds 1999 vehicles.
  for (int id = 1; id < kVehicleCapacity; ++id) {
    ASSERT_EQ(vehicles.Create(400, kOrigin, 0, 0, 0, 0), id);
  }
  EXPECT_EQ(vehicles.Create(400, kOrigin, 0, 0, 0, 0), kNoVehicle);
  EXPECT_EQ(vehicles.HighestId(), 1999);
  // 1000 is freed before 20, yet 20 is reused first: the number decides, not the order of freeing.
  EXPECT_TRUE(vehicles.Destroy(1000));
  EXPECT_TRUE(vehicles.Destroy(20));
  EXPECT_EQ(vehicles.Create(401, kOrigin, 0, 0, 0, 0), 20);
  EXPECT_EQ(vehicles.Create(401, kOrigin, 0, 0, 0, 0), 1000);
}

TEST(VehiclePool, DestroyRefusesWhatIsNotThere) {
  VehicleWorld world;
  world.Start();
  VehiclePool& vehicles = world.Vehicles();
  ASSERT_EQ(vehicles.Create(400, kOrigin, 0, 0, 0, 0), 1);
  for (const int id : {-1, 0, 2, 1999, 2000, 65535}) EXPECT_FALSE(vehicles.Destroy(id)) << id;
  EXPECT_TRUE(vehicles.Destroy(1));
  EXPECT_FALSE(vehicles.Destroy(1));
  EXPECT_EQ(vehicles.Get(1), nullptr);
}

TEST(VehiclePool, CountsModelsInUseAndTheHighestId) {
  VehicleWorld world;
  world.Start();
  VehiclePool& vehicles = world.Vehicles();
  vehicles.Create(400, kOrigin, 0, 0, 0, 0);
  vehicles.Create(400, kOrigin, 0, 0, 0, 0);
  vehicles.Create(520, kOrigin, 0, 0, 0, 0);
  // Three vehicles, but two different models. The bytes are indexed by model less 400, so 520 is
  // at 120.
  EXPECT_EQ(vehicles.CountModels(), 2);
  EXPECT_EQ(vehicles.ModelUseBytes()[0], 2);
  EXPECT_EQ(vehicles.ModelUseBytes()[120], 1);

  vehicles.Destroy(3);
  EXPECT_EQ(vehicles.ModelUseCount(520), 0);
  EXPECT_EQ(vehicles.CountModels(), 1);
  EXPECT_EQ(vehicles.HighestId(), 2);
  // Vehicle 2 is still there, so freeing id 1 leaves the highest id alone. When 2 goes as well, it
  // falls past the gap to 0.
  vehicles.Destroy(1);
  EXPECT_EQ(vehicles.HighestId(), 2);
  vehicles.Destroy(2);
  EXPECT_EQ(vehicles.HighestId(), 0);
  EXPECT_EQ(vehicles.CountModels(), 0);
  EXPECT_EQ(vehicles.ModelUseBytes(), VehiclePool::ModelUse{});
}

// A byte that wrapped at 256 would tell clients that a model in use is unused.
TEST(VehiclePool, SendsAModelUsedMoreThan255TimesAs255) {
  VehicleWorld world;
  world.Start();
  VehiclePool& vehicles = world.Vehicles();
  for (int count = 0; count < 300; ++count) vehicles.Create(411, kOrigin, 0, 0, 0, 0);
  EXPECT_EQ(vehicles.ModelUseCount(411), 300);
  EXPECT_EQ(vehicles.ModelUseBytes()[11], 255);
  EXPECT_EQ(vehicles.CountModels(), 1);
  // The full count goes on below the capped byte: 300 - 46 = 254. Counting down from the capped
  // 255 would give 209.
  for (int id = 1; id <= 46; ++id) vehicles.Destroy(id);
  EXPECT_EQ(vehicles.ModelUseCount(411), 254);
  EXPECT_EQ(vehicles.ModelUseBytes()[11], 254);
  EXPECT_EQ(vehicles.ModelUseCount(399), 0);
  EXPECT_EQ(vehicles.ModelUseCount(612), 0);
}

TEST(VehiclePool, KeepsAVirtualWorldOnlyForAUsedId) {
  VehicleWorld world;
  world.Start();
  VehiclePool& vehicles = world.Vehicles();
  // No vehicle has id 1 yet, so the world is not kept for the one created next.
  vehicles.SetVirtualWorld(1, 7);
  EXPECT_EQ(vehicles.world[1], 0);
  vehicles.Create(400, kOrigin, 0, 0, 0, 0);
  vehicles.SetVirtualWorld(1, -3);
  EXPECT_EQ(vehicles.world[1], -3);
  // The last id is 1999, so this call names no vehicle.
  vehicles.SetVirtualWorld(2000, 7);
  // A vehicle that takes the id again starts in world 0.
  vehicles.Destroy(1);
  vehicles.Create(400, kOrigin, 0, 0, 0, 0);
  EXPECT_EQ(vehicles.world[1], 0);
}

}  // namespace
