// 3D text labels and chat bubbles as scripts drive them: global labels streamed in at once to the
// spawned players near them, each player's own labels sent to him alone above id 1023, and bubbles
// sent to those who see the speaker.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/world/player.h"
#include "server/world/player_label_pool.h"
#include "server/world/text_label_pool.h"
#include "server/world/vehicle_pool.h"
#include "tests/natives/game_natives_fixture.h"
#include "tests/natives/wire_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What `Create3DTextLabelRpc` holds before its coded text.
constexpr size_t kLabelHead = 27;

// The fixed fields take 2 + 4 + 4 * 4 + 1 + 2 + 2 = 27 bytes. The `min` keeps a shorter payload
// from being read past its end, so it fails the comparison by its length.
Bytes Head(const Bytes& payload) {
  return Bytes(payload.begin(), payload.begin() + std::min(payload.size(), kLabelHead));
}

class LabelNativesTest : public GameNativesTest {
 protected:
  void SetUp() override {
    GameNativesTest::SetUp();
    near_ = &Join("127.0.0.101");
    far_ = &Join("127.0.0.102");
    Spawn(*near_, {1, 1, 0});
    Spawn(*far_, {500, 0, 0});
  }
  // Writes the state and position straight into the server's player, without a report from the
  // client.
  void Spawn(GameClient& client, Vector3 position) {
    PlayerOf(client).SetState(PlayerState::OnFoot);
    PlayerOf(client).SetPosition(position);
  }
  // The last argument, 0x101, arrives on the wire as the byte 1: its low byte counts, not whether
  // it is nonzero.
  cell Create(const char* text = "Shop") {
    return Call("Create3DTextLabel", text, 0x11223344, 0.0f, 0.0f, 0.0f, 50.0f, 0, 0x101).value;
  }

  GameClient* near_ = nullptr;
  GameClient* far_ = nullptr;
};

TEST_F(LabelNativesTest, ALabelGoesAtOnceToTheSpawnedPlayersNearIt) {
  GameClient& spectator = Join("127.0.0.103");
  PlayerOf(spectator).SetState(PlayerState::Spectating);
  EXPECT_EQ(Create(), 0);
  const std::vector<Bytes> got = Payloads(*near_, Create3DTextLabelRpc);
  ASSERT_EQ(got.size(), 1u);
  // The label's id is 0, since ids start there. Both attachments are 0xFFFF, the 16-bit form of
  // -1, which means attached to nothing.
  EXPECT_EQ(Head(got[0]), static_cast<Bytes>(WireBytes()
                                                 .U16(0)
                                                 .U32(0x11223344)
                                                 .F32(0)
                                                 .F32(0)
                                                 .F32(0)
                                                 .F32(50)
                                                 .U8(1)
                                                 .U16(0xFFFF)
                                                 .U16(0xFFFF)));
  EXPECT_GT(got[0].size(), kLabelHead);
  EXPECT_TRUE(Payloads(*far_, Create3DTextLabelRpc).empty());
  EXPECT_TRUE(Payloads(spectator, Create3DTextLabelRpc).empty());
  // The server's own record of which labels this player has must agree with what was sent to him.
  EXPECT_TRUE(PlayerOf(*near_).streamedLabels.Has(0));
}

TEST_F(LabelNativesTest, UpdateAndAttachResendAndDeleteRemovesFromThoseWhoHaveIt) {
  const cell label = Create();
  // Reads away the packet of the creation, so that the later looks hold just what the natives
  // under test cause.
  Payloads(*near_, Create3DTextLabelRpc);
  const Bytes removal = WireBytes().U16(0);

  // A changed text reaches the client as a delete followed by a whole new label, so one update
  // gives one payload of both RPCs.
  EXPECT_EQ(Call("Update3DTextLabelText", label, 0x55667788, "Bank").value, 1);
  EXPECT_EQ(Payloads(*near_, Delete3DTextLabelRpc), std::vector<Bytes>{removal});
  std::vector<Bytes> got = Payloads(*near_, Create3DTextLabelRpc);
  ASSERT_EQ(got.size(), 1u);
  // The colour follows the 2-byte id, lowest byte first: 0x55667788 becomes 88 77 66 55.
  EXPECT_EQ(Bytes(got[0].begin() + 2, got[0].begin() + 6), (Bytes{0x88, 0x77, 0x66, 0x55}));
  EXPECT_EQ(game_->textLabelPool->Get(label)->Text(), "Bank");

  // A player who is not there leaves the label as it was.
  EXPECT_EQ(Call("Attach3DTextLabelToPlayer", label, IdOf(*far_) + 1, 1.0f, 2.0f, 3.0f).value, 0);
  // No vehicle has been created yet, so index 1 is refused. Neither refusal may cause a resend,
  // which the next line checks.
  EXPECT_EQ(Call("Attach3DTextLabelToVehicle", label, 1, 1.0f, 2.0f, 3.0f).value, 0);
  EXPECT_TRUE(Payloads(*near_, Delete3DTextLabelRpc).empty());
  // Bound by reference, so the attachments made below show through it. Its last use has to stay
  // ahead of the delete.
  const TextLabelEntry& entry = game_->textLabelPool->Get(label)->Entry();
  EXPECT_EQ(int{entry.attachedPlayer}, -1);

  const VehicleIndex vehicle = game_->vehiclePool->Create(411, {1, 2, 3}, 90, 1, 2, 60000);
  ASSERT_NE(vehicle, kNoVehicle);
  EXPECT_EQ(Call("Attach3DTextLabelToPlayer", label, IdOf(*far_), 1.0f, 2.0f, 3.0f).value, 1);
  EXPECT_EQ(Call("Attach3DTextLabelToVehicle", label, vehicle, 0.0f, 0.0f, 2.0f).value, 1);
  // Attaching to one leaves the other.
  EXPECT_EQ(int{entry.attachedPlayer}, IdOf(*far_));
  EXPECT_EQ(int{entry.attachedVehicle}, vehicle);
  // Two attachments make two deletes and two creates. `near_` gets the label back both times,
  // although it now hangs on a player 500 away.
  EXPECT_EQ(Payloads(*near_, Delete3DTextLabelRpc).size(), 2u);
  got = Payloads(*near_, Create3DTextLabelRpc);
  ASSERT_EQ(got.size(), 2u);
  // The second payload carries both attachments but the offset of the last call, (0, 0, 2), in
  // place of the first call's (1, 2, 3). The updated colour and the draw distance are kept.
  EXPECT_EQ(Head(got[1]), static_cast<Bytes>(WireBytes()
                                                 .U16(0)
                                                 .U32(0x55667788)
                                                 .F32(0)
                                                 .F32(0)
                                                 .F32(2)
                                                 .F32(50)
                                                 .U8(1)
                                                 .U16(IdOf(*far_))
                                                 .U16(vehicle)));

  EXPECT_EQ(Call("Delete3DTextLabel", label).value, 1);
  EXPECT_EQ(Payloads(*near_, Delete3DTextLabelRpc), std::vector<Bytes>{removal});
  // `far_` never had the label, not even while it was attached to him, so there is nothing to
  // remove from his client.
  EXPECT_TRUE(Payloads(*far_, Delete3DTextLabelRpc).empty());
  EXPECT_EQ(Call("Delete3DTextLabel", label).value, 0);
  EXPECT_EQ(Call("Attach3DTextLabelToPlayer", label, IdOf(*far_), 1.0f, 2.0f, 3.0f).value, 0);
  // The deleted label's id is free again and is the next one given out.
  EXPECT_EQ(Create(), label);
}

TEST_F(LabelNativesTest, AFullOrMissingPoolMakesNoLabel) {
  // Fills the pool directly, and the ids must come out in order from 0 without a gap. The
  // assertion ends the test at the first one that does not.
  for (int id = 0; id < kTextLabelCapacity; ++id) {
    ASSERT_EQ(game_->textLabelPool->Create("", 0, {}, 0, 0, 0), id);
  }
  // Failure is 65535, since 0 is the id of a real label.
  EXPECT_EQ(Create(), 65535);
  EXPECT_EQ(Call("Update3DTextLabelText", kTextLabelCapacity, 0, "").value, 0);
  // Ending the gamemode takes the pool away. The natives must then answer with their failure
  // values and not reach into it.
  game_->EndGameMode();
  EXPECT_EQ(Create(), 65535);
  EXPECT_EQ(Call("Delete3DTextLabel", 0).value, 0);
}

TEST_F(LabelNativesTest, APlayersOwnLabelsGoToHimAloneAbove1023) {
  const cell owner = IdOf(*far_);
  // 0x10000 + 7 is cut to its low 16 bits and goes out as player 7, and the vehicle -1 goes out as
  // 0xFFFF. The owner stands some 499 from the label, far beyond its draw distance of 20, and
  // still gets it.
  const cell slot = Call("CreatePlayer3DTextLabel", owner, "Mine", 0x11223344, 1.0f, 2.0f, 3.0f,
                         20.0f, 0x10000 + 7, -1, 0)
                        .value;
  EXPECT_EQ(slot, 0);
  const std::vector<Bytes> got = Payloads(*far_, Create3DTextLabelRpc);
  ASSERT_EQ(got.size(), 1u);
  // On the wire the id is 1024 plus the slot, so slot 0 goes as 1024 and cannot collide with a
  // global label.
  EXPECT_EQ(Head(got[0]), static_cast<Bytes>(WireBytes()
                                                 .U16(1024)
                                                 .U32(0x11223344)
                                                 .F32(1)
                                                 .F32(2)
                                                 .F32(3)
                                                 .F32(20)
                                                 .U8(0)
                                                 .U16(7)
                                                 .U16(0xFFFF)));
  // `near_` stands about 3.2 from this label, well within 20, so it is ownership and not distance
  // that keeps it from him.
  EXPECT_TRUE(Payloads(*near_, Create3DTextLabelRpc).empty());

  EXPECT_EQ(Call("UpdatePlayer3DTextLabelText", owner, slot, 0, "Ours").value, 1);
  // 1024 is 0x0400, which is 00 04 with the low byte first.
  EXPECT_EQ(Payloads(*far_, Delete3DTextLabelRpc), (std::vector<Bytes>{{0x00, 0x04}}));
  EXPECT_EQ(Payloads(*far_, Create3DTextLabelRpc).size(), 1u);
  EXPECT_EQ(PlayerOf(*far_).Labels().Get(slot)->Text(), "Ours");

  EXPECT_EQ(Call("DeletePlayer3DTextLabel", owner, slot).value, 1);
  EXPECT_EQ(Payloads(*far_, Delete3DTextLabelRpc), (std::vector<Bytes>{{0x00, 0x04}}));
  EXPECT_EQ(Call("DeletePlayer3DTextLabel", owner, slot).value, 0);

  // A script that passes no attachments makes a label that stands on its own.
  EXPECT_EQ(Call("CreatePlayer3DTextLabel", owner, "Free", 0, 1.0f, 2.0f, 3.0f, 20.0f).value, 0);
  const std::vector<Bytes> free = Payloads(*far_, Create3DTextLabelRpc);
  ASSERT_EQ(free.size(), 1u);
  // Bytes 23 to 26 are the two attachments, after 2 + 4 + 16 + 1 bytes of other fields. All 0xFF
  // means neither is set.
  EXPECT_EQ(Bytes(free[0].begin() + 23, free[0].begin() + 27), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Call("DeletePlayer3DTextLabel", owner, 0).value, 1);
  // Scripts pass the slot, not the wire id, so 1024 is out of range here.
  EXPECT_EQ(Call("UpdatePlayer3DTextLabelText", owner, 1024, 0, "").value, 0);
  EXPECT_EQ(
      Call("CreatePlayer3DTextLabel", owner + 1, "", 0, 0.0f, 0.0f, 0.0f, 1.0f, 0, 0, 0).value,
      65535);
}

TEST_F(LabelNativesTest, ABubbleGoesToThoseWhoSeeTheSpeakerUpTo144Characters) {
  const cell speaker = IdOf(*near_);
  // Gives 1 although nobody sees the speaker. The single payload expected further down shows that
  // this bubble was not sent later either.
  EXPECT_EQ(Call("SetPlayerChatBubble", speaker, "Nobody sees me", 1, 10.0f, 1000).value, 1);
  Sync(*near_);
  // Marks the speaker as visible to `far_` by hand. The 500 between them would otherwise matter,
  // but the bubble goes by this record.
  PlayerOf(*far_).AddStreamedPlayer(speaker);

  const std::string longest(144, 'b');
  EXPECT_EQ(Call("SetPlayerChatBubble", speaker, longest, 0x11223344, 10.0f, 5000).value, 1);
  EXPECT_EQ(Payloads(*far_, SetPlayerChatBubbleRpc),
            std::vector<Bytes>{
                WireBytes().U16(speaker).U32(0x11223344).F32(10).U32(5000).U8(144).Text(longest)});
  EXPECT_TRUE(Payloads(*near_, SetPlayerChatBubbleRpc).empty());

  // One character too many is refused, not cut. The 300 below would be 44 in a single byte, so it
  // shows that the limit is tested on the full length and not on the byte that is sent.
  EXPECT_EQ(Call("SetPlayerChatBubble", speaker, std::string(145, 'b'), 1, 10.0f, 1).value, 0);
  EXPECT_EQ(Call("SetPlayerChatBubble", speaker, std::string(300, 'b'), 1, 10.0f, 1).value, 0);
  // A speaker who is connected but spectating, or in no state at all, is refused just like one who
  // is absent.
  PlayerOf(*near_).SetState(PlayerState::Spectating);
  EXPECT_EQ(Call("SetPlayerChatBubble", speaker, "Hi", 1, 10.0f, 1).value, 0);
  PlayerOf(*near_).SetState(PlayerState::None);
  EXPECT_EQ(Call("SetPlayerChatBubble", speaker, "Hi", 1, 10.0f, 1).value, 0);
  EXPECT_EQ(Call("SetPlayerChatBubble", IdOf(*far_) + 1, "Hi", 1, 10.0f, 1).value, 0);
  // `far_` still has the speaker streamed in, so the silence comes from the refusals alone.
  EXPECT_TRUE(Payloads(*far_, SetPlayerChatBubbleRpc).empty());
}

}  // namespace
