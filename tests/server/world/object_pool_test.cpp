// Objects: the shared id space, moves, attachments and materials, what a client is sent, and the
// tick's events with scripts that destroy what moved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "net/wire/bit_stream.h"
#include "net/wire/string_compressor.h"
#include "tests/server/world/pool_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ObjectPoolTest : public PoolFixture {
 protected:
  void SetUp() override { StartGame(ScriptBuilder()); }

  // Both helpers leave everything but the owner and the model at plain values, as the tests that
  // use them look at ids or at what is done later. A player's object can be made for an index on
  // which nobody is connected, so the id tests need no further clients.
  ObjectIndex Global(int32_t model = 1000) { return Objects().Create(model, {}, {}, 0); }
  ObjectIndex Own(PlayerIndex player) { return Objects().CreateForPlayer(player, 1000, {}, {}, 0); }
};

TEST_F(ObjectPoolTest, GivesGlobalAndPlayerObjectsIdsFromOneSpace) {
  EXPECT_EQ(Own(3), 1);
  EXPECT_EQ(Own(4), 1);  // Two players may hold the same id.
  // There is no global object 1 yet, but a player holds that id, so the global one has to go past
  // it.
  EXPECT_EQ(Global(), 2);
  EXPECT_EQ(Own(3), 3);  // Past his own 1 and the global 2.
  EXPECT_TRUE(Objects().IsPlayerObjectId(1));

  // Id 1 comes free for global objects only once neither holder has it.
  EXPECT_TRUE(Objects().DestroyForPlayer(3, 1));
  EXPECT_FALSE(Objects().DestroyForPlayer(3, 1));
  // Id 3 exists, but it belongs to player 3, and player 5 holds nothing.
  EXPECT_FALSE(Objects().DestroyForPlayer(5, 3));
  // Player 4 still has 1, the first global object has 2 and player 3 has 3, so the lowest id free
  // for everybody is 4.
  EXPECT_EQ(Global(), 4);
  EXPECT_TRUE(Objects().DestroyForPlayer(4, 1));
  EXPECT_FALSE(Objects().IsPlayerObjectId(1));
  EXPECT_EQ(Global(), 1);

  EXPECT_TRUE(Objects().Destroy(2));
  EXPECT_FALSE(Objects().Destroy(2));
  EXPECT_FALSE(Objects().Destroy(3));  // A player's object is not a global one.
  // Id 0 is never given out, and 1000 is one past the last id.
  EXPECT_FALSE(Objects().Destroy(0));
  EXPECT_FALSE(Objects().Destroy(1000));
  EXPECT_EQ(Objects().CreateForPlayer(1000, 1, {}, {}, 0), kNoObject);
}

TEST_F(ObjectPoolTest, RefusesBothKindsOnceEveryIdIsTaken) {
  // Ids run from 1, so one object fewer than the capacity fits.
  for (int id = 1; id < kObjectCapacity; ++id) ASSERT_EQ(Global(), id);
  EXPECT_EQ(Global(), kNoObject);
  // A global object takes its id from every player as well, so a player with no objects of his own
  // is refused too.
  EXPECT_EQ(Own(0), kNoObject);
  ASSERT_TRUE(Objects().Destroy(500));
  // The freed id goes to a player's object, and that alone blocks it for global ones until all his
  // objects are destroyed.
  EXPECT_EQ(Own(0), 500);
  EXPECT_EQ(Global(), kNoObject);
  Objects().DestroyAllForPlayer(0);
  EXPECT_EQ(Objects().GetForPlayer(0, 500), nullptr);
  EXPECT_EQ(Global(), 500);
}

TEST_F(ObjectPoolTest, MovesInAStraightLineAndLandsExactlyOnTheTarget) {
  // The target lies 10 units away, so at 2 units a second the move takes the 5 seconds that
  // StartMove returns. The x of -999 stands for no new rotation, and the 20 and 30 beside it are
  // then ignored.
  GameObject& object = *Objects().Get(Objects().Create(1, {0, 0, 0}, {1, 2, 3}, 0));
  // Any component at or below -999 keeps the whole rotation.
  EXPECT_FLOAT_EQ(object.StartMove({6, 8, 0}, 2.0f, {-999.0f, 20, 30}), 5.0f);
  EXPECT_EQ(object.GetRotation(), (Vector3{1, 2, 3}));
  EXPECT_TRUE(object.IsMoving());

  EXPECT_FALSE(object.StepMove(1.0f));  // 2 of the 10 units.
  EXPECT_FLOAT_EQ(object.Position().x, 1.2f);
  EXPECT_FLOAT_EQ(object.Position().y, 1.6f);
  EXPECT_FLOAT_EQ(object.RemainingMoveDistance(), 8.0f);
  // The step of 200 units is far more than the 8 left, so the object is put on the target itself
  // and does not overshoot. True is returned for that step only, and a resting object then gives
  // false.
  EXPECT_TRUE(object.StepMove(100.0f));
  EXPECT_EQ(object.Position(), (Vector3{6, 8, 0}));
  EXPECT_FALSE(object.IsMoving());
  EXPECT_FALSE(object.StepMove(1.0f));

  // The time is that from where the object stands now; the rotation is taken at once.
  EXPECT_FLOAT_EQ(object.StartMove({6, 8, 3}, 3.0f, {-998.9f, 20, 30}), 1.0f);
  // -998.9 is just above the limit, so it is an ordinary angle.
  EXPECT_EQ(object.GetRotation(), (Vector3{-998.9f, 20, 30}));
}

TEST_F(ObjectPoolTest, AMoveWithoutASpeedNeitherDriftsNorEndsAway) {
  for (const float speed : {0.0f, -2.0f, kNaN}) {
    SCOPED_TRACE(speed);
    GameObject& object = *Objects().Get(Objects().Create(1, {1, 1, 1}, {}, 0));
    // Dividing 10 units by these speeds would give infinity, a negative time or NaN, and 0 is
    // returned in place of each.
    EXPECT_EQ(object.StartMove({11, 1, 1}, speed, {}), 0.0f);
    // NaN never equals itself, so it has to be asked for by name.
    EXPECT_TRUE(std::isnan(speed) ? std::isnan(object.moveSpeed) : object.moveSpeed == speed);
    // A negative speed must not carry the object backwards, and NaN must not get into its
    // position. It stays where it is and still counts as moving, so no arrival is raised.
    for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(object.StepMove(1.0f));
    EXPECT_EQ(object.Position(), (Vector3{1, 1, 1}));
    EXPECT_TRUE(object.IsMoving());

    // Sent where it already is, it arrives.
    object.StartMove({1, 1, 1}, speed, {});
    // With no distance left the object arrives whatever its speed.
    EXPECT_TRUE(object.StepMove(1.0f));
    EXPECT_FALSE(object.IsMoving());
  }
  GameObject& resting = *Objects().Get(Objects().Create(1, {}, {}, 0));
  resting.StartMove({5, 0, 0}, 1.0f, {});
  // No time has passed, so the object neither moves nor arrives, although its speed is sound.
  EXPECT_FALSE(resting.StepMove(0.0f));
  EXPECT_EQ(resting.Position(), (Vector3{}));
}

TEST_F(ObjectPoolTest, DetachingClearsTheOffsetsAndOnlyAnObjectResetsTheSyncRotation) {
  GameObject& object = *Objects().Get(Global());
  // The offset and rotation are shared by both kinds of attachment. The sync flag is taken from
  // the last argument.
  object.AttachToObject(7, {1, 2, 3}, {4, 5, 6}, 0);
  EXPECT_EQ(object.attachedObject, 7);
  EXPECT_EQ(object.syncRotation, 0);
  // Detaching from a vehicle wipes the offset that the object attachment had set, but leaves the
  // sync flag at 0.
  object.AttachToVehicle(kNoVehicle, {}, {});
  EXPECT_EQ(object.attachedVehicle, kObjectNotAttached);
  EXPECT_EQ(object.attachOffset, (Vector3{}));
  EXPECT_EQ(object.syncRotation, 0);
  object.AttachToVehicle(12, {1, 2, 3}, {4, 5, 6});
  // The 0 passed last is not taken over: detaching from an object always puts the flag back to 1.
  object.AttachToObject(kNoObject, {}, {}, 0);
  EXPECT_EQ(object.attachedObject, kObjectNotAttached);
  EXPECT_EQ(object.attachedVehicle, 12);  // The other attachment stays.
  EXPECT_EQ(object.attachRotation, (Vector3{}));
  EXPECT_EQ(object.syncRotation, 1);
}

TEST_F(ObjectPoolTest, FillsSixteenMaterialSlotsInOrderAndIgnoresMore) {
  GameObject& object = *Objects().Get(Global());
  const std::string longName(80, 'n');
  // Slots are filled in the order of the calls and not by material index, so setting index 3 twice
  // takes slots 0 and 1 and does not replace the first.
  object.SetMaterial(3, 2000, longName, "tex", 0xFF332211);
  object.SetMaterialText(3, std::string(3000, 't'), 10, "Arial", 24, 1, 1, 2, 1);
  // Eighteen more calls for the fourteen slots left: indexes 2 to 15 land in the slots of the same
  // number, and 16 to 19 are dropped.
  for (int slot = 2; slot < 20; ++slot)
    object.SetMaterial(static_cast<uint8_t>(slot), 1, "l", "t", 0);
  ASSERT_EQ(object.MaterialCount(), kObjectMaterialSlots);
  // The library name of 80 characters is cut to 64, while the text is kept at its full 3000.
  EXPECT_EQ(object.materials[0].textureLibrary, std::string(64, 'n'));
  EXPECT_EQ(object.materials[1].kind, MaterialKind::Text);
  EXPECT_EQ(object.materials[1].text.size(), 3000u);
  EXPECT_EQ(object.materials[15].materialIndex, 15);  // Not 16 to 19.
}

TEST_F(ObjectPoolTest, SendsAnObjectWithItsAttachmentBlockOnlyWhenAttached) {
  // The default is read when the object is made. Turning it off again before the object is sent
  // shows that the object keeps its own copy, the 1 that ends the head.
  Game().world.objectsDefaultCameraCollision = true;
  const ObjectIndex id = Objects().Create(1337, {1, 2, 3}, {4, 5, 6}, 300);
  Game().world.objectsDefaultCameraCollision = false;
  GameObject& object = *Objects().Get(id);
  const Bytes head =
      Concat({LittleEndian<uint16_t>(id), LittleEndian<int32_t>(1337), LittleEndian(1.0f),
              LittleEndian(2.0f), LittleEndian(3.0f), LittleEndian(4.0f), LittleEndian(5.0f),
              LittleEndian(6.0f), LittleEndian(300.0f), Bytes{1}});
  object.SpawnForPlayer(player_);
  // Two 16-bit ids of 0xFFFF say that it is attached neither to a vehicle nor to an object. The
  // offsets and the sync flag are then missing, and the material count of 0 follows directly.
  EXPECT_EQ(Await(CreateObjectRpc).payload, Concat({head, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0}}));

  object.AttachToVehicle(9, {1, 0, 0}, {0, 0, 2});
  object.SetMaterial(2, 0xBEEF, "lib", "tx", 0x11223344);
  object.SpawnForPlayer(player_);
  // The vehicle id comes first and the object id stays 0xFFFF. One attachment is enough for the
  // six floats and the sync byte to be sent.
  EXPECT_EQ(Await(CreateObjectRpc).payload,
            Concat({head, Bytes{9, 0, 0xFF, 0xFF}, LittleEndian(1.0f), LittleEndian(0.0f),
                    LittleEndian(0.0f), LittleEndian(0.0f), LittleEndian(0.0f), LittleEndian(2.0f),
                    Bytes{0},  // Sync rotation.
                    Bytes{1},  // One material: a texture.
                    Bytes{1, 2, 0xEF, 0xBE, 3, 'l', 'i', 'b', 2, 't', 'x'},
                    LittleEndian<uint32_t>(0x11223344)}));

  // Made after the default was turned off, an object takes the camera into account.
  EXPECT_EQ(Objects().Get(Global())->noCameraCollision, 0);
}

TEST_F(ObjectPoolTest, SendsATextMaterialWithItsTextCoded) {
  GameObject& object = *Objects().Get(Global(5));
  object.SetMaterialText(1, "Hello there", 90, "Arial", 24, 1, 0xFF0000FF, 0x00FF00FF, 2);
  object.SpawnForPlayer(player_);
  const ReceivedRpc rpc = Await(CreateObjectRpc);
  // The sum of what comes before the material count: id, model, position, rotation, one more
  // float, the camera flag and the two attachment ids, 39 bytes in all.
  const size_t materialsAt = 2 + 4 + 12 + 12 + 4 + 1 + 4;
  ASSERT_GT(rpc.payload.size(), materialsAt);
  // One material, of kind 2 where a texture has 1. Its other values follow in the order of the
  // call except for the text, which is sent last.
  const Bytes fixed =
      Concat({Bytes{1, 2, 1, 90, 5, 'A', 'r', 'i', 'a', 'l', 24, 1},
              LittleEndian<uint32_t>(0xFF0000FF), LittleEndian<uint32_t>(0x00FF00FF), Bytes{2}});
  EXPECT_EQ(
      Bytes(rpc.payload.begin() + materialsAt, rpc.payload.begin() + materialsAt + fixed.size()),
      fixed);
  // The text is compressed and so cannot be compared as plain bytes. It is decoded with the same
  // reference compressor, starting right after the fixed part.
  net::BitStream reader(std::span(rpc.payload).subspan(materialsAt + fixed.size()));
  std::string text;
  ASSERT_TRUE(StringCompressor::Reference()->DecodeFromStream(text, 2049, reader));
  EXPECT_EQ(text, "Hello there");
}

TEST_F(ObjectPoolTest, SendsAJoiningPlayerEveryGlobalObjectInIdOrder) {
  Global(10);
  Own(player_);  // His own objects are not his to be sent here.
  Global(30);
  // Frees id 1, which the next object takes. Id order is then 40 before 30, the reverse of the
  // order in which the two were made.
  Objects().Destroy(1);
  Global(40);
  // Takes out whatever has arrived so far, so that only the messages of SpawnAllForPlayer are
  // counted.
  ReceivedIds();
  Objects().SpawnAllForPlayer(player_);
  std::vector<int32_t> models;
  for (int count = 0; count < 2; ++count) {
    const Bytes payload = Await(CreateObjectRpc).payload;
    int32_t model = 0;
    // The model follows the two bytes of the id, where a 32-bit value may not be aligned, so it is
    // copied out.
    std::memcpy(&model, payload.data() + 2, 4);
    models.push_back(model);
  }
  EXPECT_THAT(models, ElementsAre(40, 30));
  EXPECT_THAT(ReceivedIds(), IsEmpty());
}

TEST_F(ObjectPoolTest, AJoiningClientReceivesTheGlobalObjectsButNotOthersOwn) {
  Global(10);
  // Made for the first player between the two global objects, so that a send to the newcomer would
  // show up among them.
  Own(player_);
  Global(20);
  GameClient other(static_cast<uint16_t>(Config().port), "127.0.0.7");
  ASSERT_TRUE(Join(other, "Other"));
  std::vector<int32_t> models;
  for (int count = 0; count < 2; ++count) {
    const std::optional<ReceivedRpc> rpc = other.AwaitRpc(CreateObjectRpc);
    ASSERT_TRUE(rpc);
    int32_t model = 0;
    std::memcpy(&model, rpc->payload.data() + 2, 4);
    models.push_back(model);
  }
  EXPECT_THAT(models, ElementsAre(10, 20));
  // Waiting until the client has settled gives an unwanted third object time to arrive before its
  // absence is checked.
  ASSERT_TRUE(Settle(other));
  EXPECT_FALSE(std::ranges::any_of(
      other.Rpcs(), [](const ReceivedRpc& rpc) { return rpc.id == CreateObjectRpc; }));
}

// Each test builds its scripts first and then starts the game itself.
class ObjectMoveEventsTest : public PoolFixture {};

TEST_F(ObjectMoveEventsTest, RaisesEachArrivalOnceInPlayerThenIdOrder) {
  ScriptBuilder gameMode;
  // The first number of a row tells who noted it: 0 the filterscript, 1 the gamemode's global
  // event, 2 its player event.
  gameMode.Public("OnObjectMoved").Call("Note", 1, Param(0)).Return(1);
  gameMode.Public("OnPlayerObjectMoved").Call("Note", 2, Param(0), Param(1)).Return(1);
  ScriptBuilder filterScript;
  // The filterscript is called first, and its 0 does not keep the event from the gamemode, as both
  // rows are expected.
  filterScript.Public("OnObjectMoved").Call("Note", 0, Param(0)).Return(0);
  StartGame(gameMode, &filterScript);
  ConnectPlayer(7);
  ObjectPool& pool = Objects();
  const ObjectIndex global = pool.Create(1, {}, {}, 0);
  pool.Get(global)->StartMove({1, 0, 0}, 1.0f, {});
  // Player 7's object is made before the one of player_, so the order of creation alone does not
  // settle the order of the events.
  const ObjectIndex own = pool.CreateForPlayer(7, 1, {}, {}, 0);
  pool.GetForPlayer(7, own)->StartMove({1, 0, 0}, 1.0f, {});
  const ObjectIndex first = pool.CreateForPlayer(player_, 1, {}, {}, 0);
  pool.GetForPlayer(player_, first)->StartMove({1, 0, 0}, 1.0f, {});
  // Somebody who is not connected keeps his object where it is.
  const ObjectIndex away = pool.CreateForPlayer(8, 1, {}, {}, 0);
  pool.GetForPlayer(8, away)->StartMove({1, 0, 0}, 1.0f, {});

  // At 1 unit a second, 1.5 seconds is more than the single unit each object has to go, so all
  // that are stepped arrive.
  pool.Tick(1.5f);
  // The test does not assume whether the joined player's index is below 7, so it sorts the two and
  // picks the matching object. The global object comes after both.
  const PlayerIndex low = std::min<PlayerIndex>(player_, 7);
  const PlayerIndex high = std::max<PlayerIndex>(player_, 7);
  EXPECT_THAT(noted, ElementsAre(std::vector<cell>{2, low, low == 7 ? own : first},
                                 std::vector<cell>{2, high, high == 7 ? own : first},
                                 std::vector<cell>{0, global}, std::vector<cell>{1, global}));
  noted.clear();
  pool.Tick(1.0f);
  EXPECT_THAT(noted, IsEmpty());
  // After 2.5 seconds in all, the object of the absent player has not even started: it is passed
  // over and not just kept silent.
  EXPECT_EQ(pool.GetForPlayer(8, away)->Position(), (Vector3{}));
}

TEST_F(ObjectMoveEventsTest, GoesOnCleanlyWhenAScriptDestroysWhatMoved) {
  // The filterscript destroys the object and the player's; the gamemode still hears of both,
  // and sends the next object on again.
  ScriptBuilder filterScript;
  // This runs ahead of the gamemode, so by the time the gamemode is told, the object is already
  // gone. The tick must not use the object again after raising the event, only its id.
  filterScript.Public("OnObjectMoved").Call("DestroyObject", Param(0)).Return(1);
  filterScript.Public("OnPlayerObjectMoved")
      .Call("DestroyPlayerObject", Param(0), Param(1))
      .Return(1);
  ScriptBuilder gameMode;
  // The 3 is written into the script, so the test insists further down that the third object gets
  // exactly that id.
  gameMode.Public("OnObjectMoved")
      .Call("Note", 1, Param(0))
      .Call("MoveObject", 3, 0.0f, 5.0f, 0.0f, 1.0f)
      .Return(1);
  gameMode.Public("OnPlayerObjectMoved").Call("Note", 2, Param(0), Param(1)).Return(1);
  StartGame(gameMode, &filterScript);
  ObjectPool& pool = Objects();
  const ObjectIndex own = pool.CreateForPlayer(player_, 1, {}, {}, 0);
  pool.GetForPlayer(player_, own)->StartMove({1, 0, 0}, 10.0f, {});
  const ObjectIndex moved = pool.Create(1, {}, {}, 0);
  const ObjectIndex next = pool.Create(1, {}, {}, 0);
  ASSERT_EQ(next, 3);
  pool.Get(moved)->StartMove({1, 0, 0}, 10.0f, {});

  pool.Tick(1.0f);
  // Both rows carry the right ids although the objects had been destroyed before the gamemode was
  // called.
  EXPECT_THAT(noted, ElementsAre(std::vector<cell>{2, player_, own}, std::vector<cell>{1, moved}));
  EXPECT_EQ(pool.Get(moved), nullptr);
  EXPECT_EQ(pool.GetForPlayer(player_, own), nullptr);
  // Set moving inside the event, behind the one that arrived, it is reached in the same tick.
  EXPECT_EQ(pool.Get(next)->Position(), (Vector3{0, 1, 0}));
  // The move started by the event goes on as usual, at 1 unit a second towards y = 5.
  pool.Tick(1.0f);
  EXPECT_EQ(pool.Get(next)->Position(), (Vector3{0, 2, 0}));
}

TEST_F(ObjectMoveEventsTest, ForgetsTheObjectsOfAPlayerKickedWhenOneOfThemArrives) {
  ScriptBuilder gameMode;
  // Kicking the player from inside the event removes his objects while the tick is still going
  // through them.
  gameMode.Public("OnPlayerObjectMoved")
      .Call("Note", Param(0), Param(1))
      .Call("Kick", Param(0))
      .Return(1);
  StartGame(gameMode);
  ConnectPlayer(5);
  ObjectPool& pool = Objects();
  // The two objects get ids 1 and 2, and both would arrive in the first tick, since a step of 5
  // units covers the 1 unit to go.
  for (int count = 0; count < 2; ++count) {
    pool.GetForPlayer(5, pool.CreateForPlayer(5, 1, {}, {}, 0))->StartMove({1, 0, 0}, 5.0f, {});
  }
  pool.Tick(1.0f);
  // The second arrival never comes: it left with him.
  EXPECT_THAT(noted, ElementsAre(std::vector<cell>{5, 1}));
  EXPECT_FALSE(Game().playerPool->IsConnected(5));
  EXPECT_EQ(pool.GetForPlayer(5, 2), nullptr);
  // With his objects gone the id is no longer a player's, so the next global object can have 1.
  EXPECT_FALSE(pool.IsPlayerObjectId(1));
  EXPECT_EQ(pool.Create(1, {}, {}, 0), 1);
  // A further tick must not bring the lost arrival after all, nor raise the first one again.
  pool.Tick(1.0f);
  EXPECT_THAT(noted, ElementsAre(std::vector<cell>{5, 1}));
}

}  // namespace
