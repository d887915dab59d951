// The RPCs of the interface and of objects, and the scoreboard and statistics requests, from real
// clients to a real game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/world/object_pool.h"
#include "server/world/player_pool.h"
#include "support/world/world_test.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Bytes = std::vector<uint8_t>;

// Checks that a call sent by a real client reaches the scripts in the right order with the right
// values, or leaves no trace. StartWith loads a gamemode and a filterscript that print their
// events as lines opening with "gm" or "fs" and return a fixed result, so the lines and their
// order show which host was asked. The tests send hand-built little-endian payloads and compare
// them with Printed, which hands over only the lines since its last call. The scoreboard,
// statistics and relay tests read the replies that reached a client instead.
class InterfaceRpcsTest : public WorldTest {
 protected:
  void StartWith(cell gameModeResult, cell filterScriptResult) {
    // The letters give one format per event parameter: d prints a decimal number, x the raw cell
    // in hexadecimal, so that floats compare exactly (1.0 is 3F800000). The first entry spells out
    // std::pair because the type of the list is deduced from it; the bare braces below could not
    // supply one.
    const auto publics = {
        std::pair{"OnPlayerClickMap", "dxxx"},
        {"OnPlayerPickUpPickup", "dd"},
        {"OnPlayerSelectedMenuRow", "dd"},
        {"OnPlayerExitedMenu", "d"},
        {"OnDialogResponse", "dddds"},
        {"OnPlayerClickPlayer", "ddd"},
        {"OnPlayerEditAttachedObject", "dddddxxxxxxxxx"},
        {"OnPlayerEditObject", "ddddxxxxxx"},
        {"OnPlayerSelectObject", "ddddxxx"},
        {"OnPlayerClickTextDraw", "dd"},
        {"OnPlayerClickPlayerTextDraw", "dd"},
        {"OnClientCheckResponse", "dddd"},
    };
    const ScriptBuilder gameMode = Printing("gm", gameModeResult, publics);
    // A host returns the same result from whichever event it gets. StartWith(1, 0) therefore means
    // a filterscript that returns 0 and a gamemode that returns 1, and the tests pick the pair
    // that decides whether the second host is asked.
    StartGame(&gameMode, {Printing("fs", filterScriptResult, publics)});
  }
};

// The gamemode prints before the filterscript here, the reverse of the dialog and player click
// events below. Both return 1 and both are still called, so the result of the first does not stop
// the second.
TEST_F(InterfaceRpcsTest, TellsTheGameModeFirstOfMapClicksPickupsAndMenus) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  GameClient& stranger = ConnectOnly("127.0.0.3");
  // Twelve bytes make three floats: 1.0, -2.0 and 3.0. The next call lacks the last byte of the
  // third float and must print nothing, which is why only one pair of map lines is expected.
  Send(client, ClickMapRpc, Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0x40, 0x40});
  Send(client, ClickMapRpc, Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0x40});
  // The pickup id and the menu row are passed on as sent.
  Send(client, PickUpPickupRpc, Bytes{0xFB, 0xFF, 0xFF, 0xFF});
  // The row is a single unsigned byte: 200 must arrive as 200, not as -56.
  Send(client, SelectedMenuRowRpc, Bytes{200});
  Send(client, MenuExitRpc);
  EXPECT_THAT(Printed(),
              ElementsAre("gm OnPlayerClickMap 0 3F800000 C0000000 40400000",
                          "fs OnPlayerClickMap 0 3F800000 C0000000 40400000",
                          "gm OnPlayerPickUpPickup 0 -5", "fs OnPlayerPickUpPickup 0 -5",
                          "gm OnPlayerSelectedMenuRow 0 200", "fs OnPlayerSelectedMenuRow 0 200",
                          "gm OnPlayerExitedMenu 0", "fs OnPlayerExitedMenu 0"));

  // From a connection that is not a player, nothing.
  stranger.SendRpc(SelectedMenuRowRpc, net::BitStream(Bytes{1}));
  stranger.SendRpc(MenuExitRpc);
  stranger.SendRpc(ClickMapRpc, net::BitStream(Bytes(12)));
  // The stranger's calls were sent without waiting, so an empty result would prove little until
  // the joined client has had its exchange with the game.
  Sync(client);
  EXPECT_THAT(Printed(), IsEmpty());
}

// The payloads are well formed, so it is the missing player, not a short read, that keeps the game
// silent. The relay is checked under RelayedToAllRpc, because it goes out under another id than
// the request.
TEST_F(InterfaceRpcsTest, AnswersNothingToAClientWhoHasNotJoined) {
  StartWith(1, 1);
  GameClient& player = Join("127.0.0.2");
  GameClient& stranger = ConnectOnly("127.0.0.3");
  const std::pair<RpcId, Bytes> calls[] = {
      {ScoresAndPingsRpc, {}},
      {ServerStatsRpc, {}},
      {RelayToAllRpc, {0xEF, 0xBE}},
      {PlayerDialogResponseRpc, {0, 0, 1, 0, 0, 0}},
      {PlayerClickPlayerRpc, {0, 0, 0}},
      {SelectTextDrawRpc, {0, 8}},
      {SendClientCheckRpc, {1, 0, 0, 0, 0, 0}},
      {PickUpPickupRpc, {1, 0, 0, 0}},
  };
  for (const auto& [id, payload] : calls) stranger.SendRpc(id, net::BitStream(payload));
  Sync(player);
  EXPECT_THAT(Printed(), IsEmpty());
  for (const RpcId reply : {ScoresAndPingsRpc, ServerStatsRpc, RelayedToAllRpc}) {
    EXPECT_THAT(Received(stranger, reply), IsEmpty()) << int{reply};
    EXPECT_THAT(Received(player, reply), IsEmpty()) << int{reply};
  }
}

// Dialog id 7, button 1, list item 65535, then the length and the text.
Bytes DialogAnswer(uint16_t dialog, uint8_t length, std::string_view text) {
  // The length byte is given apart from the text so that a test can make the two disagree.
  // DialogAnswer(7, 2, "hi") yields 7, 0, 1, FF, FF, 2, 'h', 'i'; the list item 65535 comes out as
  // -1 in the events, being read as a signed 16-bit number.
  Bytes bytes{
      static_cast<uint8_t>(dialog), static_cast<uint8_t>(dialog >> 8), 1, 0xFF, 0xFF, length};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

TEST_F(InterfaceRpcsTest, PassesTheAnswerToTheShownDialogOnly) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  // No dialog shown: even an answer to dialog 0 is forged.
  Send(client, PlayerDialogResponseRpc, DialogAnswer(0, 2, "hi"));
  EXPECT_THAT(Printed(), IsEmpty());

  // The shown dialog is set directly on the player, so no script has to open one. From here on
  // only answers that name dialog 7 may pass.
  PlayerOf(client).dialogId = 7;
  Send(client, PlayerDialogResponseRpc, DialogAnswer(8, 2, "hi"));
  EXPECT_THAT(Printed(), IsEmpty());
  // Both hosts hear it, whatever the filterscripts say; it may be answered again.
  Send(client, PlayerDialogResponseRpc, DialogAnswer(7, 2, "hi"));
  Send(client, PlayerDialogResponseRpc, DialogAnswer(7, 2, "hi"));
  EXPECT_THAT(Printed(),
              ElementsAre("fs OnDialogResponse 0 7 1 -1 hi", "gm OnDialogResponse 0 7 1 -1 hi",
                          "fs OnDialogResponse 0 7 1 -1 hi", "gm OnDialogResponse 0 7 1 -1 hi"));

  // A length of 0 or above 128 leaves the text empty; a text shorter than its length is dropped.
  Send(client, PlayerDialogResponseRpc, DialogAnswer(7, 0, ""));
  // Of the three answers with an odd length, 200 still raises the event, with an empty text in
  // place of "abc", while 5 with only three characters behind it raises none.
  Send(client, PlayerDialogResponseRpc, DialogAnswer(7, 200, "abc"));
  Send(client, PlayerDialogResponseRpc, DialogAnswer(7, 5, "abc"));
  // This one ends in the middle of the list item, before any length, and is dropped too. Two pairs
  // of lines are therefore left from four calls.
  Send(client, PlayerDialogResponseRpc, Bytes{7, 0, 1, 0xFF});
  EXPECT_THAT(Printed(),
              ElementsAre("fs OnDialogResponse 0 7 1 -1 ", "gm OnDialogResponse 0 7 1 -1 ",
                          "fs OnDialogResponse 0 7 1 -1 ", "gm OnDialogResponse 0 7 1 -1 "));
}

// An answer with no payload at all is logged and goes no further: no script hears of it. The
// warning comes before the check that the sender has joined, unlike the silent refusal of a
// complete answer from a stranger.
TEST_F(InterfaceRpcsTest, WarnsOfAnEmptyDialogAnswer) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  GameClient& stranger = ConnectOnly("127.0.0.3");
  Send(client, PlayerDialogResponseRpc);
  stranger.SendRpc(PlayerDialogResponseRpc);
  Sync(client);
  // Also from a connection that has not joined, which is named by its slot.
  const std::vector<std::string> warnings{
      "Warning: PlayerDialogResponse crash exploit from PlayerId: 0",
      "Warning: PlayerDialogResponse crash exploit from PlayerId: " +
          std::to_string(IdOf(stranger))};
  // A superset is enough, since the log may hold other lines beside the two warnings.
  EXPECT_THAT(Logged(), testing::IsSupersetOf(warnings));
  EXPECT_THAT(Printed(), IsEmpty());
}

TEST_F(InterfaceRpcsTest, PassesAClickOnAConnectedPlayerToBothHosts) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  GameClient& clicked = Join("127.0.0.3");
  // The payload is a 16-bit player id and one byte that becomes the last parameter. Of the four
  // calls only this one is complete and names a connected player; ids 9 and 999 (E7 03) belong to
  // nobody, and the last call lacks its third byte.
  Send(client, PlayerClickPlayerRpc, Bytes{static_cast<uint8_t>(IdOf(clicked)), 0, 0});
  Send(client, PlayerClickPlayerRpc, Bytes{9, 0, 0});
  Send(client, PlayerClickPlayerRpc, Bytes{0xE7, 0x03, 0});
  Send(client, PlayerClickPlayerRpc, Bytes{static_cast<uint8_t>(IdOf(clicked)), 0});
  EXPECT_THAT(Printed(),
              ElementsAre("fs OnPlayerClickPlayer 0 1 0", "gm OnPlayerClickPlayer 0 1 0"));
}

// The filterscript returns 0 here, so the gamemode is asked after it. A result of 1 would end the
// matter at the filterscript, as the object edit test below shows for its own event.
TEST_F(InterfaceRpcsTest, AsksTheGameModeOfAnEditOnlyWhenNoFilterScriptTookIt) {
  StartWith(1, 0);
  GameClient& client = Join("127.0.0.2");
  net::BitStream edit;
  // The response comes first (1), then the index of the attachment (3), then the whole slot. The
  // event prints them in the same order after the player id.
  edit.Write<int32_t>(1);
  edit.Write<int32_t>(3);
  AttachedObjectSlot slot;
  slot.model = 19006;
  slot.bone = 2;
  slot.offset = {0.5f, 0, 0};
  slot.scale = {1, 1, 1};
  slot.colour1 = 0xAABBCCDD;
  edit.Write(slot);
  Send(client, EditAttachedObjectRpc, edit);
  // The edit is complete, but the player is not editing an attachment, so nothing is printed. The
  // same bytes pass once editingAttachment is set.
  EXPECT_THAT(Printed(), IsEmpty());

  PlayerOf(client).editingAttachment = 1;
  Send(client, EditAttachedObjectRpc, edit);
  // The colours are not passed on.
  const std::string expected =
      " OnPlayerEditAttachedObject 0 1 3 19006 2 3F000000 0 0 0 0 0 3F800000 3F800000 3F800000";
  EXPECT_THAT(Printed(), ElementsAre("fs" + expected, "gm" + expected));
  net::BitStream shortEdit = edit;
  // Cutting the last eight bits leaves the slot one byte short, and the edit must not be passed on
  // with a partly read slot.
  shortEdit.SetBitsUsed(edit.numberOfBitsUsed - 8);
  Send(client, EditAttachedObjectRpc, shortEdit);
  EXPECT_THAT(Printed(), IsEmpty());
}

// A full edit has 241 bits: 1 for the kind, 16 for the object id, 32 for the response and 6 times
// 32 for position and rotation. The kind is a single bit, so the fields after it are not
// byte-aligned, and a test can cut off exactly one bit by passing 240.
net::BitStream ObjectEdit(bool playerObject, uint16_t object, int bits = 241) {
  net::BitStream edit;
  edit.Write(playerObject);
  edit.Write(object);
  edit.Write<int32_t>(2);
  for (const float value : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 90.0f}) edit.Write(value);
  edit.SetBitsUsed(bits);
  return edit;
}

TEST_F(InterfaceRpcsTest, PassesAnEditOfAnObjectOfTheKindNamed) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  const ObjectIndex global = game_->objectPool->Create(1337, {}, {}, 100);
  const ObjectIndex own = game_->objectPool->CreateForPlayer(IdOf(client), 1338, {}, {}, 100);
  // The expected lines contain these ids, so the test stops if they differ. The player's own
  // object takes the next id after the global one, which lets the edits below name an existing id
  // with the wrong kind.
  ASSERT_EQ(global, 1);
  ASSERT_EQ(own, 2);
  Send(client, EditObjectRpc, ObjectEdit(false, global));
  EXPECT_THAT(Printed(), IsEmpty());

  PlayerOf(client).editingObject = 1;
  // The first two edits match in kind and id. The next two swap the kinds, 1000 names no object,
  // and the last is one bit short; none of these four may print. Two edits pass with editingObject
  // set once, so an accepted edit does not clear it.
  for (const auto& edit :
       {ObjectEdit(false, global), ObjectEdit(true, own), ObjectEdit(true, global),
        ObjectEdit(false, own), ObjectEdit(false, 1000), ObjectEdit(true, own, 240)}) {
    Send(client, EditObjectRpc, edit);
  }
  // Only the filterscript prints, because it returned 1. The rotation 90.0 shows as 42B40000.
  EXPECT_THAT(Printed(),
              ElementsAre("fs OnPlayerEditObject 0 0 1 2 3F800000 40000000 40400000 0 0 42B40000",
                          "fs OnPlayerEditObject 0 1 2 2 3F800000 40000000 40400000 0 0 42B40000"));
}

TEST_F(InterfaceRpcsTest, ReportsTheKindOfASelectedObjectAsTheServerKnowsIt) {
  StartWith(1, 0);
  GameClient& client = Join("127.0.0.2");
  const ObjectIndex global = game_->objectPool->Create(1337, {}, {}, 100);
  const ObjectIndex own = game_->objectPool->CreateForPlayer(IdOf(client), 1338, {}, {}, 100);
  const auto selection = [](uint16_t object) {
    net::BitStream payload;
    // The payload claims kind 2 for whatever object it names. The event for the global object must
    // still say 1, which proves that the kind comes from the object pool and not from the client.
    payload.Write<int32_t>(2);
    payload.Write(object);
    payload.Write<int32_t>(1337);
    for (const float value : {1.0f, 2.0f, 3.0f}) payload.Write(value);
    return payload;
  };
  Send(client, SelectObjectRpc, selection(global));
  Send(client, SelectObjectRpc, selection(own));
  // Id 3 belongs to no object, so it adds no lines to the four expected.
  Send(client, SelectObjectRpc, selection(3));
  const std::string where = " 1337 3F800000 40000000 40400000";
  EXPECT_THAT(Printed(), ElementsAre("fs OnPlayerSelectObject 0 1 1" + where,
                                     "gm OnPlayerSelectObject 0 1 1" + where,
                                     "fs OnPlayerSelectObject 0 2 2" + where,
                                     "gm OnPlayerSelectObject 0 2 2" + where));
}

TEST_F(InterfaceRpcsTest, TellsAPlayerTextDrawClickFromAGlobalOne) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  // Ids from 2048 (00 08) to 2303 (FF 08) are a player's own text draws, and the event gets them
  // less 2048: 2303 arrives as 255. The neighbours 2047 and 2304 check both edges of that range
  // and are passed on unchanged as global ids.
  const std::pair<Bytes, const char*> clicks[] = {
      {{0x00, 0x08}, "OnPlayerClickPlayerTextDraw 0 0"},
      {{0xFF, 0x08}, "OnPlayerClickPlayerTextDraw 0 255"},
      {{0x00, 0x09}, "OnPlayerClickTextDraw 0 2304"},
      {{0xFF, 0x07}, "OnPlayerClickTextDraw 0 2047"},
      {{0xFF, 0xFF}, "OnPlayerClickTextDraw 0 65535"},
      // Too short for an id: 65535, which names none.
      {{0x00}, "OnPlayerClickTextDraw 0 65535"},
  };
  for (const auto& [payload, event] : clicks) {
    Send(client, SelectTextDrawRpc, payload);
    // The filterscripts took it, so the gamemode is not asked.
    EXPECT_THAT(Printed(), ElementsAre(std::string("fs ") + event));
  }
}

// The filterscript returns 0, which for other events would let the gamemode be asked. No "gm" line
// may appear even so.
TEST_F(InterfaceRpcsTest, PassesAClientCheckToTheFilterScriptsAlone) {
  StartWith(1, 0);
  GameClient& client = Join("127.0.0.2");
  // Byte 48 is 72, the next four are 12345678 in hexadecimal, or 305419896, and AB is 171. In the
  // shorter call one byte is left where four are needed; both remaining values become 0, and the
  // stray 78 is not taken for the last one.
  Send(client, SendClientCheckRpc, Bytes{0x48, 0x78, 0x56, 0x34, 0x12, 0xAB});
  // What the payload lacks is 0.
  Send(client, SendClientCheckRpc, Bytes{0x48, 0x78});
  EXPECT_THAT(Printed(), ElementsAre("fs OnClientCheckResponse 0 72 305419896 171",
                                     "fs OnClientCheckResponse 0 72 0 0"));
}

TEST_F(InterfaceRpcsTest, StoresTheCameraTargetWhileTargetingIsOn) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  Player& player = PlayerOf(client);
  player.EnableCameraTarget(true);
  // Four 16-bit ids in the order object, vehicle, player, actor. Four different values would
  // expose a swapped pair.
  Send(client, PlayerCameraTargetRpc, Bytes{1, 0, 2, 0, 3, 0, 4, 0});
  EXPECT_EQ(player.cameraTargetObject, 1);
  EXPECT_EQ(player.cameraTargetVehicle, 2);
  EXPECT_EQ(player.cameraTargetPlayer, 3);
  EXPECT_EQ(player.cameraTargetActor, 4);
  // Without all eight bytes, all four are 0.
  Send(client, PlayerCameraTargetRpc, Bytes{1, 0, 2, 0, 3, 0, 4});
  EXPECT_EQ(player.cameraTargetObject, 0);
  EXPECT_EQ(player.cameraTargetActor, 0);
}

TEST_F(InterfaceRpcsTest, AnswersTheScoreboardAtMostEveryTwoSeconds) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  // The three joined from one address. Removing the middle one leaves a gap at id 1, so the reply
  // must skip a free slot and pack the entry of id 2 straight behind that of id 0.
  GameClient& gone = Join("127.0.0.2");
  GameClient& last = Join("127.0.0.2");
  PlayerPool& players = *game_->playerPool;
  players.RemovePlayer(IdOf(gone), 1);
  players.score[IdOf(client)] = -2;
  players.score[IdOf(last)] = 300;
  const PlayerIndex id = IdOf(client);

  // Pretends that the last answer went out just now, so the request falls inside the two seconds
  // and gets none. The test sets this time itself rather than waiting.
  players.lastScoresReplyMs[id] = GameServer::GetTime();
  Send(client, ScoresAndPingsRpc);
  EXPECT_THAT(Received(client, ScoresAndPingsRpc), IsEmpty());

  // An answer long ago, or one that a signed difference would put in the future, is no limit.
  for (const NetTime ago : {NetTime{2000}, NetTime{0x80000000}}) {
    // The subtraction is unsigned and may wrap. With 80000000 the elapsed time is 2^31 ms,
    // negative if taken as signed; a signed comparison would then refuse the request.
    players.lastScoresReplyMs[id] = GameServer::GetTime() - ago;
    Send(client, ScoresAndPingsRpc);
    const std::vector<ReceivedRpc> replies = Received(client, ScoresAndPingsRpc);
    ASSERT_EQ(replies.size(), 1u);
    const Bytes& reply = replies[0].payload;
    // An entry has ten bytes, a 16-bit id, a 32-bit score and four more, and two bytes close the
    // reply: 22 in total. The comparisons below take only the first six bytes of an entry and
    // leave out the last four.
    ASSERT_EQ(reply.size(), 2 * 10u + 2);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
    // The second entry starts at byte 10: id 2, then 300 as 2C 01 00 00. The score -2 above
    // arrives as FE FF FF FF.
    EXPECT_EQ(Bytes(reply.begin() + 10, reply.begin() + 16), (Bytes{2, 0, 0x2C, 0x01, 0, 0}));
    // Both remaining players come from one address.
    EXPECT_EQ(Bytes(reply.end() - 2, reply.end()), (Bytes{1, 0}));
  }
}

TEST_F(InterfaceRpcsTest, SendsTheNetworkStatisticsToAnAdministratorAlone) {
  StartWith(1, 1);
  GameClient& client = Join("127.0.0.2");
  // An ordinary player's request gets no reply at all, not an empty one. The same request is
  // answered once the admin flag is set in the pool.
  Send(client, ServerStatsRpc);
  EXPECT_THAT(Received(client, ServerStatsRpc), IsEmpty());
  game_->playerPool->admin[IdOf(client)] = true;
  Send(client, ServerStatsRpc);
  const std::vector<ReceivedRpc> replies = Received(client, ServerStatsRpc);
  ASSERT_EQ(replies.size(), 1u);
  // The length is compared in bits, so a reply of another size fails even if it rounds up to the
  // same number of bytes.
  EXPECT_EQ(replies[0].bitCount, 296 * 8);
}

TEST_F(InterfaceRpcsTest, RelaysAValueToEveryPlayerTheSenderIncluded) {
  StartWith(1, 1);
  GameClient& sender = Join("127.0.0.2");
  GameClient& other = Join("127.0.0.3");
  sender.SendRpc(RelayToAllRpc, net::BitStream(Bytes{0x34, 0x12}));
  for (GameClient* client : {&sender, &other}) {
    const std::optional<ReceivedRpc> relayed = client->AwaitRpc(RelayedToAllRpc);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->payload, (Bytes{0x34, 0x12}));
  }
  // Not between gamemodes.
  game_->EndGameMode();
  Send(sender, RelayToAllRpc, Bytes{0x34, 0x12});
  // The gamemode runs again before Sync, so that the game is serving calls when the exchange takes
  // place. A value relayed in between would then have reached the other player.
  game_->StartGameMode(false);
  Sync(sender);
  EXPECT_THAT(Received(other, RelayedToAllRpc), IsEmpty());
}

}  // namespace
