// The global and the per-player text draws, as the clients receive them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "server/world/player_text_draw_pool.h"
#include "server/world/text_draw_pool.h"
#include "tests/server/world/screen_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

// The record of a text draw made at (1, 2), as the client reads it.
const Bytes kDefaultRecord = {
    0x10,                    // Proportional.
    0x8F, 0xC2, 0xF5, 0x3E,  // Letter width 0.48.
    0x29, 0x5C, 0x8F, 0x3F,  // Letter height 1.12.
    0xE1, 0xE1, 0xE1, 0xFF,  // Text colour 0xE1E1E1FF, red first.
    0x00, 0x00, 0xA0, 0x44,  // Text size 1280 by 1280.
    0x00, 0x00, 0xA0, 0x44,  //
    0x80, 0x80, 0x80, 0x80,  // Box colour.
    0x02, 0x00,              // Shadow, outline.
    0x00, 0x00, 0x00, 0xFF,  // Background colour 0x000000FF.
    0x01, 0x00,              // Font, not selectable.
    0x00, 0x00, 0x80, 0x3F,  // x 1.
    0x00, 0x00, 0x00, 0x40,  // y 2.
    0x00, 0x00,              // Preview model.
    0x00, 0x00, 0x00, 0x00,  // Preview rotation.
    0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x80, 0x3F,  // Zoom 1.
    0xFF, 0xFF, 0xFF, 0xFF,  // Preview vehicle colours -1.
};

// Builds the payload expected of a show: the id, the record, the length of the text and the text
// without a closing zero. Both 16-bit numbers go low byte first, so id 0x0801 becomes 01 08, and
// "Hi" becomes 02 00 'H' 'i'.
Bytes ShowPayload(uint16_t wireId, const Bytes& record, const std::string& text) {
  Bytes payload = {static_cast<uint8_t>(wireId), static_cast<uint8_t>(wireId >> 8)};
  payload.insert(payload.end(), record.begin(), record.end());
  payload.push_back(static_cast<uint8_t>(text.size()));
  payload.push_back(static_cast<uint8_t>(text.size() >> 8));
  payload.insert(payload.end(), text.begin(), text.end());
  return payload;
}

Bytes IdPayload(uint16_t id) { return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}; }

// Runs a pool of the test's own over the running game. The pool is a member of the derived class,
// so it is destroyed before the game that it was built on.
class TextDrawPoolTest : public ScreenFixture {
 protected:
  void SetUp() override {
    // Must come first, since it makes the game that the pool is given and joins the client in slot
    // `player_`.
    ScreenFixture::SetUp();
    pool_ = std::make_unique<TextDrawPool>(*game_);
  }

  std::unique_ptr<TextDrawPool> pool_;
};

TEST_F(TextDrawPoolTest, ShowsTheRecordWithItsDefaultsAndTheText) {
  const TextDrawIndex id = pool_->Create(1.0f, 2.0f, "Hi");
  ASSERT_EQ(id, 0);
  pool_->ShowForPlayer(player_, id);
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawShowRpc),
              ElementsAre(ShowPayload(0, kDefaultRecord, "Hi")));
  EXPECT_TRUE(pool_->IsShownFor(id, player_));
}

TEST_F(TextDrawPoolTest, SettersChangeOnlyTheRecordAndTheNextShowCarriesThem) {
  const TextDrawIndex id = pool_->Create(1.0f, 2.0f, "");
  pool_->ShowForPlayer(player_, id);
  pool_->SetColor(id, 0x11223344);
  pool_->SetBoxColor(id, 0x55667788);
  pool_->SetBackgroundColor(id, 0x99AABBCC);
  pool_->SetLetterSize(id, 0.5f, 4.0f);
  pool_->SetTextSize(id, 10.0f, 20.0f);
  pool_->SetSelectable(id, 0x1FF);  // The low byte, not reduced to 0 or 1.
  pool_->SetAlignment(id, 2);
  // One show is expected, with the old record: the setters alone do not show the text draw again,
  // even to a player who already has it.
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawShowRpc),
              ElementsAre(ShowPayload(0, kDefaultRecord, "")));

  pool_->ShowForPlayer(player_, id);
  Bytes record = kDefaultRecord;
  // Alignment 2 adds 0x08 to the proportional flag 0x10 that a new text draw starts with.
  record[0] = 0x10 | 0x08;
  // Pairs of an offset in the record and the bytes expected there. Letter size 0.5 by 4 starts at
  // 1, the text colour at 9, text size 10 by 20 at 13, the box colour at 21, the background colour
  // at 27 and the selectable byte at 32. Colours lie with their highest byte first, so 0x11223344
  // reads 11 22 33 44.
  const Bytes changes[][2] = {
      {{1}, {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x40}},
      {{9}, {0x11, 0x22, 0x33, 0x44}},
      {{13}, {0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0xA0, 0x41}},
      {{21}, {0x55, 0x66, 0x77, 0x88}},
      {{27}, {0x99, 0xAA, 0xBB, 0xCC}},
      {{32}, {0xFF}},
  };
  for (const auto& [offset, bytes] : changes) {
    std::copy(bytes.begin(), bytes.end(), record.begin() + offset[0]);
  }
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawShowRpc), ElementsAre(ShowPayload(0, record, "")));
}

TEST_F(TextDrawPoolTest, AlignmentSetsOneBitOrNone) {
  const TextDrawIndex id = pool_->Create(0, 0, "");
  TextDrawRecord& record = pool_->Get(id)->record;
  // Set by hand, so that the test also sees that changing the alignment leaves the unrelated flags
  // as they were.
  record.flags |= kTextDrawBox;
  const std::pair<int, uint8_t> cases[] = {{1, 0x02}, {3, 0x04}, {2, 0x08},
                                           {0, 0},    {4, 0},    {-1, 0}};
  for (const auto& [alignment, bit] : cases) {
    // Puts bit 0x04 in first, so that the next call has something to clear. For alignment 1 the
    // flags go from 0x04 to 0x02, and for 0, 4 and -1 no alignment bit may remain.
    pool_->SetAlignment(id, 3);
    pool_->SetAlignment(id, alignment);
    EXPECT_EQ(record.flags, kTextDrawBox | kTextDrawProportional | bit) << alignment;
  }
}

TEST_F(TextDrawPoolTest, HandsOutTheLowestFreeIdAndRefusesThe2049th) {
  for (int id = 0; id < kTextDrawCapacity; ++id) ASSERT_EQ(pool_->Create(0, 0, "x"), id);
  EXPECT_EQ(pool_->Create(0, 0, "x"), kNoTextDraw);
  // In a full pool this leaves 700 as the one free id, so the last create has to return it.
  // Destroying it a second time fails because the entry is already gone.
  EXPECT_TRUE(pool_->Destroy(700));
  EXPECT_FALSE(pool_->Destroy(700));
  EXPECT_FALSE(pool_->Destroy(kTextDrawCapacity));
  EXPECT_EQ(pool_->Create(0, 0, "x"), 700);
}

TEST_F(TextDrawPoolTest, ShowForAllMarksEveryPlayerIdAndLaterChangesReachThoseConnected) {
  GameClient* second = Join("127.0.0.7");
  ASSERT_NE(second, nullptr);
  const TextDrawIndex id = pool_->Create(1.0f, 2.0f, "old");
  pool_->ShowForAll(id);
  EXPECT_EQ(PayloadsSoFar(First(), TextDrawShowRpc).size(), 1u);
  EXPECT_EQ(PayloadsSoFar(*second, TextDrawShowRpc).size(), 1u);
  // The mark is set for every id below the capacity, whether or not a client is connected there,
  // while the messages above went to the two connected clients.
  for (int player = 0; player < kPlayerCapacity; ++player) {
    ASSERT_TRUE(pool_->IsShownFor(id, static_cast<PlayerIndex>(player))) << player;
  }

  pool_->SetString(id, "new");
  // Id 0, length 3, then the text; the record is not sent again.
  const Bytes setString = {0x00, 0x00, 0x03, 0x00, 'n', 'e', 'w'};
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawSetStringRpc), ElementsAre(setString));
  EXPECT_THAT(PayloadsSoFar(*second, TextDrawSetStringRpc), ElementsAre(setString));

  // The second player is taken off first, so the hide for all must pass him over. Each client
  // therefore ends up with exactly one hide.
  pool_->HideForPlayer(second->PlayerIndex(), id);
  pool_->HideForAll(id);
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawHideRpc), ElementsAre(IdPayload(0)));
  EXPECT_THAT(PayloadsSoFar(*second, TextDrawHideRpc), ElementsAre(IdPayload(0)));
  // The hide for all also clears the marks of ids that have no client.
  EXPECT_FALSE(pool_->IsShownFor(id, 999));
}

TEST_F(TextDrawPoolTest, HidesOnlyWhereShownAndForgetsTheShownFlagsWithTheTextDraw) {
  const TextDrawIndex id = pool_->Create(0, 0, "");
  // Nothing has been shown yet, so neither call may send a hide.
  pool_->HideForPlayer(player_, id);
  pool_->HideForAll(id);
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawHideRpc), IsEmpty());

  pool_->ShowForAll(id);
  // Destroying a shown text draw sends the hide by itself; the caller need not hide it before.
  EXPECT_TRUE(pool_->Destroy(id));
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawHideRpc), ElementsAre(IdPayload(0)));
  // The next text draw under that id is shown to nobody, though the old one was shown to all.
  ASSERT_EQ(pool_->Create(0, 0, "again"), id);
  EXPECT_FALSE(pool_->IsShownFor(id, player_));
  pool_->SetString(id, "unseen");
  pool_->HideForAll(id);
  // `PayloadsSoFar` took the hide and left the show for all in the list. That show is all that
  // remains, so the new text draw has sent nothing.
  EXPECT_THAT(ReceivedIds(First()), ElementsAre(TextDrawShowRpc));
}

TEST_F(TextDrawPoolTest, DoesNothingForAFreeOrOutOfRangeId) {
  // Ids 0 and 5 are in range but free, as the test creates nothing; the capacity is the first id
  // past the end, and the last is what a refused create returns.
  const TextDrawIndex bad[] = {0, 5, kTextDrawCapacity, kNoTextDraw};
  for (const TextDrawIndex id : bad) {
    pool_->ShowForPlayer(player_, id);
    pool_->ShowForAll(id);
    pool_->HideForPlayer(player_, id);
    pool_->SetString(id, "x");
    pool_->SetColor(id, 1);
    EXPECT_FALSE(pool_->IsShownFor(id, player_));
    EXPECT_EQ(pool_->Get(id), nullptr);
  }
  EXPECT_THAT(ReceivedIds(First()), IsEmpty());
}

TEST_F(TextDrawPoolTest, CutsTextsAt1024Characters) {
  const std::string text(1500, 't');
  const TextDrawIndex id = pool_->Create(1.0f, 2.0f, text);
  pool_->ShowForPlayer(player_, id);
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawShowRpc),
              ElementsAre(ShowPayload(0, kDefaultRecord, text.substr(0, 1024))));
  // One character over the limit, where the create above was far over it: both ways in must cut
  // the text.
  pool_->SetString(id, std::string(1025, 'u'));
  const std::vector<Bytes> setString = PayloadsSoFar(First(), TextDrawSetStringRpc);
  ASSERT_EQ(setString.size(), 1u);
  // Two bytes of id and two of length stand before the text. The length is that of the cut text,
  // 1024 or 0x0400, which goes out as 00 04.
  ASSERT_EQ(setString[0].size(), 4u + 1024u);
  EXPECT_EQ(Bytes(setString[0].begin(), setString[0].begin() + 4), (Bytes{0, 0, 0x00, 0x04}));
}

// Gives the first client a pool of his own, built by the test with his slot as the owner. The
// messages go to that owner, so the calls take no player.
class PlayerTextDrawPoolTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    pool_ = std::make_unique<PlayerTextDrawPool>(*game_, player_);
  }

  std::unique_ptr<PlayerTextDrawPool> pool_;
};

TEST_F(PlayerTextDrawPoolTest, SendsToItsOwnerUnderWireIdsFrom2048) {
  GameClient* other = Join("127.0.0.7");
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(pool_->Create(1.0f, 2.0f, "a"), 0);
  ASSERT_EQ(pool_->Create(1.0f, 2.0f, "b"), 1);
  pool_->Show(1);
  // Slots are counted from 0 in the pool but from 2048 on the wire, clear of the ids of the global
  // text draws: slot 1 is 2049, or 0x0801.
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawShowRpc),
              ElementsAre(ShowPayload(0x0801, kDefaultRecord, "b")));
  EXPECT_TRUE(pool_->IsShown(1));
  // The new text has to be set before the hide, since a hidden text draw sends no text change.
  pool_->SetString(1, "c");
  pool_->Hide(1);
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawSetStringRpc),
              ElementsAre(Bytes{0x01, 0x08, 0x01, 0x00, 'c'}));
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawHideRpc), ElementsAre(IdPayload(0x0801)));
  EXPECT_THAT(ReceivedIds(*other), IsEmpty());
}

TEST_F(PlayerTextDrawPoolTest, AHiddenTextDrawChangesInSilenceAndTheNextShowCarriesIt) {
  const uint16_t slot = pool_->Create(1.0f, 2.0f, "first");
  // A text draw starts hidden, so this hide sends nothing either.
  pool_->Hide(slot);
  pool_->SetString(slot, "second");
  pool_->SetColor(slot, 0x11223344);
  pool_->SetAlignment(slot, 3);
  EXPECT_THAT(ReceivedIds(First()), IsEmpty());

  pool_->Show(slot);
  Bytes record = kDefaultRecord;
  // Alignment 3 is bit 0x04, beside the proportional flag.
  record[0] = 0x10 | 0x04;
  record[9] = 0x11, record[10] = 0x22, record[11] = 0x33, record[12] = 0x44;
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawShowRpc),
              ElementsAre(ShowPayload(0x0800, record, "second")));
}

TEST_F(PlayerTextDrawPoolTest, DestroyHidesAShownTextDrawAndFreesItsSlot) {
  const uint16_t shown = pool_->Create(0, 0, "");
  const uint16_t hidden = pool_->Create(0, 0, "");
  pool_->Show(shown);
  EXPECT_TRUE(pool_->Destroy(shown));
  EXPECT_TRUE(pool_->Destroy(hidden));
  EXPECT_FALSE(pool_->Destroy(hidden));
  EXPECT_FALSE(pool_->IsUsed(shown));
  // Two text draws were destroyed but one hide went out, because the second was never shown.
  EXPECT_THAT(ReceivedIds(First()), ElementsAre(TextDrawShowRpc, TextDrawHideRpc));
  // Both slots are free again, and the lower one is handed out first.
  EXPECT_EQ(pool_->Create(0, 0, ""), shown);
}

TEST_F(PlayerTextDrawPoolTest, Refuses257thAndDropsAllWithoutAMessage) {
  for (int slot = 0; slot < kPlayerTextDrawCapacity; ++slot) {
    ASSERT_EQ(pool_->Create(0, 0, ""), slot);
  }
  EXPECT_EQ(pool_->Create(0, 0, ""), kNoTextDraw);
  // Shows the last valid slot, so that the pool below is dropped while a text draw is still on the
  // screen.
  pool_->Show(255);
  for (const int bad : {-1, 256, 0xFFFF}) {
    pool_->Show(bad);
    pool_->Hide(bad);
    pool_->SetString(bad, "x");
    EXPECT_FALSE(pool_->Destroy(bad));
  }
  // Dropping the pool sends no hide for slot 255, so the show stays the one message that the
  // client received.
  pool_.reset();
  EXPECT_THAT(ReceivedIds(First()), ElementsAre(TextDrawShowRpc));
}

}  // namespace
