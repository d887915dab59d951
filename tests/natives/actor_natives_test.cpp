// Actors as scripts drive them: what the natives store, what the players who have the actor
// streamed in receive byte for byte, and the failure values of ids that name no actor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "natives/game_natives.h"
#include "server/world/actor_pool.h"
#include "server/world/player_pool.h"
#include "support/world/world_test.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs a game without a gamemode script, so the tests call the natives directly and no callback
// interferes.
class ActorNativesTest : public WorldTest {
 protected:
  void SetUp() override {
    SetNatives(RegisterGameNatives);
    StartGame(nullptr);
  }

  // Syncs first, so that what the server has sent so far is counted, and takes the messages out: a
  // later read of the same RPC shows only newer ones.
  std::vector<Bytes> Payloads(GameClient& client, uint8_t rpc) {
    Sync(client);
    std::vector<Bytes> payloads;
    for (const ReceivedRpc& received : Received(client, rpc)) payloads.push_back(received.payload);
    return payloads;
  }
};

TEST_F(ActorNativesTest, CreateInvulnerableWithFullHealthAtTheLowestFreeId) {
  EXPECT_EQ(Call("GetActorPoolSize").value, 0);
  EXPECT_EQ(Call("CreateActor", 120, 1.0f, 2.0f, 3.0f, 90.0f).value, 0);
  for (int id = 1; id <= 5; ++id)
    ASSERT_EQ(Call("CreateActor", 7, 0.0f, 0.0f, 0.0f, 0.0f).value, id);
  for (int id = 1; id <= 4; ++id) ASSERT_EQ(Call("DestroyActor", id).value, 1);
  // Only actors 0 and 5 are left, so this is the highest id in use and not a count. An empty pool
  // gave 0 as well.
  EXPECT_EQ(Call("GetActorPoolSize").value, 5);
  EXPECT_EQ(Call("IsValidActor", 0).value, 1);
  EXPECT_EQ(Call("IsValidActor", 1).value, 0);
  EXPECT_EQ(Call("IsActorInvulnerable", 0).value, 1);

  const NativeOutcome health = Call("GetActorHealth", 0, ByRef(0));
  EXPECT_EQ(health.value, 1);
  // Results are read by argument position: argument 0 is the actor id, so the first by-reference
  // cell is 1.
  EXPECT_EQ(health.Float(1), 100.0f);
  // Only the low 16 bits of the id count, so 0x10000 names actor 0.
  const NativeOutcome position = Call("GetActorPos", 0x10000, ByRef(0), ByRef(0), ByRef(0));
  EXPECT_EQ(position.value, 1);
  EXPECT_EQ(position.Float(1), 1.0f);
  EXPECT_EQ(position.Float(2), 2.0f);
  EXPECT_EQ(position.Float(3), 3.0f);
  EXPECT_EQ(Call("GetActorFacingAngle", 0, ByRef(0)).Float(1), 90.0f);
  EXPECT_EQ(Call("GetActorVirtualWorld", 0).value, 0);
  EXPECT_EQ(Call("SetActorVirtualWorld", 0, 12).value, 1);
  EXPECT_EQ(Call("GetActorVirtualWorld", 0).value, 12);

  // Freed ids go out again lowest first; a full pool refuses.
  EXPECT_EQ(Call("CreateActor", 7, 0.0f, 0.0f, 0.0f, 0.0f).value, 1);
  // Fills the pool directly until it refuses, so the native below meets a pool without a free
  // slot.
  while (game_->actorPool->Create(7, {}, 0) != kNoActor) {
  }
  EXPECT_EQ(Call("CreateActor", 7, 0.0f, 0.0f, 0.0f, 0.0f).value, 65535);
  // The ids of a full pool run from 0 to 999.
  EXPECT_EQ(Call("GetActorPoolSize").value, 999);
}

TEST_F(ActorNativesTest, TellOnlyThePlayersWhoHaveTheActorStreamedIn) {
  GameClient& watcher = Join("127.0.0.41");
  GameClient& stranger = Join("127.0.0.42");
  const cell actor = Call("CreateActor", 120, 1.0f, 2.0f, 3.0f, 90.0f).value;
  EXPECT_EQ(Call("IsActorStreamedIn", actor, IdOf(watcher)).value, 0);
  // Streams the actor in by hand for one player; the other stays without it as the control.
  PlayerOf(watcher).StreamInActor(static_cast<ActorIndex>(actor));
  // Reading the message here also removes it, which the check for an empty list further down
  // relies on.
  EXPECT_THAT(Payloads(watcher, StreamInActorRpc), testing::SizeIs(1));
  EXPECT_EQ(Call("IsActorStreamedIn", actor, IdOf(watcher)).value, 1);
  EXPECT_EQ(Call("IsActorStreamedIn", actor, IdOf(stranger)).value, 0);

  // Position and angle equal those given at creation, and are sent all the same.
  EXPECT_EQ(Call("SetActorPos", actor, 1.0f, 2.0f, 3.0f).value, 1);
  EXPECT_EQ(Call("SetActorFacingAngle", actor, 90.0f).value, 1);
  EXPECT_EQ(Call("SetActorHealth", actor, 25.5f).value, 1);
  // The id takes two bytes and each float four, the lowest byte first: 1.0 is 0x3F800000 and
  // arrives as 0, 0, 0x80, 0x3F.
  EXPECT_THAT(Payloads(watcher, SetActorPosRpc),
              ElementsAre(Bytes{0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40}));
  EXPECT_THAT(Payloads(watcher, SetActorFacingAngleRpc),
              ElementsAre(Bytes{0, 0, 0, 0, 0xB4, 0x42}));
  EXPECT_THAT(Payloads(watcher, SetActorHealthRpc), ElementsAre(Bytes{0, 0, 0, 0, 0xCC, 0x41}));
  EXPECT_EQ(Call("GetActorHealth", actor, ByRef(0)).Float(1), 25.5f);

  // The four flags are reduced to single bits: loop and freeze here, then the time, 255.
  EXPECT_EQ(Call("ApplyActorAnimation", actor, "PED", "WALK", 1.0f, 5, 0, 0, -1, 255).value, 1);
  // After the speed, 1.0, the fields are packed without alignment. The flags 5, 0, 0, -1 become
  // the bits 1001, and the time 255 follows as FF 00 00 00. Together they give 0x9F, 0xF0 and
  // zeros, 36 bits in five bytes.
  EXPECT_THAT(Payloads(watcher, ApplyActorAnimationRpc),
              ElementsAre(Bytes{0,   0, 3, 'P',  'E',  'D',  4,    'W', 'A', 'L',
                                'K', 0, 0, 0x80, 0x3F, 0x9F, 0xF0, 0,   0,   0}));
  EXPECT_TRUE(game_->actorPool->Get(actor)->animationHeld);
  EXPECT_EQ(Call("ClearActorAnimations", actor).value, 1);
  EXPECT_THAT(Payloads(watcher, ClearActorAnimationsRpc), ElementsAre(Bytes{0, 0}));
  EXPECT_FALSE(game_->actorPool->Get(actor)->animationHeld);

  // Both texts are needed.
  EXPECT_EQ(Call("ApplyActorAnimation", actor, "PED", "", 1.0f, 1, 0, 0, 0, 0).value, 0);
  EXPECT_EQ(Call("ApplyActorAnimation", actor, "", "WALK", 1.0f, 1, 0, 0, 0, 0).value, 0);
  // These reach a client with the next stream-in only.
  EXPECT_EQ(Call("SetActorInvulnerable", actor, 0).value, 1);
  EXPECT_EQ(Call("IsActorInvulnerable", actor).value, 0);
  EXPECT_EQ(Call("SetActorVirtualWorld", actor, 3).value, 1);
  Sync(watcher);
  // The earlier animation and stream-in were already taken out above, so anything found here would
  // come from the refused animations or from the two setters.
  for (const uint8_t rpc : {ApplyActorAnimationRpc, StreamInActorRpc, StreamOutActorRpc}) {
    EXPECT_THAT(Received(watcher, rpc), IsEmpty()) << int{rpc};
  }
  Sync(stranger);
  for (const uint8_t rpc : {SetActorPosRpc, SetActorFacingAngleRpc, SetActorHealthRpc,
                            ApplyActorAnimationRpc, ClearActorAnimationsRpc}) {
    EXPECT_THAT(Received(stranger, rpc), IsEmpty()) << int{rpc};
  }

  // The client that has the actor is told to drop it, by id alone, and the id is invalid
  // afterwards.
  EXPECT_EQ(Call("DestroyActor", actor).value, 1);
  EXPECT_THAT(Payloads(watcher, StreamOutActorRpc), ElementsAre(Bytes{0, 0}));
  EXPECT_EQ(Call("IsValidActor", actor).value, 0);
  EXPECT_EQ(Call("DestroyActor", actor).value, 0);
}

TEST_F(ActorNativesTest, FailForIdsThatNameNoActorAndWithoutThePool) {
  GameClient& client = Join("127.0.0.43");
  const cell player = IdOf(client);
  ASSERT_EQ(Call("CreateActor", 120, 1.0f, 2.0f, 3.0f, 90.0f).value, 0);
  // Expects each native to fail for the given id. The by-reference cells start at -7 and must keep
  // it, which shows that a failing getter writes nothing. It serves bad ids first and the missing
  // pool later.
  const auto failsFor = [&](cell actor) {
    EXPECT_EQ(Call("DestroyActor", actor).value, 0);
    EXPECT_EQ(Call("IsValidActor", actor).value, 0);
    EXPECT_EQ(Call("IsActorStreamedIn", actor, player).value, 0);
    EXPECT_EQ(Call("SetActorPos", actor, 1.0f, 1.0f, 1.0f).value, 0);
    const NativeOutcome position = Call("GetActorPos", actor, ByRef(-7), ByRef(-7), ByRef(-7));
    EXPECT_EQ(position.value, 0);
    EXPECT_EQ(position.Cell(1), -7);
    EXPECT_EQ(Call("SetActorVirtualWorld", actor, 2).value, 0);
    EXPECT_EQ(Call("GetActorVirtualWorld", actor).value, 0);
    EXPECT_EQ(Call("ApplyActorAnimation", actor, "PED", "WALK", 1.0f, 1, 0, 0, 0, 0).value, 0);
    EXPECT_EQ(Call("ClearActorAnimations", actor).value, 0);
    EXPECT_EQ(Call("SetActorFacingAngle", actor, 1.0f).value, 0);
    EXPECT_EQ(Call("GetActorFacingAngle", actor, ByRef(-7)).Cell(1), -7);
    EXPECT_EQ(Call("GetActorHealth", actor, ByRef(-7)).Cell(1), -7);
    EXPECT_EQ(Call("SetActorHealth", actor, 1.0f).value, 0);
    EXPECT_EQ(Call("SetActorInvulnerable", actor, 0).value, 0);
    EXPECT_EQ(Call("IsActorInvulnerable", actor).value, 0);
  };
  // A free slot, the first id past the pool, and -1, whose low 16 bits are 65535, the value
  // CreateActor gives when it fails.
  for (const cell bad : {cell{1}, cell{1000}, cell{-1}}) {
    SCOPED_TRACE(bad);
    failsFor(bad);
  }
  // The actor exists here, but no player has that id.
  EXPECT_EQ(Call("IsActorStreamedIn", 0, 999).value, 0);
  // None of the failed setters may have reached the one real actor by a wrapped or cut id.
  EXPECT_EQ(game_->actorPool->Get(0)->position, (Vector3{1, 2, 3}));

  // Ending the game mode takes the pool away, so even id 0, valid until now, has to fail. The pool
  // size then is -1, which tells a missing pool from an empty one, while CreateActor fails with
  // the same 65535 as for a full pool.
  game_->EndGameMode();
  ASSERT_EQ(game_->actorPool, nullptr);
  EXPECT_EQ(Call("GetActorPoolSize").value, -1);
  EXPECT_EQ(Call("CreateActor", 120, 1.0f, 2.0f, 3.0f, 90.0f).value, 65535);
  failsFor(0);
}

// Uses the base fixture because it needs a gamemode: DestroyActor runs OnActorStreamOut before it
// returns, and the script calls back into the pool from there.
TEST_F(WorldTest, DestroyAnActorWhoseStreamOutsRunScriptsThatDestroyAndCreate) {
  ScriptBuilder gameMode;
  gameMode.Public("OnActorStreamOut")
      .Call("DestroyActor", Param(0))
      .Printf("again %d", LastResult())
      .Call("CreateActor", 7, 0.0f, 0.0f, 0.0f, 0.0f)
      .Printf("new %d", LastResult())
      .Return(1);
  SetNatives(RegisterGameNatives);
  StartGame(&gameMode);
  GameClient& client = Join("127.0.0.44");
  const cell actor = Call("CreateActor", 120, 1.0f, 2.0f, 3.0f, 90.0f).value;
  PlayerOf(client).StreamInActor(static_cast<ActorIndex>(actor));
  // Drops whatever was printed so far, so that only the lines of the destruction are compared.
  Printed();

  EXPECT_EQ(Call("DestroyActor", actor).value, 1);
  // The id is neither destroyed twice nor handed out while its stream-outs run.
  EXPECT_THAT(Printed(), ElementsAre("again 0", "new 1"));
  // Once the outer call is over id 0 is free, and the actor that the script made as 1 lives on.
  EXPECT_EQ(Call("IsValidActor", actor).value, 0);
  EXPECT_EQ(Call("IsValidActor", 1).value, 1);
}

}  // namespace
