// Global and per-player text draws as scripts drive them: the record's bytes on the wire, setters
// that wait for the next show, the text sent only to those who have the text draw, and the wire ids
// of a player's own text draws above the global ones.
#include <gtest/gtest.h>

#include <string>

#include "server/world/player.h"
#include "server/world/player_text_draw_pool.h"
#include "server/world/text_draw_pool.h"
#include "tests/natives/game_natives_fixture.h"
#include "tests/natives/wire_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The record at creation at (10, 20), after its uint16 wire id.
WireBytes CreatedRecord(uint16_t wireId) {
  // After the wire id come 63 bytes, and the offsets in the setter test count from there: flags at
  // 0, letter size 1, colour 9, text size 13, box colour 21, shadow 25, outline 26, background
  // colour 27, font 31, selectable 32, position 33, model 41, rotation and zoom 43, vehicle
  // colours 59. A change of the order here moves those offsets too.
  WireBytes bytes;
  bytes.U16(wireId).U8(0x10).F32(0.48f).F32(1.12f).Raw({0xE1, 0xE1, 0xE1, 0xFF});
  bytes.F32(1280).F32(1280).Raw({0x80, 0x80, 0x80, 0x80}).U8(2).U8(0).Raw({0, 0, 0, 0xFF});
  bytes.U8(1).U8(0).F32(10).F32(20).U16(0).F32(0).F32(0).F32(0).F32(1).U16(0xFFFF).U16(0xFFFF);
  return bytes;
}

Bytes Shown(uint16_t wireId, std::string_view text) {
  // The length takes two bytes, as a text can have up to 1024 characters, more than one byte can
  // count.
  return CreatedRecord(wireId).U16(static_cast<uint16_t>(text.size())).Text(text);
}

class TextDrawNativesTest : public GameNativesTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, so that there is a game to join. With one client joined,
    // player_ + 1 is nobody until a test adds another.
    GameNativesTest::SetUp();
    client_ = &Join("127.0.0.81");
    player_ = IdOf(*client_);
  }
  cell Create(const std::string& text = "Hi") {
    return Call("TextDrawCreate", 10.0f, 20.0f, text).value;
  }
  // The record bytes of the next show to the player.
  Bytes Reshown(cell draw) {
    Call("TextDrawShowForPlayer", player_, draw);
    const std::vector<Bytes> got = Payloads(*client_, TextDrawShowRpc);
    // Skips the two bytes of the wire id and takes the 63 of the record, without the text.
    // Anything but exactly one show gives an empty result, so a caller must check the size before
    // slicing it.
    return got.size() == 1 ? Bytes(got[0].begin() + 2, got[0].begin() + 2 + 63) : Bytes();
  }

  GameClient* client_ = nullptr;
  cell player_ = 0;
};

TEST_F(TextDrawNativesTest, ShowSendsTheWholeRecordAndTheText) {
  EXPECT_EQ(Create(), 0);
  EXPECT_EQ(Create(""), 1);
  EXPECT_EQ(Call("TextDrawShowForPlayer", player_, 0).value, 1);
  // Both ids are cut to 16 bits, so this is the same player and text draw 1, whose empty text
  // still goes out, with length 0.
  EXPECT_EQ(Call("TextDrawShowForPlayer", player_ + 0x10000, 1 + 0x10000).value, 1);
  EXPECT_EQ(Payloads(*client_, TextDrawShowRpc),
            (std::vector<Bytes>{Shown(0, "Hi"), Shown(1, "")}));
}

TEST_F(TextDrawNativesTest, SettersChangeTheRecordForTheNextShowOnly) {
  const cell draw = Create();
  ASSERT_EQ(Call("TextDrawShowForPlayer", player_, draw).value, 1);
  // Takes the first show out of the way, because Reshown accepts exactly one.
  Payloads(*client_, TextDrawShowRpc);

  struct Setter {
    const char* native;
    ScriptValues arguments;
    size_t offset;
    Bytes bytes;
  };
  // The rows run in order on one text draw, and the flag rows build on each other. The flags start
  // as 0x10, proportional; the box adds 0x01 and gives 0x11; proportional off leaves 0x01.
  // Alignments 1, 2 and 3 then add 0x02, 0x08 and 0x04, each replacing the one before. Moving a
  // flag row changes the bytes expected after it.
  const Setter setters[] = {
      {"TextDrawLetterSize", {2.0f, 1.0f}, 1, WireBytes().F32(2).F32(1)},
      {"TextDrawTextSize", {1.0f, 2.0f}, 13, WireBytes().F32(1).F32(2)},
      {"TextDrawColor", {0x11223344}, 9, {0x11, 0x22, 0x33, 0x44}},
      {"TextDrawBoxColor", {0x11223344}, 21, {0x11, 0x22, 0x33, 0x44}},
      {"TextDrawBackgroundColor", {0x11223344}, 27, {0x11, 0x22, 0x33, 0x44}},
      {"TextDrawSetShadow", {0x105}, 25, {0x05}},
      {"TextDrawSetOutline", {0x103}, 26, {0x03}},
      {"TextDrawFont", {0x107}, 31, {0x07}},
      {"TextDrawSetSelectable", {0x102}, 32, {0x02}},
      {"TextDrawSetPreviewModel", {0x12345}, 41, {0x45, 0x23}},
      {"TextDrawSetPreviewRot",
       {1.0f, 2.0f, -1.0f, 2.0f},
       43,
       WireBytes().F32(1).F32(2).F32(-1).F32(2)},
      // A script that passes no zoom gets the model's own size.
      {"TextDrawSetPreviewRot", {3.0f, 4.0f, 5.0f}, 43, WireBytes().F32(3).F32(4).F32(5).F32(1)},
      {"TextDrawSetPreviewVehCol", {0x10001, -2}, 59, {0x01, 0x00, 0xFE, 0xFF}},
      // Box on, proportional off, then alignments: 2 is centred, 4 is none at all.
      {"TextDrawUseBox", {7}, 0, {0x11}},
      {"TextDrawSetProportional", {0}, 0, {0x01}},
      {"TextDrawAlignment", {2}, 0, {0x09}},
      {"TextDrawAlignment", {3}, 0, {0x05}},
      {"TextDrawAlignment", {1}, 0, {0x03}},
      {"TextDrawAlignment", {4}, 0, {0x01}},
      {"TextDrawUseBox", {0}, 0, {0x00}},
  };
  for (const Setter& setter : setters) {
    ScriptValues arguments{draw};
    arguments.insert(arguments.end(), setter.arguments.begin(), setter.arguments.end());
    EXPECT_EQ(CallNativeWith(AttachGameNatives, setter.native, arguments).value, 1)
        << setter.native;
    // Nothing reaches a client until the text draw is shown again.
    Sync(*client_);
    EXPECT_TRUE(client_->Rpcs().empty()) << setter.native;
    const Bytes record = Reshown(draw);
    ASSERT_EQ(record.size(), 63u);
    // Colours have their top byte first, 0x11223344 as 11 22 33 44. The 16-bit fields have the low
    // byte first and lose what does not fit: model 0x12345 becomes 0x2345 and goes as 45, 23.
    EXPECT_EQ(
        Bytes(record.begin() + setter.offset, record.begin() + setter.offset + setter.bytes.size()),
        setter.bytes)
        << setter.native;
  }
}

TEST_F(TextDrawNativesTest, TheTextGoesToThoseWhoHaveItShownAndIsCut) {
  GameClient& second = Join("127.0.0.82");
  GameClient& third = Join("127.0.0.83");
  const cell draw = Create();
  ASSERT_EQ(Call("TextDrawShowForPlayer", player_, draw).value, 1);
  ASSERT_EQ(Call("TextDrawShowForPlayer", IdOf(second), draw).value, 1);
  // The text is cut from 1030 to 1024 characters, in the stored copy as in the message. The third
  // client was not shown the text draw and gets nothing.
  EXPECT_EQ(Call("TextDrawSetString", draw, std::string(1030, 'a')).value, 1);
  const Bytes expected = WireBytes().U16(0).U16(1024).Text(std::string(1024, 'a'));
  EXPECT_EQ(Payloads(*client_, TextDrawSetStringRpc), std::vector<Bytes>{expected});
  EXPECT_EQ(Payloads(second, TextDrawSetStringRpc), std::vector<Bytes>{expected});
  EXPECT_TRUE(Payloads(third, TextDrawSetStringRpc).empty());
  EXPECT_EQ(game_->textDrawPool->Get(draw)->text, std::string(1024, 'a'));
}

TEST_F(TextDrawNativesTest, ShowAndHideForAllAndHideOnlyWhereShown) {
  GameClient& second = Join("127.0.0.84");
  const cell draw = Create();
  // Hiding what is not shown succeeds but sends nothing.
  EXPECT_EQ(Call("TextDrawHideForPlayer", player_, draw).value, 1);
  EXPECT_TRUE(Payloads(*client_, TextDrawHideRpc).empty());

  EXPECT_EQ(Call("TextDrawShowForAll", draw).value, 1);
  EXPECT_EQ(Payloads(second, TextDrawShowRpc), std::vector<Bytes>{Shown(0, "Hi")});
  EXPECT_EQ(Call("TextDrawHideForAll", draw).value, 1);
  for (GameClient* client : {client_, &second}) {
    EXPECT_EQ(Payloads(*client, TextDrawHideRpc), (std::vector<Bytes>{{0x00, 0x00}}));
  }

  // Only the second player has it shown now, so destroying it sends the hide to him alone. The id
  // becomes free and the next text draw gets it.
  ASSERT_EQ(Call("TextDrawShowForPlayer", IdOf(second), draw).value, 1);
  EXPECT_EQ(Call("TextDrawDestroy", draw).value, 1);
  EXPECT_EQ(Payloads(second, TextDrawHideRpc), (std::vector<Bytes>{{0x00, 0x00}}));
  EXPECT_TRUE(Payloads(*client_, TextDrawHideRpc).empty());
  EXPECT_EQ(Call("TextDrawDestroy", draw).value, 0);
  EXPECT_EQ(Create(), draw);
}

TEST_F(TextDrawNativesTest, BadIdsPlayersAndAFullOrMissingPoolFail) {
  const cell draw = Create();
  // Fills the pool directly, without the script call. Id 0 is already taken, so the next create
  // finds no slot and gives 65535.
  for (int id = 1; id < kTextDrawCapacity; ++id) {
    ASSERT_EQ(game_->textDrawPool->Create(0, 0, ""), id);
  }
  EXPECT_EQ(Create(), 65535);
  // Leaves a gap, so 5 is an id in range with nothing behind it, while kTextDrawCapacity is the
  // first id out of range.
  ASSERT_TRUE(game_->textDrawPool->Destroy(5));
  EXPECT_EQ(Call("TextDrawFont", 5, 2).value, 0);
  EXPECT_EQ(Call("TextDrawFont", kTextDrawCapacity, 2).value, 0);
  EXPECT_EQ(Call("TextDrawShowForPlayer", player_ + 1, draw).value, 0);
  EXPECT_EQ(Call("TextDrawShowForPlayer", player_, 5).value, 0);
  EXPECT_TRUE(Payloads(*client_, TextDrawShowRpc).empty());

  game_->EndGameMode();
  EXPECT_EQ(Create(), 65535);
  EXPECT_EQ(Call("TextDrawFont", draw, 2).value, 0);
  EXPECT_EQ(Call("TextDrawShowForAll", draw).value, 0);
}

TEST_F(TextDrawNativesTest, SelectionIsABitAndTheColourAsPassed) {
  EXPECT_EQ(Call("SelectTextDraw", player_, 0x11223344).value, 1);
  EXPECT_EQ(Call("CancelSelectTextDraw", player_).value, 1);
  Sync(*client_);
  const std::vector<ReceivedRpc> got = Received(*client_, SelectTextDrawRpc);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bitCount, 33);
  // The first bit is the selection, so the colour's bytes, 44 33 22 11, lie one bit further on: 1
  // and the first seven bits of 0x44 make 10100010, which is 0xA2. The last bit of 0x11 is left
  // over and makes the fifth byte 0x80.
  EXPECT_EQ(got[0].payload, (Bytes{0xA2, 0x19, 0x91, 0x08, 0x80}));
  EXPECT_EQ(got[1].bitCount, 33);
  EXPECT_EQ(got[1].payload, (Bytes{0, 0, 0, 0, 0}));

  EXPECT_EQ(Call("SelectTextDraw", player_ + 1, 0x11223344).value, 0);
  EXPECT_EQ(Call("CancelSelectTextDraw", player_ + 1).value, 0);
}

class PlayerTextDrawNativesTest : public TextDrawNativesTest {
 protected:
  cell CreateFor(cell player, const std::string& text = "Hi") {
    return Call("CreatePlayerTextDraw", player, 10.0f, 20.0f, text).value;
  }
};

TEST_F(PlayerTextDrawNativesTest, SlotsGoOnTheWireAbove2047ToTheOwnerAlone) {
  GameClient& other = Join("127.0.0.85");
  EXPECT_EQ(CreateFor(player_), 0);
  // Takes slots 1 to 254, so that just the last one, 255, is left for the script. Slots belong to
  // their player: with these full, the other one still starts at 0.
  for (int slot = 1; slot < kPlayerTextDrawCapacity - 1; ++slot) {
    ASSERT_EQ(PlayerOf(*client_).TextDraws().Create(0, 0, ""), slot);
  }
  EXPECT_EQ(CreateFor(player_, "Last"), 255);
  EXPECT_EQ(CreateFor(player_), 65535);
  EXPECT_EQ(CreateFor(IdOf(other)), 0);

  EXPECT_EQ(Call("PlayerTextDrawShow", player_, 0).value, 1);
  EXPECT_EQ(Call("PlayerTextDrawShow", player_ + 0x10000, 255).value, 1);
  // The wire id is 2048 plus the slot, so slot 255 goes as 2303.
  EXPECT_EQ(Payloads(*client_, TextDrawShowRpc),
            (std::vector<Bytes>{Shown(2048, "Hi"), Shown(2303, "Last")}));
  EXPECT_TRUE(Payloads(other, TextDrawShowRpc).empty());

  EXPECT_EQ(Call("PlayerTextDrawSetString", player_, 255, "New").value, 1);
  EXPECT_EQ(Payloads(*client_, TextDrawSetStringRpc),
            std::vector<Bytes>{WireBytes().U16(2303).U16(3).Text("New")});
  // Not shown to the other player: the text waits for his show.
  EXPECT_EQ(Call("PlayerTextDrawSetString", IdOf(other), 0, "New").value, 1);
  EXPECT_TRUE(Payloads(other, TextDrawSetStringRpc).empty());
}

TEST_F(PlayerTextDrawNativesTest, SettersWaitForTheShowAndHideOnlyWhereShown) {
  const cell slot = CreateFor(player_);
  EXPECT_EQ(Call("PlayerTextDrawColor", player_, slot, 0x11223344).value, 1);
  EXPECT_EQ(Call("PlayerTextDrawAlignment", player_, slot, 2).value, 1);
  EXPECT_EQ(Call("PlayerTextDrawSetPreviewRot", player_, slot, 1.0f, 2.0f, 3.0f, 4.0f).value, 1);
  EXPECT_EQ(Call("PlayerTextDrawHide", player_, slot).value, 1);
  Sync(*client_);
  EXPECT_TRUE(client_->Rpcs().empty());

  ASSERT_EQ(Call("PlayerTextDrawShow", player_, slot).value, 1);
  const std::vector<Bytes> shown = Payloads(*client_, TextDrawShowRpc);
  ASSERT_EQ(shown.size(), 1u);
  // The flags follow the two id bytes: proportional 0x10 and centred 0x08 make 0x18.
  EXPECT_EQ(shown[0][2], 0x18);
  EXPECT_EQ(Bytes(shown[0].begin() + 2 + 9, shown[0].begin() + 2 + 13),
            (Bytes{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Bytes(shown[0].begin() + 2 + 43, shown[0].begin() + 2 + 59),
            static_cast<Bytes>(WireBytes().F32(1).F32(2).F32(3).F32(4)));

  EXPECT_EQ(Call("PlayerTextDrawDestroy", player_, slot).value, 1);
  // Destroying a shown slot hides it by its wire id, 2048 = 0x0800, low byte first.
  EXPECT_EQ(Payloads(*client_, TextDrawHideRpc), (std::vector<Bytes>{{0x00, 0x08}}));
  EXPECT_EQ(Call("PlayerTextDrawDestroy", player_, slot).value, 0);
  EXPECT_EQ(Call("PlayerTextDrawFont", player_, slot, 2).value, 0);
}

TEST_F(PlayerTextDrawNativesTest, AnUnconnectedPlayerOrABadSlotFails) {
  const cell slot = CreateFor(player_);
  EXPECT_EQ(CreateFor(player_ + 1), 65535);
  EXPECT_EQ(CreateFor(1000), 65535);
  EXPECT_EQ(Call("PlayerTextDrawShow", player_ + 1, slot).value, 0);
  // slot + 1 is in range but empty, while 256 is past the last slot.
  EXPECT_EQ(Call("PlayerTextDrawShow", player_, slot + 1).value, 0);
  EXPECT_EQ(Call("PlayerTextDrawShow", player_, 256).value, 0);
  EXPECT_EQ(Call("PlayerTextDrawUseBox", player_, 256, 1).value, 0);
  EXPECT_TRUE(Payloads(*client_, TextDrawShowRpc).empty());
}

TEST_F(PlayerTextDrawNativesTest, ANewGamemodeStartsWithNone) {
  const cell slot = CreateFor(player_);
  game_->EndGameMode();
  // The player stays connected across the change, so the failure below comes from his emptied
  // slots and not from his absence.
  game_->StartGameMode(/*loadFilterScripts=*/false);
  EXPECT_EQ(Call("PlayerTextDrawShow", player_, slot).value, 0);
}

}  // namespace
