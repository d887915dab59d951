// Actors: ids, what a client is sent when one comes into view, and the animation held for later.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/server/world/pool_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The game starts with a script that defines no public of its own, so no event handler of this
// test touches the actors.
class ActorPoolTest : public PoolFixture {
 protected:
  void SetUp() override { StartGame(ScriptBuilder()); }
};

TEST_F(ActorPoolTest, HandsOutTheLowestFreeIdUntilAllAreUsed) {
  // Ids are dense from 0, and a refused create leaves the highest id where it was, at the last
  // slot.
  for (int id = 0; id < kActorCapacity; ++id) ASSERT_EQ(Actors().Create(10, {}, 0), id);
  EXPECT_EQ(Actors().Create(10, {}, 0), kNoActor);
  EXPECT_EQ(Actors().HighestId(), kActorCapacity - 1);
  // The 9 is written so that the reuse of slot 3 shows something: a new actor must start in world
  // 0 and not inherit what the destroyed one had.
  Actors().SetVirtualWorld(3, 9);
  EXPECT_EQ(Actors().VirtualWorld(3), 9);
  EXPECT_TRUE(Actors().Destroy(3));
  EXPECT_FALSE(Actors().Destroy(3));
  EXPECT_EQ(Actors().Create(11, {}, 0), 3);
  EXPECT_EQ(Actors().VirtualWorld(3), 0);
  // One below the range, one past it, and the largest 16-bit value. The id has to be checked
  // before it is used as an index.
  for (const int bad : {-1, kActorCapacity, 65535}) EXPECT_FALSE(Actors().Destroy(bad));
  Actors().SetVirtualWorld(kActorCapacity, 5);  // Out of range: nothing.
}

TEST_F(ActorPoolTest, StartsStandingInvulnerableWithFullHealth) {
  const Actor& actor = *Actors().Get(Actors().Create(120, {1, 2, 3}, 90));
  EXPECT_EQ(actor.spawn.skin, 120);
  EXPECT_EQ(actor.spawn.position, (Vector3{1, 2, 3}));
  EXPECT_EQ(actor.health, 100.0f);
  EXPECT_EQ(actor.invulnerable, 1);
  EXPECT_EQ(actor.facingAngle, 90.0f);
  EXPECT_EQ(actor.state, 0);
  EXPECT_FALSE(actor.animationHeld);
  // In the plane the distance is (4 - 1)² + (6 - 2)² = 25, with z left out. The next two points
  // differ in z only, by 2, which gives 2 and its square 4.
  EXPECT_FLOAT_EQ(actor.SquaredDistance2D(4, 6), 25.0f);
  EXPECT_FLOAT_EQ(actor.DistanceToPoint({1, 2, 5}), 2.0f);
  EXPECT_FLOAT_EQ(actor.SquaredDistanceToPoint({1, 2, 5}), 4.0f);
}

TEST_F(ActorPoolTest, SendsTheActorAsItStandsAndThenTheAnimationItHolds) {
  const ActorIndex id = Actors().Create(120, {1, 2, 3}, 90);
  Actor& actor = *Actors().Get(id);
  // Moved after creation, so the payload must carry the current 4, 5, 6 and not the 1, 2, 3 it was
  // made with.
  actor.SetPosition({4, 5, 6});
  actor.invulnerable = 0;  // Clients learn it at the next stream-in only.
  actor.health = 50;
  // Held: it loops (flag 1). The names are cut to 64 characters.
  actor.ApplyAnimation("PED", std::string(70, 'w'), 4.1f, 1, 0, 1, 0, 250);
  Actors().StreamInForPlayer(id, player_);
  // The message is the id, the skin, three position floats, the angle and the health, then the
  // invulnerable flag as one byte.
  EXPECT_EQ(Await(StreamInActorRpc).payload,
            Concat({LittleEndian<uint16_t>(id), LittleEndian<int32_t>(120), LittleEndian(4.0f),
                    LittleEndian(5.0f), LittleEndian(6.0f), LittleEndian(90.0f),
                    LittleEndian(50.0f), Bytes{0}}));
  // The four flags are single bits after the float, then the integer: 1010 then 250 straddle.
  const Bytes animation = Await(ApplyActorAnimationRpc).payload;
  // Each name goes out behind a length byte. The 70 characters of the animation's name were cut,
  // so its length reads 64.
  const Bytes head = Concat({LittleEndian<uint16_t>(id), Bytes{3, 'P', 'E', 'D', 64}});
  // The last 5 bytes are 4 flag bits and a 32-bit integer: 36 bits, rounded up to whole bytes.
  ASSERT_EQ(animation.size(), head.size() + 64 + 4 + 5);
  EXPECT_EQ(Bytes(animation.begin(), animation.begin() + head.size()), head);
  // The flags 1, 0, 1, 0 fill the high half of the first byte, 0xA0. The integer follows low byte
  // first, so 250 (0xFA) puts its F in the low half, giving 0xAF, and its A at the top of the next
  // byte, giving 0xA0.
  EXPECT_EQ(Bytes(animation.begin() + head.size() + 64, animation.end()),
            Concat({LittleEndian(4.1f), Bytes{0xA0 | (250 >> 4), (250 & 0x0F) << 4, 0, 0, 0}}));

  // Neither looping nor freezing: played, and the held one dropped.
  actor.ApplyAnimation("PED", "idle", 1, 0, 1, 1, 0, 0);
  Actors().StreamInForPlayer(id, player_);
  Await(StreamInActorRpc);
  EXPECT_THAT(ReceivedIds(), IsEmpty());
  EXPECT_FALSE(actor.animationHeld);

  // The two holding flags work alone: the loop flag is 0 here. Clearing must then empty the held
  // names as well as the mark.
  actor.ApplyAnimation("PED", "freeze", 1, 0, 0, 0, 1, 0);  // Flag 4 holds it too.
  EXPECT_TRUE(actor.animationHeld);
  actor.ClearAnimations();
  EXPECT_FALSE(actor.animationHeld);
  EXPECT_EQ(actor.heldAnimation.name, "");

  Actors().StreamOutForPlayer(id, player_);
  EXPECT_EQ(Await(StreamOutActorRpc).payload, LittleEndian<uint16_t>(id));
  Actors().StreamInForPlayer(id + 1, player_);  // A free id sends nothing.
  Actors().StreamOutForPlayer(id + 1, player_);
  EXPECT_THAT(ReceivedIds(), IsEmpty());
}

TEST_F(ActorPoolTest, TellsOnlyThePlayersWhoHaveTheActorOfItsHealth) {
  const ActorIndex id = Actors().Create(120, {}, 0);
  Actor& actor = *Actors().Get(id);
  actor.SetHealth(40);  // Nobody has it yet.
  // The player's own StreamInActor is called, not the pool's StreamInForPlayer, because the later
  // health and animation messages go to players who hold the actor.
  Game().playerPool->Get(player_)->StreamInActor(id);
  Await(StreamInActorRpc);
  actor.SetHealth(25.5f);
  EXPECT_EQ(Await(SetActorHealthRpc).payload,
            Concat({LittleEndian<uint16_t>(id), LittleEndian(25.5f)}));
  // Clearing the animations tells the same players, with the id alone, and leaves the health as it
  // was.
  actor.ClearAnimations();
  EXPECT_EQ(Await(ClearActorAnimationsRpc).payload, LittleEndian<uint16_t>(id));
  EXPECT_THAT(ReceivedIds(), IsEmpty());
  EXPECT_EQ(actor.health, 25.5f);
}

// No SetUp here, since the test has to finish its gamemode before the game starts.
class ActorDestroyTest : public PoolFixture {};

TEST_F(ActorDestroyTest, KeepsTheIdOutOfReachWhileItsStreamOutsAreRaised) {
  // Inside the stream-out, a second destroy of the same actor fails and a new actor takes
  // another id.
  ScriptBuilder gameMode;
  // Each Note adds one row to noted, and LastResult is what the call before it returned. One
  // stream-out therefore gives three rows: the actor and player, the 0 of the refused destroy, and
  // the id of the new actor.
  gameMode.Public("OnActorStreamOut")
      .Call("Note", Param(0), Param(1))
      .Call("DestroyActor", Param(0))
      .Call("Note", LastResult())
      .Call("CreateActor", 7)
      .Call("Note", LastResult())
      .Return(1);
  StartGame(gameMode);
  const ActorIndex id = Actors().Create(120, {}, 0);
  Game().playerPool->Get(player_)->StreamInActor(id);
  Await(StreamInActorRpc);

  EXPECT_TRUE(Actors().Destroy(id));
  EXPECT_EQ(Await(StreamOutActorRpc).payload, LittleEndian<uint16_t>(id));
  EXPECT_THAT(noted, ElementsAre(std::vector<cell>{id, player_}, std::vector<cell>{0},
                                 std::vector<cell>{id + 1}));
  // Once Destroy has returned the slot is free, while the actor made inside the event lives on in
  // the next one. Only now can a create get the old id again.
  EXPECT_EQ(Actors().Get(id), nullptr);
  ASSERT_NE(Actors().Get(id + 1), nullptr);
  EXPECT_EQ(Actors().Get(id + 1)->spawn.skin, 7);
  EXPECT_FALSE(Game().playerPool->Get(player_)->streamedActors.Has(id));
  EXPECT_EQ(Actors().Create(8, {}, 0), id);
}

}  // namespace
