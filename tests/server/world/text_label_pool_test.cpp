// The global and the per-player 3D text labels, as the clients receive them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "net/wire/string_compressor.h"
#include "server/world/player.h"
#include "server/world/player_label_pool.h"
#include "server/world/player_pool.h"
#include "server/world/player_text_draw_pool.h"
#include "server/world/text_label_pool.h"
#include "server/world/vehicle_pool.h"
#include "tests/server/world/screen_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

// What a client reads of a label: the 27 fixed bytes, and the text behind them.
struct LabelOnWire {
  // Offsets used by the tests: id at 0, colour at 2, position at 6, draw distance at 18, line of
  // sight at 22, attached player at 23 and attached vehicle at 25, two bytes each for the last
  // two.
  Bytes head;
  std::string text;
};

// Splits a payload into its two parts. The text is compressed on the wire, so it is decoded here
// and compared as a string rather than as bytes. The head has to be read first, because the text
// starts where the reader then stands.
LabelOnWire ReadLabel(const Bytes& payload) {
  LabelOnWire label;
  net::BitStream reader(payload);
  label.head.resize(27);
  EXPECT_TRUE(reader.ReadBytes(label.head));
  EXPECT_TRUE(StringCompressor::Reference()->DecodeFromStream(label.text, 4096, reader));
  return label;
}

// Label 0 with colour 0x11223344 at (1, 2, 3), seen within 10, line of sight tested.
const Bytes kLabelHead = {
    0x00, 0x00,              // Id.
    0x44, 0x33, 0x22, 0x11,  // The colour, unchanged.
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,  // Position.
    0x00, 0x00, 0x20, 0x41,                                                  // Draw distance.
    0x01,                                                                    // Line of sight.
    0xFF, 0xFF, 0xFF, 0xFF,                                                  // Attached to nothing.
};

// A removal carries nothing but the id, here that of label 0.
const Bytes kLabelDelete = {0x00, 0x00};

// Copies, since a reference cannot bind to a packed field.
Vector3 PositionOf(const TextLabel* label) { return label->Entry().position; }
int AttachedPlayerOf(const TextLabel* label) { return label->Entry().attachedPlayer; }

// Two clients whose players stand on foot at the very spot where `MakeLabel` puts its labels, so
// both get a new label unless a test moves one of them out of reach or changes his world or state.
class TextLabelPoolTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    second_ = Join("127.0.0.7");
    ASSERT_NE(second_, nullptr);
    // Replaces the pool that the joins filled, so the players are new ones, added by the test in
    // the slots of the two clients. State and position have to be set by hand below.
    game_->playerPool = std::make_unique<PlayerPool>(*game_);
    for (GameClient* client : {first_, second_}) {
      ASSERT_TRUE(
          game_->playerPool->AddPlayer(client->PlayerIndex(), "p", nullptr, nullptr, false));
      Player& player = PlayerOf(*client);
      player.SetState(PlayerState::OnFoot);
      player.SetPosition({1.0f, 2.0f, 3.0f});
    }
    game_->textLabelPool = std::make_unique<TextLabelPool>(*game_);
    // Throws away what the set-up sent, so that the tests see their own messages alone.
    ReceivedIds(First());
    ReceivedIds(*second_);
  }

  void TearDown() override {
    // The labels go while the players are still there. A test may have dropped the players
    // already; resetting an empty pointer does nothing.
    game_->textLabelPool.reset();
    game_->playerPool.reset();
  }

  Player& PlayerOf(GameClient& client) { return *game_->playerPool->Get(client.PlayerIndex()); }
  TextLabelPool& Pool() { return *game_->textLabelPool; }

  // Makes the label that `kLabelHead` describes when its id is 0: in world 0, seen within 10, with
  // line of sight tested.
  TextLabelIndex MakeLabel(const std::string& text = "label") {
    return Pool().Create(text, 0x11223344, {1.0f, 2.0f, 3.0f}, 10.0f, 0, 1);
  }

  GameClient* second_ = nullptr;
};

TEST_F(TextLabelPoolTest, GoesAtOnceToTheSpawnedPlayersOfItsWorldWithinItsDistance) {
  ASSERT_EQ(MakeLabel("Hello there"), 0);
  const std::vector<Bytes> created = PayloadsSoFar(First(), Create3DTextLabelRpc);
  ASSERT_EQ(created.size(), 1u);
  const LabelOnWire label = ReadLabel(created[0]);
  EXPECT_EQ(label.head, kLabelHead);
  EXPECT_EQ(label.text, "Hello there");
  // The player keeps a mark for each label he has been sent, and a count of them. Both must agree
  // with what his client received.
  EXPECT_TRUE(PlayerOf(First()).streamedLabels.Has(0));
  EXPECT_EQ(PlayerOf(First()).streamedLabels.count, 1);
  ASSERT_TRUE(Pool().Destroy(0));
  // Drops the second player's messages for the first label, so that the loop below can expect
  // none.
  ReceivedIds(*second_);

  // Each change keeps the second player from getting the next label; the first gets every one.
  Player& second = PlayerOf(*second_);
  const std::function<void()> keepsHimOut[] = {
      [&] { second.SetState(PlayerState::None); },
      [&] { second.SetState(PlayerState::Spectating); },
      [&] { game_->playerPool->world[second_->PlayerIndex()] = 1; },
      [&] {
        // The label is at height 3, so he is 10.5 away, just beyond its draw distance of 10.
        // Measured without height the distance would be 0.
        second.SetPosition({1.0f, 2.0f, 13.5f});
      },  // Height counts.
  };
  for (const auto& change : keepsHimOut) {
    // Undoes the change of the round before, so that each condition is tested by itself.
    second.SetState(PlayerState::OnFoot);
    second.SetPosition({1.0f, 2.0f, 3.0f});
    game_->playerPool->world[second_->PlayerIndex()] = 0;
    change();
    const TextLabelIndex id = MakeLabel();
    EXPECT_THAT(PayloadsSoFar(*second_, Create3DTextLabelRpc), IsEmpty());
    EXPECT_FALSE(second.streamedLabels.Has(id));
    // The first player shows that the label did go out in this round, so the second's silence
    // comes from the change.
    EXPECT_EQ(PayloadsSoFar(First(), Create3DTextLabelRpc).size(), 1u);
    ASSERT_TRUE(Pool().Destroy(id));
  }
}

TEST_F(TextLabelPoolTest, DestroyTakesTheLabelOffThosePlayersWhoHaveIt) {
  // In another world the second player never gets the label, and so must not be sent its removal
  // either.
  game_->playerPool->world[second_->PlayerIndex()] = 3;
  const TextLabelIndex id = MakeLabel();
  EXPECT_TRUE(Pool().Destroy(id));
  EXPECT_FALSE(Pool().Destroy(id));
  EXPECT_FALSE(Pool().Destroy(kTextLabelCapacity));
  EXPECT_THAT(ReceivedIds(First()), ElementsAre(Create3DTextLabelRpc, Delete3DTextLabelRpc));
  EXPECT_THAT(ReceivedIds(*second_), IsEmpty());
  EXPECT_FALSE(PlayerOf(First()).streamedLabels.Has(id));
  EXPECT_EQ(PlayerOf(First()).streamedLabels.count, 0);
}

TEST_F(TextLabelPoolTest, AChangeReachesThosePlayersWhoHaveTheLabelAsARemovalAndTheNewLabel) {
  game_->playerPool->world[second_->PlayerIndex()] = 3;
  const TextLabelIndex id = MakeLabel();
  PayloadsSoFar(First(), Create3DTextLabelRpc);
  Pool().UpdateText(id, 0xAABBCCDD, "changed");
  EXPECT_THAT(ReceivedIds(*second_), IsEmpty());
  // The list is read directly from here on, because `PayloadsSoFar` picks out one kind of message
  // and would lose the order of the two. It must be empty before `Settle` brings in the update, or
  // the indexes below would be off.
  ASSERT_THAT(First().Rpcs(), IsEmpty());
  ASSERT_TRUE(Settle(First()));
  ASSERT_EQ(First().Rpcs().size(), 2u);
  EXPECT_EQ(First().Rpcs()[0].id, Delete3DTextLabelRpc);
  EXPECT_EQ(First().Rpcs()[0].payload, kLabelDelete);
  ASSERT_EQ(First().Rpcs()[1].id, Create3DTextLabelRpc);
  const LabelOnWire label = ReadLabel(First().Rpcs()[1].payload);
  // The colour goes low byte first, so 0xAABBCCDD arrives as DD CC BB AA, unlike the colours of
  // text draws.
  EXPECT_EQ(Bytes(label.head.begin() + 2, label.head.begin() + 6), (Bytes{0xDD, 0xCC, 0xBB, 0xAA}));
  EXPECT_EQ(label.text, "changed");
  EXPECT_EQ(PlayerOf(First()).streamedLabels.count, 1);
  // Looking at the list takes nothing out of it, so it is emptied before the next check.
  First().Rpcs().clear();

  // An id past the end and a free id are both ignored.
  Pool().UpdateText(kTextLabelCapacity, 0, "x");
  Pool().UpdateText(id + 1, 0, "x");
  EXPECT_THAT(ReceivedIds(First()), IsEmpty());
}

TEST_F(TextLabelPoolTest, AttachingToAPlayerStoresTheOffsetAndReSendsTheLabel) {
  const TextLabelIndex id = MakeLabel();
  PayloadsSoFar(First(), Create3DTextLabelRpc);
  PayloadsSoFar(*second_, Create3DTextLabelRpc);
  const PlayerIndex target = second_->PlayerIndex();
  EXPECT_TRUE(Pool().AttachToPlayer(id, target, {0.5f, 0.25f, 4.0f}));
  // The offset takes the place of the world position in the same field.
  EXPECT_EQ(PositionOf(Pool().Get(id)), (Vector3{0.5f, 0.25f, 4.0f}));

  const std::vector<Bytes> created = PayloadsSoFar(First(), Create3DTextLabelRpc);
  ASSERT_EQ(created.size(), 1u);
  const LabelOnWire label = ReadLabel(created[0]);
  // The offset 0.5, 0.25, 4 stands where the position was, followed by distance 10 and line of
  // sight. The player's slot follows low byte first, and the vehicle stays FF FF for none.
  const Bytes head =
      Concat({{0x00, 0x00, 0x44, 0x33, 0x22, 0x11},
              {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0x40},
              {0x00, 0x00, 0x20, 0x41, 0x01},
              {static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8)},
              {0xFF, 0xFF}});
  EXPECT_EQ(label.head, head);

  // Attaching to a vehicle leaves the player attachment set; nothing is there to attach to.
  EXPECT_FALSE(Pool().AttachToVehicle(id, 1, {}));
  EXPECT_FALSE(Pool().AttachToPlayer(id, kPlayerCapacity, {}));
  EXPECT_FALSE(Pool().AttachToPlayer(id, target + 1, {}));
  EXPECT_FALSE(Pool().AttachToPlayer(id + 1, target, {}));
  // The refused calls above must leave both the attachment and the offset untouched.
  EXPECT_EQ(AttachedPlayerOf(Pool().Get(id)), target);
  EXPECT_EQ(PositionOf(Pool().Get(id)), (Vector3{0.5f, 0.25f, 4.0f}));
}

TEST_F(TextLabelPoolTest, AttachingToAVehicleKeepsThePlayerAttachment) {
  const TextLabelIndex id = MakeLabel();
  ASSERT_TRUE(Pool().AttachToPlayer(id, player_, {}));
  const VehicleIndex vehicle = game_->vehiclePool->Create(400, {}, 0, 1, 1, -1);
  ASSERT_NE(vehicle, kNoVehicle);
  // Drops the creation of the label and its first attachment, so that the one label counted below
  // comes from the vehicle.
  ReceivedIds(First());

  EXPECT_TRUE(Pool().AttachToVehicle(id, vehicle, {0.5f, 0.25f, 4.0f}));
  EXPECT_FALSE(Pool().AttachToVehicle(id, vehicle + 1, {}));
  EXPECT_FALSE(Pool().AttachToVehicle(id, kVehicleCapacity, {}));
  EXPECT_FALSE(Pool().AttachToVehicle(id, -1, {}));
  const std::vector<Bytes> created = PayloadsSoFar(First(), Create3DTextLabelRpc);
  ASSERT_EQ(created.size(), 1u);
  const LabelOnWire label = ReadLabel(created[0]);
  EXPECT_EQ(Bytes(label.head.begin() + 6, label.head.begin() + 18),
            (Bytes{0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0x40}));
  // Both attachments travel together: the player set earlier and the vehicle set now.
  EXPECT_EQ(Bytes(label.head.begin() + 23, label.head.end()),
            (Bytes{static_cast<uint8_t>(player_), static_cast<uint8_t>(player_ >> 8),
                   static_cast<uint8_t>(vehicle), static_cast<uint8_t>(vehicle >> 8)}));
}

TEST_F(TextLabelPoolTest, RefusesThe1025thAndWorksWithoutPlayers) {
  // Labels can be made and destroyed with no player pool at all; there is then nobody to send them
  // to.
  game_->playerPool.reset();
  for (int id = 0; id < kTextLabelCapacity; ++id) ASSERT_EQ(MakeLabel(), id);
  EXPECT_EQ(MakeLabel(), kNoTextLabel);
  EXPECT_TRUE(Pool().Destroy(100));
  // Label 0 exists, but without a player pool there is no player to attach it to.
  EXPECT_FALSE(Pool().AttachToPlayer(0, 0, {}));
  EXPECT_EQ(MakeLabel(), 100);
  EXPECT_EQ(std::string(Pool().Get(100)->Entry().text), "label");
}

// Builds a pool owned by the first client; the second is there to show that nothing reaches anyone
// else.
class PlayerLabelPoolTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    other_ = Join("127.0.0.7");
    ASSERT_NE(other_, nullptr);
    pool_ = std::make_unique<PlayerLabelPool>(*game_, player_);
  }

  GameClient* other_ = nullptr;
  std::unique_ptr<PlayerLabelPool> pool_;
};

TEST_F(PlayerLabelPoolTest, GoesToItsOwnerAtOnceUnderWireIdsFrom1024) {
  ASSERT_EQ(pool_->Create("mine", 0x11223344, {1.0f, 2.0f, 3.0f}, 10.0f, 7, -1, 1), 0);
  // Sent at once although it lies a million units away with a draw distance of 10: this pool does
  // not test the distance itself.
  ASSERT_EQ(pool_->Create("far", 0x11223344, {1e6f, 0, 0}, 10.0f, -1, 300, 0), 1);
  const std::vector<Bytes> created = PayloadsSoFar(First(), Create3DTextLabelRpc);
  ASSERT_EQ(created.size(), 2u);
  LabelOnWire label = ReadLabel(created[0]);
  Bytes head = kLabelHead;
  // Slot 0 is 1024 on the wire, or 0x0400, which goes out as 00 04.
  head[0] = 0x00, head[1] = 0x04;
  head[23] = 7, head[24] = 0;
  EXPECT_EQ(label.head, head);
  EXPECT_EQ(label.text, "mine");
  label = ReadLabel(created[1]);
  EXPECT_EQ(Bytes(label.head.begin(), label.head.begin() + 2), (Bytes{0x01, 0x04}));
  // No player is FF FF, and vehicle 300 is 0x012C, sent as 2C 01.
  EXPECT_EQ(Bytes(label.head.begin() + 23, label.head.end()), (Bytes{0xFF, 0xFF, 0x2C, 0x01}));
  EXPECT_EQ(int{pool_->Get(1)->Entry().virtualWorld}, -1);
  EXPECT_THAT(ReceivedIds(*other_), IsEmpty());
}

TEST_F(PlayerLabelPoolTest, AChangeIsARemovalAndTheNewLabelAndADestroyARemoval) {
  const uint16_t slot = pool_->Create("old", 1, {}, 10.0f, -1, -1, 0);
  pool_->UpdateText(slot, 2, "new");
  EXPECT_TRUE(pool_->Destroy(slot));
  EXPECT_FALSE(pool_->Destroy(slot));
  pool_->UpdateText(slot, 3, "gone");
  // The update gives the middle two messages and the destroy the last. The second destroy and the
  // update of the freed slot add none.
  EXPECT_THAT(ReceivedIds(First()), ElementsAre(Create3DTextLabelRpc, Delete3DTextLabelRpc,
                                                Create3DTextLabelRpc, Delete3DTextLabelRpc));

  ASSERT_EQ(pool_->Create("again", 1, {}, 10.0f, -1, -1, 0), slot);
  pool_->UpdateText(slot, 0xAABBCCDD, "new");
  std::vector<Bytes> created = PayloadsSoFar(First(), Create3DTextLabelRpc);
  ASSERT_EQ(created.size(), 2u);
  const LabelOnWire label = ReadLabel(created[1]);
  EXPECT_EQ(label.text, "new");
  EXPECT_EQ(Bytes(label.head.begin() + 2, label.head.begin() + 6), (Bytes{0xDD, 0xCC, 0xBB, 0xAA}));
  // The removals of the first label were taken by `ReceivedIds` above, so this is the one from the
  // update.
  EXPECT_THAT(PayloadsSoFar(First(), Delete3DTextLabelRpc), ElementsAre(Bytes{0x00, 0x04}));
}

TEST_F(PlayerLabelPoolTest, RemovesEachLabelFromItsOwnerWhenThePoolGoes) {
  for (int slot = 0; slot < 3; ++slot) pool_->Create("x", 1, {}, 10.0f, -1, -1, 0);
  // Leaves a gap at slot 1: when the pool goes, it must send removals for slots 0 and 2 and none
  // for the empty one.
  ASSERT_TRUE(pool_->Destroy(1));
  ReceivedIds(First());
  pool_.reset();
  EXPECT_THAT(PayloadsSoFar(First(), Delete3DTextLabelRpc),
              ElementsAre(Bytes{0x00, 0x04}, Bytes{0x02, 0x04}));
}

TEST_F(PlayerLabelPoolTest, AGameModeChangeTakesEachOffHisClientAndLeavesHimNewEmptyPools) {
  // This test uses the player whom the game itself made on joining, with the pools that belong to
  // him, not `pool_`. The reference stays in use after the gamemode ends: the player remains and
  // his pools are replaced.
  Player& player = *game_->playerPool->Get(player_);
  EXPECT_EQ(player.Labels().Owner(), player_);
  EXPECT_EQ(player.TextDraws().Owner(), player_);
  for (int slot = 0; slot < 3; ++slot) player.Labels().Create("x", 1, {}, 10.0f, -1, -1, 0);
  player.TextDraws().Show(player.TextDraws().Create(0, 0, "shown"));
  ASSERT_TRUE(player.Labels().Destroy(0));
  ReceivedIds(First());

  game_->EndGameMode();
  EXPECT_THAT(PayloadsSoFar(First(), Delete3DTextLabelRpc),
              ElementsAre(Bytes{0x01, 0x04}, Bytes{0x02, 0x04}));
  // Unlike the labels, a text draw that is still shown goes with its pool without a message.
  EXPECT_THAT(PayloadsSoFar(First(), TextDrawHideRpc), IsEmpty());
  EXPECT_FALSE(player.Labels().IsUsed(1));
  EXPECT_FALSE(player.TextDraws().IsUsed(0));
  EXPECT_EQ(player.Labels().Owner(), player_);
  EXPECT_EQ(player.TextDraws().Owner(), player_);
}

TEST_F(PlayerLabelPoolTest, RefusesThe1025th) {
  // Made without an owner, so its 1024 labels are stored but sent to nobody, as the last check
  // confirms.
  PlayerLabelPool unowned(*game_);
  for (int slot = 0; slot < kPlayerTextLabelCapacity; ++slot) {
    ASSERT_EQ(unowned.Create("x", 1, {}, 10.0f, -1, -1, 0), slot);
  }
  EXPECT_EQ(unowned.Create("x", 1, {}, 10.0f, -1, -1, 0), kNoTextLabel);
  for (const int bad : {-1, kPlayerTextLabelCapacity}) {
    unowned.ShowToOwner(bad);
    unowned.HideFromOwner(bad);
    unowned.UpdateText(bad, 0, "x");
    EXPECT_FALSE(unowned.Destroy(bad));
  }
  EXPECT_THAT(ReceivedIds(First()), IsEmpty());
}

}  // namespace
