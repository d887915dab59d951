// The object natives in a running game with joined clients: results, the objects as the pool
// keeps them, and the literal messages that the clients get.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "server/world/object_pool.h"
#include "server/world/player.h"
#include "tests/natives/game_natives_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given, with nothing between them, so an expected message can be
// spelled out field by field.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Little-endian floats.
const Bytes k0 = {0x00, 0x00, 0x00, 0x00};
// 1.0f is 0x3F800000, so its lowest byte comes first and 0x3F last; the other floats here are laid
// out in the same way.
const Bytes k1 = {0x00, 0x00, 0x80, 0x3F};
const Bytes k2 = {0x00, 0x00, 0x00, 0x40};
const Bytes k3 = {0x00, 0x00, 0x40, 0x40};
const Bytes k10 = {0x00, 0x00, 0x20, 0x41};
const Bytes k20 = {0x00, 0x00, 0xA0, 0x41};
const Bytes kMinus1000 = {0x00, 0x00, 0x7A, 0xC4};
const Bytes kHalf = {0x00, 0x00, 0x00, 0x3F};
// Two bytes and not a float: the id 0xFFFF, which stands for "attached to nothing" in the vehicle
// and object fields of a create message.
const Bytes kNone = {0xFF, 0xFF};

// What makes object 1, model 1337 at (1, 2, 3) turned (0, 0, 10), seen up to 0.5, attached to
// nothing and without materials.
const Bytes kCreated = Cat({{0x01, 0x00, 0x39, 0x05, 0x00, 0x00},
                            k1,
                            k2,
                            k3,
                            k0,
                            k0,
                            k10,
                            kHalf,
                            {0x00},
                            kNone,
                            kNone,
                            {0x00}});

// A list holding one message. Comparing it with what a client got checks the bytes and also that
// the message came exactly once, so a second send fails the test too.
std::vector<Bytes> Only(Bytes payload) { return {std::move(payload)}; }

// Two clients are joined before each test, so that a message meant for everybody can be told from
// one meant for a single player. Reading payloads of one kind also takes them from the client,
// which is why many tests call Payloads and drop the result: that clears the messages of the
// preparation before the calls under test.
class ObjectNativesTest : public GameNativesTest {
 protected:
  // The base set-up comes first, then the joins. The pointers are null until then, and First() and
  // Second() dereference them.
  void SetUp() override {
    GameNativesTest::SetUp();
    first_ = &Join("127.0.0.31");
    second_ = &Join("127.0.0.32");
  }

  cell First() const { return IdOf(*first_); }
  cell Second() const { return IdOf(*second_); }
  // Dereferences the pool, so call it while a gamemode runs; the camera test makes no use of it
  // after EndGameMode.
  ObjectPool& Pool() const { return *game_->objectPool; }

  GameClient* first_ = nullptr;
  GameClient* second_ = nullptr;
};

TEST_F(ObjectNativesTest, CreateSendsTheObjectToEveryPlayerAndDestroyTellsThemAll) {
  // Model 1337 is 0x0539, sent as 39 05 00 00. The first id handed out is 1, so 0 never names an
  // object here.
  EXPECT_EQ(Call("CreateObject", 1337, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 10.0f, 0.5f).value, 1);
  EXPECT_EQ(Payloads(*first_, CreateObjectRpc), Only(kCreated));
  EXPECT_EQ(Payloads(*second_, CreateObjectRpc), Only(kCreated));
  EXPECT_EQ(Call("IsValidObject", 1).value, 1);
  // 1 + 0x10000 is 65537, whose low 16 bits are 1: the native looks at those bits alone and finds
  // object 1.
  EXPECT_EQ(Call("GetObjectModel", 1 + 0x10000).value, 1337);

  EXPECT_EQ(Call("DestroyObject", 1).value, 1);
  EXPECT_EQ(Payloads(*first_, DestroyObjectRpc), Only({0x01, 0x00}));
  EXPECT_EQ(Payloads(*second_, DestroyObjectRpc), Only({0x01, 0x00}));
  // The slot is empty again, so the id no longer counts as valid and a second destroy gives 0.
  EXPECT_EQ(Pool().Get(1), nullptr);
  EXPECT_EQ(Call("IsValidObject", 1).value, 0);
  EXPECT_EQ(Call("DestroyObject", 1).value, 0);
}

// Most refuse an object that does not exist; placing, turning and editing one give 1 for it. None
// sends anything.
TEST_F(ObjectNativesTest, AnswerObjectsThatDoNotExistAsEachNativeSaysAndSendNothing) {
  Call("CreateObject", 1337, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  Payloads(*first_, CreateObjectRpc);
  // One row for each native, as their arguments differ in number and type and the result for a
  // missing object differs as well.
  struct Case {
    const char* native;
    ScriptValues arguments;
    cell result;
  };
  // Object 1 is the one that exists. 0 lies below the first id, 2 is free, 999 is the highest id
  // that can be handed out, and 1000, 5000 and -1 lie outside the range.
  for (const cell id : {0, 2, 999, 1000, 5000, -1}) {
    // Built anew for each id, since the id is part of the arguments. The other arguments name
    // things that do exist where that matters, such as object 1 and the first player, so a 0 comes
    // from the missing object and not from them.
    const std::vector<Case> cases = {
        {"SetObjectPos", {id, 1.0f, 2.0f, 3.0f}, 1},
        {"SetObjectRot", {id, 1.0f, 2.0f, 3.0f}, 1},
        {"GetObjectPos", {id, ByRef(), ByRef(), ByRef()}, 0},
        {"GetObjectRot", {id, ByRef(), ByRef(), ByRef()}, 0},
        {"GetObjectModel", {id}, -1},
        {"SetObjectNoCameraCol", {id}, 0},
        {"IsValidObject", {id}, 0},
        {"DestroyObject", {id}, 0},
        {"IsObjectMoving", {id}, 0},
        {"MoveObject", {id, 1.0f, 2.0f, 3.0f, 1.0f}, 0},
        {"StopObject", {id}, 0},
        {"AttachObjectToVehicle", {id, 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0},
        {"AttachObjectToObject", {id, 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1}, 0},
        {"EditObject", {First(), id}, 1},
        {"SetObjectMaterial", {id, 0, 1, "lib", "tex", 0}, 0},
        {"SetObjectMaterialText", {id, "text", 0, 90, "Arial", 24, 1, 0, 0, 1}, 0},
        {"AttachObjectToPlayer", {id, First(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0},
    };
    for (const Case& each : cases) {
      // All rows share this one check, so the message names the native and the id; without it a
      // failure would not tell which row it was.
      EXPECT_EQ(CallNativeWith(AttachGameNatives, each.native, each.arguments).value, each.result)
          << each.native << " of " << id;
    }
  }
  Sync(*first_);
  // Rpcs() covers messages of every kind. The create message was taken above, so anything left
  // here was sent by one of the calls in the loop.
  EXPECT_TRUE(first_->Rpcs().empty());
  // The one real object must not have been hit by a wrong id: its x is still the 1.0 it was made
  // with. EditObject gave 1 for the missing ids, yet the player is not marked as editing.
  EXPECT_EQ(Pool().Get(1)->Position().x, 1.0f);
  EXPECT_EQ(PlayerOf(*first_).editingObject, 0);
}

TEST_F(ObjectNativesTest, PlaceAndTurnAnObjectForEveryPlayer) {
  Call("CreateObject", 1337, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // Both clients are cleared of the create message, so the loop below sees what the two setters
  // sent.
  Payloads(*first_, CreateObjectRpc);
  Payloads(*second_, CreateObjectRpc);

  EXPECT_EQ(Call("SetObjectPos", 1, 10.0f, 20.0f, 3.0f).value, 1);
  EXPECT_EQ(Call("SetObjectRot", 1, 1.0f, 2.0f, 3.0f).value, 1);
  for (GameClient* client : {first_, second_}) {
    // The message is the two-byte id and then all three coordinates, although z did not change.
    EXPECT_EQ(Payloads(*client, SetObjectPosRpc), Only(Cat({{0x01, 0x00}, k10, k20, k3})));
    EXPECT_EQ(Payloads(*client, SetObjectRotRpc), Only(Cat({{0x01, 0x00}, k1, k2, k3})));
  }
  const NativeOutcome position = Call("GetObjectPos", 1, ByRef(), ByRef(), ByRef());
  EXPECT_EQ(position.value, 1);
  // Float(n) counts the native's arguments from 0. The object id is argument 0, so x, y and z are
  // 1, 2 and 3.
  EXPECT_EQ(position.Float(1), 10.0f);
  EXPECT_EQ(position.Float(2), 20.0f);
  EXPECT_EQ(position.Float(3), 3.0f);
  const NativeOutcome rotation = Call("GetObjectRot", 1, ByRef(), ByRef(), ByRef());
  EXPECT_EQ(rotation.Float(1), 1.0f);
  EXPECT_EQ(rotation.Float(3), 3.0f);
}

TEST_F(ObjectNativesTest, MoveGivesTheTravelTimeAndStopsAMoveThatRunsFirst) {
  // The rotation starts as (1, 2, 3), three different values, so it shows below which components a
  // move has replaced.
  Call("CreateObject", 1337, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 0.0f);
  Payloads(*second_, CreateObjectRpc);
  // No tick runs between these calls, so the object stays where it was made.
  EXPECT_EQ(Call("MoveObject", 1, 10.0f, 0.0f, 0.0f, 2.0f, -1000.0f, 20.0f, -1000.0f).value, 5000);
  // Rotations below -999 go out as they are, and the object keeps its whole rotation.
  EXPECT_EQ(Pool().Get(1)->GetRotation().y, 2.0f);
  EXPECT_EQ(Call("IsObjectMoving", 1).value, 1);
  // A second move first stops the one under way.
  EXPECT_EQ(Call("MoveObject", 1, 0.0f, 10.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f).value, 3333);
  EXPECT_EQ(Call("StopObject", 1).value, 1);
  // The first stop ended the move, so this one finds nothing moving: it gives 0 and sends no
  // message, as the order below confirms.
  EXPECT_EQ(Call("StopObject", 1).value, 0);
  EXPECT_EQ(Call("IsObjectMoving", 1).value, 0);

  Sync(*second_);
  std::vector<uint8_t> order;
  // Collects the kinds in the order of arrival, which Payloads, reading one kind at a time, cannot
  // show. It has to run before the Payloads calls below, as they take messages away.
  for (const ReceivedRpc& rpc : second_->Rpcs()) order.push_back(rpc.id);
  // The first stop here comes from the second MoveObject and the last from StopObject. A client
  // that got the new move without that stop would fail this check.
  EXPECT_EQ(order,
            (std::vector<uint8_t>{MoveObjectRpc, StopObjectRpc, MoveObjectRpc, StopObjectRpc}));
  const std::vector<Bytes> moves = Payloads(*second_, MoveObjectRpc);
  // An ASSERT, because moves[0] is read next and must exist.
  ASSERT_EQ(moves.size(), 2u);
  // After the id come the position the object is at, (0, 0, 0), the target, (10, 0, 0), the speed,
  // 2, and the three target rotations.
  EXPECT_EQ(moves[0],
            Cat({{0x01, 0x00}, k0, k0, k0, k10, k0, k0, k2, kMinus1000, k20, kMinus1000}));
  EXPECT_EQ(Payloads(*second_, StopObjectRpc), (std::vector<Bytes>{{0x01, 0x00}, {0x01, 0x00}}));

  // A time that is no number, or negative, gives 0; one past the largest cell gives the most.
  EXPECT_EQ(Call("MoveObject", 1, 100.0f, 0.0f, 0.0f, 0.0f).value, 0);
  // 100 units at a speed of -2 would take -50000 milliseconds, so the result is 0.
  EXPECT_EQ(Call("MoveObject", 1, 100.0f, 0.0f, 0.0f, -2.0f).value, 0);
  // 100 units at 1e-30 would take about 1e35 milliseconds, far more than a cell can hold, so the
  // result is held at 2147483647.
  EXPECT_EQ(Call("MoveObject", 1, 100.0f, 0.0f, 0.0f, 1e-30f).value, 2147483647);
  // A script without the rotation arguments keeps the rotation.
  EXPECT_EQ(Pool().Get(1)->GetRotation().x, 0.0f);
  // The move with rotations of 0 had replaced the first rotation, so a fresh one is set straight
  // in the pool. A z of 6 after a move with five arguments then proves that the missing rotations
  // did not act as zeros.
  Pool().Get(1)->SetRotation({4, 5, 6});
  Call("MoveObject", 1, 0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(Pool().Get(1)->GetRotation().z, 6.0f);
}

TEST_F(ObjectNativesTest, MaterialsAreStoredSwappedAndTheObjectGoesOutAgain) {
  Call("CreateObject", 1337, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  Payloads(*first_, CreateObjectRpc);
  Payloads(*second_, CreateObjectRpc);
  // The model is passed as 0x1BEEF and goes out as 0xBEEF, its low 16 bits.
  EXPECT_EQ(
      Call("SetObjectMaterial", 1, 2, 0x10000 + 0xBEEF, "lib", "tx", static_cast<cell>(0xFF112233))
          .value,
      1);
  // A reference into the pool, so each later check sees the current state; it holds because the
  // object is not destroyed in this test.
  const GameObject& object = *Pool().Get(1);
  ASSERT_EQ(object.MaterialCount(), 1);
  // 0xFF112233 becomes 0xFF332211: the lowest and third bytes change places, while the top byte
  // and the middle one stay.
  EXPECT_EQ(object.materials[0].textureColour, 0xFF332211u);
  // Id, model, seven floats (position, rotation and how far it is seen), the camera byte and the
  // two attachment ids. The count of materials follows.
  const Bytes head =
      Cat({{0x01, 0x00, 0x39, 0x05, 0x00, 0x00}, k0, k0, k0, k0, k0, k0, k0, {0x00}, kNone, kNone});
  // Kind 1 for a texture, index 2, the model, each name after its length, and then the stored
  // colour, lowest byte first: 11 22 33 FF.
  const Bytes texture = {0x01, 0x02, 0xEF, 0xBE, 0x03, 'l',  'i', 'b',
                         0x02, 't',  'x',  0x11, 0x22, 0x33, 0xFF};
  EXPECT_EQ(Payloads(*first_, CreateObjectRpc), Only(Cat({head, {0x01}, texture})));
  // The other client gets the object again as well, and just once.
  EXPECT_EQ(Payloads(*second_, CreateObjectRpc).size(), 1u);

  // The limit for a name is 32 characters, so these two sit on either side of it.
  const std::string longest(32, 'n');
  const std::string tooLong(33, 'n');
  // Each pair has one bad name, empty or too long, so both names are shown to be checked for both
  // faults.
  for (const auto& [library, textureName] : std::vector<std::pair<std::string, std::string>>{
           {"", "tx"}, {"lib", ""}, {tooLong, "tx"}, {"lib", tooLong}}) {
    EXPECT_EQ(Call("SetObjectMaterial", 1, 0, 1, library, textureName, 0).value, 0);
  }
  // 2049 is one character over the longest text. The empty text and the font name of 33 characters
  // are refused as well.
  EXPECT_EQ(Call("SetObjectMaterialText", 1, std::string(2049, 't'), 0, 90, "Arial", 24, 1, 0, 0, 1)
                .value,
            0);
  EXPECT_EQ(Call("SetObjectMaterialText", 1, "", 0, 90, "Arial", 24, 1, 0, 0, 1).value, 0);
  EXPECT_EQ(Call("SetObjectMaterialText", 1, "t", 0, 90, tooLong, 24, 1, 0, 0, 1).value, 0);
  // Refused materials leave no trace: nobody is sent the object, and the count stays at the one
  // material set before.
  EXPECT_TRUE(Payloads(*first_, CreateObjectRpc).empty());
  EXPECT_EQ(object.MaterialCount(), 1);

  // Names of exactly 32 characters pass. This fills slot 1, and the text after it slot 2, since
  // slots are filled in the order of the calls whatever the material index is.
  EXPECT_EQ(Call("SetObjectMaterial", 1, 0, 1, longest, longest, 0).value, 1);
  EXPECT_EQ(Call("SetObjectMaterialText", 1, "Hello", 0x103, 90, "Arial", 24, 1,
                 static_cast<cell>(0xFF0000FF), 2, 1)
                .value,
            1);
  // The index 0x103 is cut to its low byte, 3.
  EXPECT_EQ(object.materials[2].materialIndex, 3);
  // Unlike the texture's colour, the font colour is kept as passed, without any swap.
  EXPECT_EQ(object.materials[2].fontColour, 0xFF0000FFu);
  // The same index twice fills two slots; once all 16 are filled, nothing changes or goes out.
  while (object.MaterialCount() < kObjectMaterialSlots) {
    // Three slots are in use at the start, so 13 more calls fill the 16. It is an ASSERT because a
    // call that failed would leave the count unchanged and the loop would never end.
    ASSERT_EQ(Call("SetObjectMaterial", 1, 2, 1, "lib", "tx", 0).value, 1);
  }
  // Takes the messages that filling the slots caused, so the check for silence below covers the
  // two refused calls alone.
  Payloads(*first_, CreateObjectRpc);
  EXPECT_EQ(Call("SetObjectMaterial", 1, 2, 1, "lib", "tx", 0).value, 0);
  EXPECT_EQ(Call("SetObjectMaterialText", 1, "t", 0, 90, "Arial", 24, 1, 0, 0, 1).value, 0);
  EXPECT_TRUE(Payloads(*first_, CreateObjectRpc).empty());
}

TEST_F(ObjectNativesTest, AttachmentsGoOutWithTheObject) {
  Call("CreateObject", 1337, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  Payloads(*first_, CreateObjectRpc);
  // Stops before the two attachment ids, the part that changes from one call to the next.
  const Bytes head =
      Cat({{0x01, 0x00, 0x39, 0x05, 0x00, 0x00}, k0, k0, k0, k0, k0, k0, k0, {0x00}});

  // Any vehicle id is taken, one that does not exist too.
  EXPECT_EQ(Call("AttachObjectToVehicle", 1, 7, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 10.0f).value, 1);
  EXPECT_EQ(Payloads(*first_, CreateObjectRpc),
            Only(Cat({head, {0x07, 0x00}, kNone, k1, k2, k3, k0, k0, k10, {0x00}, {0x00}})));
  // 0xFFFF detaches: both ids are then none, and the message leaves out the offset and the
  // rotation, so the count of materials follows directly.
  EXPECT_EQ(Call("AttachObjectToVehicle", 1, 0xFFFF, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f).value, 1);
  EXPECT_EQ(Payloads(*first_, CreateObjectRpc), Only(Cat({head, kNone, kNone, {0x00}})));

  // Object 9 does not exist either and is taken all the same. The last argument, 0, goes out as
  // the byte after the rotation.
  EXPECT_EQ(Call("AttachObjectToObject", 1, 9, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0).value, 1);
  EXPECT_EQ(Payloads(*first_, CreateObjectRpc),
            Only(Cat({head, kNone, {0x09, 0x00}, k1, k2, k3, k0, k0, k0, {0x00}, {0x00}})));
  EXPECT_EQ(Call("AttachObjectToObject", 1, 0xFFFF, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0).value,
            1);
  // Detaching puts back the defaults and drops what was passed with it: the rotation flag is 1
  // although 0 was given, and the offset is 0 although x was 1.
  EXPECT_EQ(Pool().Get(1)->syncRotation, 1);
  EXPECT_EQ(Pool().Get(1)->attachOffset.x, 0.0f);

  // Nothing is stored; the player and his streamers get the attachment, and the script 0.
  PlayerOf(*second_).AddStreamedPlayer(IdOf(*first_));
  EXPECT_EQ(Call("AttachObjectToPlayer", 1, First(), 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f).value, 0);
  // The object's id comes first and then the player's, two bytes each, followed by the offset and
  // the rotation.
  const Bytes attached =
      Cat({{0x01, 0x00, static_cast<uint8_t>(First()), 0x00}, k1, k2, k3, k0, k0, k0});
  EXPECT_EQ(Payloads(*first_, AttachObjectToPlayerRpc), Only(attached));
  EXPECT_EQ(Payloads(*second_, AttachObjectToPlayerRpc), Only(attached));

  EXPECT_EQ(Call("AttachPlayerObjectToPlayer", First(), 1, First()).value, 0);
  EXPECT_NE(std::find(Logged().begin(), Logged().end(),
                      "AttachPlayerObjectToPlayer : removed in 0.3. I can only attach global "
                      "objects."),
            Logged().end());
}

TEST_F(ObjectNativesTest, EditingOpensTheEditorAndMarksThePlayer) {
  Call("CreateObject", 1337, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // Gets id 2, since the global object already holds 1.
  Call("CreatePlayerObject", Second(), 1337, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(Call("EditObject", First(), 1).value, 1);
  EXPECT_EQ(PlayerOf(*first_).editingObject, 1);
  // One bit for a global object, 0, then the id.
  Sync(*first_);
  std::vector<ReceivedRpc> edits = Received(*first_, EditObjectRpc);
  ASSERT_EQ(edits.size(), 1u);
  // One bit for the kind and 16 for the id.
  EXPECT_EQ(edits[0].bitCount, 17);
  // The leading 0 bit moves the id's bytes 01 00 one bit to the right, which gives 00 80 00.
  EXPECT_EQ(edits[0].payload, (Bytes{0x00, 0x80, 0x00}));

  EXPECT_EQ(Call("EditPlayerObject", Second(), 2).value, 1);
  Sync(*second_);
  edits = Received(*second_, EditObjectRpc);
  ASSERT_EQ(edits.size(), 1u);
  // The leading bit is 1 for a player's own object. Id 2, bytes 02 00, moved one bit to the right
  // then gives 81 00 00.
  EXPECT_EQ(edits[0].payload, (Bytes{0x81, 0x00, 0x00}));
  // An object that he does not hold opens nothing, and still gives 1; a player who is not there
  // gives 0.
  PlayerOf(*first_).editingObject = 0;
  EXPECT_EQ(Call("EditPlayerObject", First(), 2).value, 1);
  // Object 1 exists, but as a global object, which is not one of the player's own.
  EXPECT_EQ(Call("EditPlayerObject", Second(), 1).value, 1);
  EXPECT_EQ(Call("EditPlayerObject", 999, 2).value, 0);
  EXPECT_EQ(PlayerOf(*first_).editingObject, 0);
  EXPECT_TRUE(Payloads(*first_, EditObjectRpc).empty());
  EXPECT_TRUE(Payloads(*second_, EditObjectRpc).empty());

  PlayerOf(*first_).editingObject = 0;
  EXPECT_EQ(Call("SelectObject", First()).value, 1);
  // Selecting marks the player with 1, though no object is named, and CancelEdit leaves that mark
  // as it is.
  EXPECT_EQ(PlayerOf(*first_).editingObject, 1);
  EXPECT_EQ(Call("CancelEdit", First()).value, 1);
  EXPECT_EQ(PlayerOf(*first_).editingObject, 1);
  // Neither message has a body; each still has to arrive once.
  EXPECT_EQ(Payloads(*first_, SelectObjectRpc), Only(Bytes{}));
  EXPECT_EQ(Payloads(*first_, CancelEditRpc), Only(Bytes{}));
  EXPECT_EQ(Call("SelectObject", 999).value, 0);
  EXPECT_EQ(Call("CancelEdit", -1).value, 0);
}

TEST_F(ObjectNativesTest, ThePlayersOwnObjectsShareTheIdsAndReachHimAlone) {
  EXPECT_EQ(
      Call("CreatePlayerObject", First(), 1337, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 10.0f, 0.5f).value,
      1);
  EXPECT_EQ(
      Call("CreatePlayerObject", Second(), 99, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f).value, 1);
  // Id 1 is held by players, so the global object gets 2. The first player's next own object then
  // gets 3, because 2 now belongs to a global one.
  EXPECT_EQ(Call("CreateObject", 7, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f).value, 2);
  EXPECT_EQ(Call("CreatePlayerObject", First(), 8, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f).value,
            3);
  const std::vector<Bytes> firstGot = Payloads(*first_, CreateObjectRpc);
  // His own 1 and 3 and the global 2. The second player has his own 1 and the same global object,
  // which makes two.
  ASSERT_EQ(firstGot.size(), 3u);
  EXPECT_EQ(firstGot[0], kCreated);
  EXPECT_EQ(Payloads(*second_, CreateObjectRpc).size(), 2u);

  EXPECT_EQ(Call("GetPlayerObjectModel", First(), 1).value, 1337);
  EXPECT_EQ(Call("GetPlayerObjectModel", Second(), 1).value, 99);
  // Two different failures: -1 when the player is there but holds no such object, 0 when there is
  // no such player.
  EXPECT_EQ(Call("GetPlayerObjectModel", First(), 2).value, -1);
  EXPECT_EQ(Call("GetPlayerObjectModel", 999, 1).value, 0);
  EXPECT_EQ(Call("IsValidPlayerObject", First(), 3).value, 1);
  EXPECT_EQ(Call("IsValidPlayerObject", Second(), 3).value, 0);

  EXPECT_EQ(Call("SetPlayerObjectPos", First(), 1, 10.0f, 20.0f, 3.0f).value, 1);
  EXPECT_EQ(Call("SetPlayerObjectRot", First(), 1, 1.0f, 2.0f, 3.0f).value, 1);
  EXPECT_EQ(Call("SetPlayerObjectNoCameraCol", First(), 1).value, 1);
  EXPECT_EQ(Payloads(*first_, SetObjectPosRpc), Only(Cat({{0x01, 0x00}, k10, k20, k3})));
  EXPECT_EQ(Payloads(*first_, SetObjectRotRpc), Only(Cat({{0x01, 0x00}, k1, k2, k3})));
  // A player's object has a message of its own for this, with the id alone; for a global object
  // the whole object is sent again.
  EXPECT_EQ(Payloads(*first_, SetPlayerObjectNoCameraColRpc), Only({0x01, 0x00}));
  const NativeOutcome position = Call("GetPlayerObjectPos", First(), 1, ByRef(), ByRef(), ByRef());
  // The player and the object id are arguments 0 and 1, so x is 2 here, and y of the rotation
  // below is 3.
  EXPECT_EQ(position.Float(2), 10.0f);
  EXPECT_EQ(Call("GetPlayerObjectRot", First(), 1, ByRef(), ByRef(), ByRef()).Float(3), 2.0f);
  // Both players hold an object 1. Placing the first player's must leave the second player's at
  // the origin.
  EXPECT_EQ(Pool().GetForPlayer(IdOf(*second_), 1)->Position().x, 0.0f);
  EXPECT_EQ(Pool().GetForPlayer(IdOf(*first_), 1)->noCameraCollision, 1);

  // Rotations below -999 take the current component, on the wire and in the object.
  EXPECT_EQ(
      Call("MovePlayerObject", First(), 1, 10.0f, 20.0f, 13.0f, 0.5f, -1000.0f, 20.0f, -1000.0f)
          .value,
      20000);
  // From (10, 20, 3) to (10, 20, 13) is 10 units, which at 0.5 takes the 20000 milliseconds above.
  // The bytes 00 00 50 41 are 13.0, and the rotations of -1000 have become the object's own 1 and
  // 3.
  EXPECT_EQ(
      Payloads(*first_, MoveObjectRpc),
      Only(Cat(
          {{0x01, 0x00}, k10, k20, k3, k10, k20, {0x00, 0x00, 0x50, 0x41}, kHalf, k1, k20, k3})));
  EXPECT_EQ(Pool().GetForPlayer(IdOf(*first_), 1)->GetRotation().y, 20.0f);
  EXPECT_EQ(Call("IsPlayerObjectMoving", First(), 1).value, 1);
  EXPECT_EQ(Call("StopPlayerObject", First(), 1).value, 1);
  EXPECT_EQ(Call("StopPlayerObject", First(), 1).value, 0);
  EXPECT_EQ(Payloads(*first_, StopObjectRpc), Only({0x01, 0x00}));

  // He may destroy only what he holds; an id that he does not hold gives 1 all the same, and only
  // a player who is not there gives 0.
  EXPECT_EQ(Call("DestroyPlayerObject", First(), 2).value, 1);
  EXPECT_EQ(Call("DestroyPlayerObject", Second(), 3).value, 1);
  EXPECT_EQ(Call("DestroyPlayerObject", 999, 3).value, 0);
  // The second player's attempt on id 3 gave 1 but left the first player's object in place.
  EXPECT_NE(Pool().GetForPlayer(IdOf(*first_), 3), nullptr);
  EXPECT_EQ(Call("DestroyPlayerObject", First(), 3).value, 1);
  // One message from two calls for this player, so the call for id 2, a global object, sent
  // nothing.
  EXPECT_EQ(Payloads(*first_, DestroyObjectRpc), Only({0x03, 0x00}));
  EXPECT_EQ(Pool().GetForPlayer(IdOf(*first_), 3), nullptr);

  // Nothing of this reached the other player.
  Sync(*second_);
  // His own create messages were read above, so the list has to be empty.
  EXPECT_TRUE(second_->Rpcs().empty());
}

TEST_F(ObjectNativesTest, APlayersMaterialsGoToHimAndAreNotKept) {
  Call("CreatePlayerObject", First(), 1337, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  Payloads(*first_, CreateObjectRpc);
  EXPECT_EQ(Call("SetPlayerObjectMaterial", First(), 1, 2, 0xBEEF, "lib", "tx",
                 static_cast<cell>(0x11223344))
                .value,
            1);
  // After the object's id comes the same layout as a material inside a create message. The colour
  // is swapped here too: 0x11223344 becomes 0x11443322, sent as 22 33 44 11.
  EXPECT_EQ(Payloads(*first_, SetPlayerObjectMaterialRpc),
            Only({0x01, 0x00, 0x01, 0x02, 0xEF, 0xBE, 0x03, 'l', 'i', 'b', 0x02, 't', 'x', 0x22,
                  0x33, 0x44, 0x11}));
  EXPECT_EQ(Pool().GetForPlayer(IdOf(*first_), 1)->MaterialCount(), 0);

  EXPECT_EQ(Call("SetPlayerObjectMaterialText", First(), 1, "Hi", 0x104, 90, "Arial", 24, 1,
                 static_cast<cell>(0xFF0000FF), 2, 1)
                .value,
            1);
  const std::vector<Bytes> text = Payloads(*first_, SetPlayerObjectMaterialRpc);
  ASSERT_EQ(text.size(), 1u);
  // Kind 2 is a text. The index 0x104 is cut to 04; 5A is the size 90 and 18 the font size 24,
  // with the font's name between them. The font colour goes out unswapped.
  const Bytes fixed = {0x01, 0x00, 0x02, 0x04, 0x5A, 0x05, 'A',  'r',  'i',  'a',  'l',
                       0x18, 0x01, 0xFF, 0x00, 0x00, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x01};
  // The text itself comes after these fields. The length has to be checked first, or the next line
  // could read past the end.
  ASSERT_GT(text[0].size(), fixed.size());
  EXPECT_EQ(Bytes(text[0].begin(), text[0].begin() + fixed.size()), fixed);

  EXPECT_EQ(Call("SetPlayerObjectMaterial", First(), 1, 0, 1, "lib", std::string(33, 't'), 0).value,
            0);
  EXPECT_EQ(Call("SetPlayerObjectMaterialText", First(), 1, std::string(2049, 't'), 0, 90, "Arial",
                 24, 1, 0, 0, 1)
                .value,
            0);
  EXPECT_EQ(Call("SetPlayerObjectMaterialText", First(), 1, std::string(2048, 't'), 0, 90, "Arial",
                 24, 1, 0, 0, 1)
                .value,
            1);
  // The second player is there but holds no object 1; the first player's does not count for him.
  EXPECT_EQ(Call("SetPlayerObjectMaterial", Second(), 1, 0, 1, "lib", "tx", 0).value, 0);
  // Of the four calls above, the one with 2048 characters, the longest text allowed, sent a
  // message.
  EXPECT_EQ(Payloads(*first_, SetPlayerObjectMaterialRpc).size(), 1u);

  // Sent again, the object carries none of them.
  EXPECT_EQ(
      Call("AttachPlayerObjectToVehicle", First(), 1, 0xFFFF, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)
          .value,
      1);
  const std::vector<Bytes> again = Payloads(*first_, CreateObjectRpc);
  ASSERT_EQ(again.size(), 1u);
  // The last byte is the count of materials: 0, though two materials and a long text were sent to
  // him before.
  EXPECT_EQ(again[0].back(), 0x00);
  EXPECT_TRUE(Payloads(*second_, CreateObjectRpc).empty());
}

TEST_F(ObjectNativesTest, NoIdIsLeftOnceEveryOneIsTakenByAnObjectOfSomebody) {
  while (Pool().Create(1, {}, {}, 0) != 998) {
  }
  // Filling the pool up to 998 left one id, and this takes it.
  EXPECT_EQ(Call("CreatePlayerObject", First(), 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f).value,
            999);
  // No global object uses 999, yet a player's object does, and a global object needs an id that
  // nobody holds. 65535 is the answer when there is none.
  EXPECT_EQ(Call("CreateObject", 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f).value, 65535);
  EXPECT_EQ(Call("CreatePlayerObject", First(), 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f).value,
            65535);
  // Another player may hold the same id.
  EXPECT_EQ(Call("CreatePlayerObject", Second(), 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f).value,
            999);
}

TEST_F(ObjectNativesTest, TheCameraDefaultMarksLaterObjectsOnly) {
  Call("CreateObject", 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(Call("SetObjectsDefaultCameraCol", 5).value, 1);
  Call("CreateObject", 2, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  Call("CreatePlayerObject", First(), 3, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(Pool().Get(1)->noCameraCollision, 0);
  // Any value but 0 may be passed: the 5 is kept as 1.
  EXPECT_EQ(Pool().Get(2)->noCameraCollision, 1);
  EXPECT_EQ(Pool().GetForPlayer(IdOf(*first_), 3)->noCameraCollision, 1);

  Payloads(*second_, CreateObjectRpc);
  EXPECT_EQ(Call("SetObjectNoCameraCol", 1).value, 1);
  const std::vector<Bytes> again = Payloads(*second_, CreateObjectRpc);
  ASSERT_EQ(again.size(), 1u);
  // The camera byte follows the id (2 bytes), the model (4) and seven floats (28), so it is at
  // offset 34.
  EXPECT_EQ(again[0].at(2 + 4 + 7 * 4), 0x01);

  // Between gamemodes there are no objects, but the default stays.
  game_->EndGameMode();
  // 0 here, not the 65535 of a full pool, so a script can tell the two apart.
  EXPECT_EQ(Call("CreateObject", 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f).value, 0);
  EXPECT_EQ(Call("CreatePlayerObject", First(), 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f).value,
            0);
  EXPECT_EQ(Call("SelectObject", First()).value, 0);
  EXPECT_EQ(Call("SetObjectsDefaultCameraCol", 0).value, 1);
  // Read from the world, which is still there after the gamemode has ended, unlike the objects.
  EXPECT_FALSE(game_->world.objectsDefaultCameraCollision);
}

TEST(ObjectNatives, DoNothingWithoutAGame) {
  const AttachNatives attach = AttachGameNatives;
  EXPECT_EQ(CallNative(attach, "CreateObject", 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f).value, 0);
  // -1 as for a missing object, where the other two give 0.
  EXPECT_EQ(CallNative(attach, "GetObjectModel", 1).value, -1);
  EXPECT_EQ(CallNative(attach, "SetObjectsDefaultCameraCol", 1).value, 0);
}

}  // namespace
