// Pickups: ids and the highest id that scripts read, and what a client is sent of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/server/world/pool_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Runs the pickup pool inside a started game and checks both the ids it hands out and the bytes a
// connected client receives. Create fills a slot and Destroy frees it, and the highest id has to
// follow both. The network tests wait for one kind of message with Await, then use ReceivedIds to
// show that nothing else came.
class PickupPoolTest : public PoolFixture {
 protected:
  void SetUp() override { StartGame(ScriptBuilder()); }
};

TEST_F(PickupPoolTest, HandsOutTheLowestFreeIdUntilAllAreUsed) {
  for (PickupIndex id = 0; id < kPickupCapacity; ++id) {
    ASSERT_EQ(Pickups().Create(1240, 2, {}, 0), id);
  }
  EXPECT_EQ(Pickups().Create(1240, 2, {}, 0), kNoPickup);
  ASSERT_TRUE(Pickups().Destroy(17));
  // 17 is the one free slot, so the new pickup must land there with its own model and world, not
  // the 1240 and 0 of the first fill.
  EXPECT_EQ(Pickups().Create(1241, 3, {1, 2, 3}, kAllWorlds), 17);
  EXPECT_EQ(Pickups().Record(17).model, 1241);
  EXPECT_EQ(Pickups().World(17), kAllWorlds);
  for (const PickupIndex bad : {-1, kPickupCapacity, 1 << 20}) EXPECT_FALSE(Pickups().Destroy(bad));
}

TEST_F(PickupPoolTest, KeepsTheHighestIdAtZeroForAnEmptyPoolAsForOneWithOnlyZero) {
  for (int id = 0; id <= 7; ++id) Pickups().Create(1, 1, {}, 0);
  for (int id = 1; id < 7; ++id) Pickups().Destroy(id);
  EXPECT_EQ(Pickups().HighestId(), 7);
  // Ids 1 to 6 are already free, so the highest id must fall past all of them to 0 and not stop at
  // 6.
  EXPECT_TRUE(Pickups().Destroy(7));
  EXPECT_EQ(Pickups().HighestId(), 0);
  EXPECT_TRUE(Pickups().IsUsed(0));
  EXPECT_TRUE(Pickups().Destroy(0));
  EXPECT_FALSE(Pickups().Destroy(0));
  EXPECT_EQ(Pickups().HighestId(), 0);
  EXPECT_FALSE(Pickups().IsUsed(0));
}

TEST_F(PickupPoolTest, SendsAPickupWithItsThirtyTwoBitIdAndRecord) {
  const PickupIndex id = Pickups().Create(1242, 19, {1.5f, -2.0f, 3.0f}, 4);
  Pickups().StreamInForPlayer(id, player_);
  // The world, 4, is not sent: three integers and three floats make 24 bytes.
  EXPECT_EQ(
      Await(CreatePickupRpc).payload,
      Concat({LittleEndian<int32_t>(id), LittleEndian<int32_t>(1242), LittleEndian<int32_t>(19),
              LittleEndian(1.5f), LittleEndian(-2.0f), LittleEndian(3.0f)}));
  Pickups().StreamOutForPlayer(id, player_);
  EXPECT_EQ(Await(DestroyPickupRpc).payload, LittleEndian<int32_t>(id));

  // A free id sends nothing.
  Pickups().StreamInForPlayer(id + 1, player_);
  Pickups().StreamOutForPlayer(-1, player_);
  EXPECT_THAT(ReceivedIds(), IsEmpty());
}

}  // namespace

namespace {

TEST_F(PickupPoolTest, DestroyingTellsOnlyThePlayersWhoHaveThePickup) {
  ConnectPlayer(9);  // Without a client: he must simply not trip the loop.
  const PickupIndex seen = Pickups().Create(1240, 2, {}, 0);
  const PickupIndex unseen = Pickups().Create(1240, 2, {}, 0);
  Player& player = *Game().playerPool->Get(player_);
  player.StreamInPickup(seen);
  Game().playerPool->Get(9)->StreamInPickup(seen);
  Await(CreatePickupRpc);
  ReceivedIds();

  EXPECT_TRUE(Pickups().Destroy(unseen));
  EXPECT_TRUE(Pickups().Destroy(seen));
  // The unseen pickup was destroyed first, so had it been announced, its id would be found here.
  EXPECT_EQ(Await(DestroyPickupRpc).payload, LittleEndian<int32_t>(seen));
  EXPECT_THAT(ReceivedIds(), IsEmpty());
  EXPECT_FALSE(player.streamedPickups.Has(seen));
  EXPECT_EQ(player.streamedPickups.count, 0);
  EXPECT_EQ(Game().playerPool->Get(9)->streamedPickups.count, 0);
}

}  // namespace
