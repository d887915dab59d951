// The pickup, explosion and removed-feature natives in a running game: the pool as they leave
// it, and the literal messages that the clients get.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "server/world/pickup_pool.h"
#include "server/world/player.h"
#include "tests/natives/game_natives_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two joined clients, so that each test can also check who must not get a message.
class PickupNativesTest : public GameNativesTest {
 protected:
  void SetUp() override {
    GameNativesTest::SetUp();
    first_ = &Join("127.0.0.41");
    second_ = &Join("127.0.0.42");
  }

  // The whole line has to match, prefix included; a part of it is not enough.
  bool WasLogged(const char* line) const {
    return std::ranges::find(Logged(), line) != Logged().end();
  }

  PickupPool& Pool() const { return *game_->pickupPool; }

  GameClient* first_ = nullptr;
  GameClient* second_ = nullptr;
};

TEST_F(PickupNativesTest, PickupsTakeTheLowestFreeIdFromZero) {
  EXPECT_EQ(Call("CreatePickup", 1240, 2, 1.0f, 2.0f, 3.0f, 7).value, 0);
  EXPECT_EQ(Call("AddStaticPickup", 1242, 3, 4.0f, 5.0f, 6.0f).value, 1);
  // 2 shows that AddStaticPickup took id 1 from the same pool.
  EXPECT_EQ(Call("CreatePickup", 1239, 1, 0.0f, 0.0f, 0.0f, -1).value, 2);
  EXPECT_EQ(Pool().Record(0).model, 1240);
  EXPECT_EQ(Pool().Record(0).type, 2);
  EXPECT_EQ(Pool().Record(0).position.z, 3.0f);
  EXPECT_EQ(Pool().World(0), 7);
  // A script without the world puts the pickup in world 0.
  EXPECT_EQ(Pool().World(1), 0);
  EXPECT_EQ(Pool().HighestId(), 2);

  // 3 is the first free id and 4096 is one past the last. 0x10001 is refused although its low 16
  // bits name pickup 1, so the id is not cut down as it is for objects.
  for (const cell refused : {-1, 3, 4096, 0x10000 + 1}) {
    EXPECT_EQ(Call("DestroyPickup", refused).value, 0) << refused;
  }
  EXPECT_EQ(Call("DestroyPickup", 1).value, 1);
  EXPECT_FALSE(Pool().IsUsed(1));
  EXPECT_EQ(Call("DestroyPickup", 1).value, 0);
  // The gap at 1 is filled before any id above 2 is used.
  EXPECT_EQ(Call("CreatePickup", 1, 1, 0.0f, 0.0f, 0.0f, 0).value, 1);

  // The condition does the work: it makes pickups straight in the pool until none is left.
  while (Pool().Create(1, 1, {}, 0) != kNoPickup) {
  }
  EXPECT_EQ(Call("CreatePickup", 1, 1, 0.0f, 0.0f, 0.0f, 0).value, -1);
  // When the pool is full CreatePickup gives -1, as 0 is a valid id, while AddStaticPickup gives
  // 0.
  EXPECT_EQ(Call("AddStaticPickup", 1, 1, 0.0f, 0.0f, 0.0f, 0).value, 0);
  // 4095 is the highest id, so the pool holds 4096 pickups.
  EXPECT_TRUE(Call("DestroyPickup", 4095).value);
}

TEST_F(PickupNativesTest, DestroyTakesThePickupFromThoseWhoHaveIt) {
  EXPECT_EQ(Call("CreatePickup", 1240, 2, 1.0f, 2.0f, 3.0f, 0).value, 0);
  EXPECT_EQ(Call("CreatePickup", 1240, 2, 1.0f, 2.0f, 3.0f, 0).value, 1);
  // The pickup is streamed in for the first player alone, so he is the one who must be told when
  // it goes.
  PlayerOf(*first_).StreamInPickup(1);
  Got(*first_, CreatePickupRpc);
  EXPECT_EQ(Call("DestroyPickup", 1).value, 1);
  // The id takes four bytes here, unlike the two of an object's.
  EXPECT_EQ(Got(*first_, DestroyPickupRpc), (std::vector<Bytes>{{0x01, 0x00, 0x00, 0x00}}));
  EXPECT_FALSE(PlayerOf(*first_).streamedPickups.Has(1));
  EXPECT_TRUE(Got(*second_, DestroyPickupRpc).empty());
}

TEST_F(PickupNativesTest, ExplosionsGoOutAtOnce) {
  // (1, 2, 3), type 0x01020304 whole, radius 10.
  const Bytes explosion = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00,
                           0x40, 0x40, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x20, 0x41};
  // Four different bytes in the type show that it is sent in full, lowest byte first.
  EXPECT_EQ(Call("CreateExplosion", 1.0f, 2.0f, 3.0f, 0x01020304, 10.0f).value, 1);
  EXPECT_EQ(Got(*first_, CreateExplosionRpc), std::vector<Bytes>{explosion});
  EXPECT_EQ(Got(*second_, CreateExplosionRpc), std::vector<Bytes>{explosion});

  const cell second = IdOf(*second_);
  EXPECT_EQ(Call("CreateExplosionForPlayer", second, 1.0f, 2.0f, 3.0f, 0x01020304, 10.0f).value, 1);
  EXPECT_EQ(Got(*second_, CreateExplosionRpc), std::vector<Bytes>{explosion});
  // The first player's earlier explosion was already read, so a message here could come only from
  // the call for the second.
  EXPECT_TRUE(Got(*first_, CreateExplosionRpc).empty());
  // Also for nobody.
  EXPECT_EQ(Call("CreateExplosionForPlayer", 999, 1.0f, 2.0f, 3.0f, 1, 10.0f).value, 1);
  EXPECT_TRUE(Got(*first_, CreateExplosionRpc).empty());
}

TEST_F(PickupNativesTest, RemovedFeaturesOnlyWarn) {
  // These natives give 1 like a success, so the log is where a script's author sees that they do
  // nothing.
  EXPECT_EQ(Call("SetDisabledWeapons", 38, 35).value, 1);
  EXPECT_TRUE(WasLogged(
      "[warning] SetDisabledWeapons() : function is deprecated. Check weapon in OnPlayerUpdate."));
  EXPECT_EQ(Call("EnableZoneNames", 1).value, 1);
  EXPECT_TRUE(WasLogged("[warning] EnableZoneNames() is removed since 0.3"));
}

TEST_F(PickupNativesTest, WithoutAGamemodeNoPickupIsMade) {
  // From here on the test does not use Pool(). The natives themselves must cope and give their
  // usual failure results, -1 and 0.
  game_->EndGameMode();
  EXPECT_EQ(Call("CreatePickup", 1, 1, 0.0f, 0.0f, 0.0f, 0).value, -1);
  EXPECT_EQ(Call("AddStaticPickup", 1, 1, 0.0f, 0.0f, 0.0f, 0).value, 0);
  EXPECT_EQ(Call("DestroyPickup", 0).value, 0);
}

}  // namespace
