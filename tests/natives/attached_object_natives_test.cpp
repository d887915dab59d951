// The attached-object natives in a running game: the player's slots as they leave them, and the
// literal messages that he and the players who have him streamed in get.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "server/world/player.h"
#include "tests/natives/game_natives_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Model 18645 on bone 2, offset (1, 2, 3), turned (0, 0, 10), scaled (1, 1, 1), the colours
// 0x11223344 and 0xFF0000FF with bytes 0 and 2 exchanged.
const Bytes kRecord = {0xD5, 0x48, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
                       0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x41, 0x00,
                       0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F,
                       0x22, 0x33, 0x44, 0x11, 0x00, 0x00, 0xFF, 0xFF};

// Player id, slot and the set bit: what comes before the record.
constexpr int kHeadBits = 16 + 32 + 1;

struct Attachment {
  Bytes head;  // The player id and the slot.
  bool set = false;
  Bytes record;
};

// Reads RPC 113, whose record follows the bit without alignment.
Attachment Read(const ReceivedRpc& rpc) {
  Attachment attachment;
  attachment.head.assign(rpc.payload.begin(), rpc.payload.begin() + 6);
  attachment.set = (rpc.payload.at(6) & 0x80) != 0;
  for (size_t at = 6; at + 1 < rpc.payload.size(); ++at) {
    attachment.record.push_back(
        static_cast<uint8_t>((rpc.payload[at] << 1) | (rpc.payload[at + 1] >> 7)));
  }
  if (rpc.bitCount == kHeadBits) attachment.record.clear();
  return attachment;
}

class AttachedObjectNativesTest : public GameNativesTest {
 protected:
  void SetUp() override {
    GameNativesTest::SetUp();
    wearer_ = &Join("127.0.0.51");
    watcher_ = &Join("127.0.0.52");
    PlayerOf(*watcher_).AddStreamedPlayer(IdOf(*wearer_));
  }

  std::vector<ReceivedRpc> Rpcs(GameClient& client, uint8_t id) {
    Sync(client);
    return Received(client, id);
  }

  NativeOutcome Wear(cell slot, cell model = 18645) {
    return Call("SetPlayerAttachedObject", Wearer(), slot, model, 2, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f,
                10.0f, 1.0f, 1.0f, 1.0f, 0x11223344, static_cast<cell>(0xFF0000FF));
  }

  cell Wearer() const { return IdOf(*wearer_); }
  Bytes Head(uint8_t slot) const {
    return {static_cast<uint8_t>(Wearer()), 0x00, slot, 0x00, 0x00, 0x00};
  }

  GameClient* wearer_ = nullptr;
  GameClient* watcher_ = nullptr;
};

TEST_F(AttachedObjectNativesTest, ASlotGoesToHisStreamersAndToHim) {
  EXPECT_EQ(Wear(3).value, 1);
  for (GameClient* client : {watcher_, wearer_}) {
    const std::vector<ReceivedRpc> got = Rpcs(*client, SetPlayerAttachedObjectRpc);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bitCount, kHeadBits + 52 * 8);
    const Attachment attachment = Read(got[0]);
    EXPECT_EQ(attachment.head, Head(3));
    EXPECT_TRUE(attachment.set);
    EXPECT_EQ(attachment.record, kRecord);
  }
  const Player& wearer = PlayerOf(*wearer_);
  EXPECT_EQ(wearer.attachments[3].colour1, 0x11443322u);
  EXPECT_EQ(Call("IsPlayerAttachedObjectSlotUsed", Wearer(), 3).value, 1);

  // Again, the record is replaced and sent again.
  EXPECT_EQ(Wear(3, 19000).value, 1);
  EXPECT_EQ(Payloads(*wearer_, SetPlayerAttachedObjectRpc).size(), 1u);
  EXPECT_EQ(wearer.attachments[3].model, 19000);

  // A script built before the scale wears the model at its own size.
  EXPECT_EQ(
      Call("SetPlayerAttachedObject", Wearer(), 4, 18645, 2, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)
          .value,
      1);
  EXPECT_EQ(wearer.attachments[4].scale.y, 1.0f);
}

TEST_F(AttachedObjectNativesTest, RemovingTellsEverybodyAlsoOfAnEmptySlot) {
  Wear(0);
  Payloads(*wearer_, SetPlayerAttachedObjectRpc);
  Payloads(*watcher_, SetPlayerAttachedObjectRpc);
  EXPECT_EQ(Call("RemovePlayerAttachedObject", Wearer(), 0).value, 1);
  EXPECT_EQ(Call("RemovePlayerAttachedObject", Wearer(), 9).value, 1);
  EXPECT_EQ(Call("IsPlayerAttachedObjectSlotUsed", Wearer(), 0).value, 0);
  for (GameClient* client : {watcher_, wearer_}) {
    const std::vector<ReceivedRpc> got = Rpcs(*client, SetPlayerAttachedObjectRpc);
    ASSERT_EQ(got.size(), 2u);
    for (const ReceivedRpc& rpc : got) {
      EXPECT_EQ(rpc.bitCount, kHeadBits);
      EXPECT_FALSE(Read(rpc).set);
    }
    EXPECT_EQ(Read(got[0]).head, Head(0));
    EXPECT_EQ(Read(got[1]).head, Head(9));
  }
  EXPECT_EQ(PlayerOf(*wearer_).attachments[0].model, 0);
}

// Scripts get 1 for any slot; a slot outside the ten changes nothing and sends nothing. Only a
// player who is not there gives 0.
TEST_F(AttachedObjectNativesTest, AnySlotGivesOneAndOnlyTheTenChangeAnything) {
  struct Case {
    const char* native;
    cell slot;
    cell result;
  };
  const Case cases[] = {
      {"SetPlayerAttachedObject", 10, 1},
      {"SetPlayerAttachedObject", -1, 1},
      {"SetPlayerAttachedObject", 0x10000, 1},
      {"RemovePlayerAttachedObject", 10, 1},
      {"RemovePlayerAttachedObject", -1, 1},
      {"RemovePlayerAttachedObject", 0x10000, 1},
      {"EditAttachedObject", 10, 1},
      {"EditAttachedObject", -1, 1},
      {"EditAttachedObject", 5, 1},
      {"IsPlayerAttachedObjectSlotUsed", 10, 0},
      {"IsPlayerAttachedObjectSlotUsed", -1, 0},
  };
  for (const Case& row : cases) {
    const cell result = std::string_view(row.native) == "SetPlayerAttachedObject"
                            ? Wear(row.slot).value
                            : Call(row.native, Wearer(), row.slot).value;
    EXPECT_EQ(result, row.result) << row.native << " " << row.slot;
  }
  EXPECT_EQ(Call("SetPlayerAttachedObject", 999, 0, 1, 2).value, 0);
  EXPECT_EQ(Call("RemovePlayerAttachedObject", -1, 0).value, 0);
  EXPECT_EQ(Call("EditAttachedObject", 999, 0).value, 0);
  EXPECT_EQ(PlayerOf(*wearer_).editingAttachment, 0);
  Sync(*wearer_);
  EXPECT_TRUE(wearer_->Rpcs().empty());
  EXPECT_TRUE(Payloads(*watcher_, SetPlayerAttachedObjectRpc).empty());
}

TEST_F(AttachedObjectNativesTest, TheEditorOpensOnAUsedSlotOnly) {
  Wear(5);
  EXPECT_EQ(Call("EditAttachedObject", Wearer(), 5).value, 1);
  EXPECT_EQ(PlayerOf(*wearer_).editingAttachment, 1);
  const std::vector<ReceivedRpc> got = Rpcs(*wearer_, EditAttachedObjectRpc);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, (Bytes{0x05, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(Payloads(*watcher_, EditAttachedObjectRpc).empty());
}

}  // namespace
