// Animations and special actions: who receives them, and what the natives read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/natives/player_natives_fixture.h"

namespace {

TEST_F(PlayerNativesTest, ApplyAnimationSendsTheTextsTheFlagsAsBitsAndTheTime) {
  EXPECT_EQ(Call("ApplyAnimation", id_, "PED", "WALK", 4.0f, 1, 0, 7, -1, -1, 0).value, 1);
  const uint8_t self = static_cast<uint8_t>(id_);
  // The id takes two bytes and each text follows its one-byte length. The flags 1, 0, 7, -1 shrink
  // to the bits 1011, and the 32 ones of the time follow at once, so the first byte is 1011 1111,
  // or 0xBF, and the last holds four ones and padding.
  EXPECT_THAT(Payloads(ApplyAnimationRpc),
              ElementsAre(Bytes{self, 0,    3,    'P',  'E', 'D', 4, 'W', 'A', 'L', 'K',  // Texts.
                                0,    0,    0x80, 0x40,                                   // Delta.
                                0xBF, 0xFF, 0xFF, 0xFF, 0xF0}));  // Bits 1011, time -1.

  // An empty library goes with length 0; a long name is cut to the 255 characters that its
  // length byte can count.
  const std::string longName(300, 'n');
  EXPECT_EQ(Call("ApplyAnimation", id_, "", longName, 0.0f, 0, 0, 0, 0, 0, 0).value, 1);
  const std::vector<Bytes> sent = Payloads(ApplyAnimationRpc);
  ASSERT_EQ(sent.size(), 1u);
  // The id, two length bytes, the cut name and the delta, then 4 flag bits and 32 time bits,
  // rounded up to 5 bytes.
  ASSERT_EQ(sent[0].size(), 2u + 1 + 1 + 255 + 4 + 5);
  EXPECT_EQ(sent[0][2], 0);
  EXPECT_EQ(sent[0][3], 255);
  EXPECT_EQ(sent[0][4 + 254], 'n');
  EXPECT_EQ(sent[0][4 + 255], 0);  // The delta follows.

  // A player who is not there still gives 1, though nothing is sent.
  EXPECT_EQ(Call("ApplyAnimation", kOffline, "PED", "WALK", 4.0f, 0, 0, 0, 0, 0, 0).value, 1);
  EXPECT_EQ(Call("ClearAnimations", kOffline, 0).value, 1);
  EXPECT_THAT(Payloads(ApplyAnimationRpc), IsEmpty());
}

TEST_F(PlayerNativesTest, TheRecipientModeChoosesThePlayerAndThoseWhoSeeHim) {
  GameClient& watcher = Join("127.0.0.32");
  GameClient& stranger = Join("127.0.0.33");
  // Empties every list first, so that only the entry added next decides who sees the player.
  for (GameClient* each : {client_, &watcher, &stranger}) PlayerOf(*each).streamedPlayers.Clear();
  PlayerOf(watcher).AddStreamedPlayer(id_);
  const Bytes clear = {static_cast<uint8_t>(id_), 0};

  struct Case {
    cell mode;
    bool npc;
    size_t toPlayer, toWatcher;
  };
  // Mode 0 reaches the player alone, 1 adds those who see him, and 2 and -1 reach only them. For
  // an NPC even mode 0 includes the watchers.
  for (const Case& row : {Case{0, false, 1, 0}, Case{1, false, 1, 1}, Case{2, false, 0, 1},
                          Case{-1, false, 0, 1}, Case{0, true, 1, 1}}) {
    game_->playerPool->npc[id_] = row.npc;
    EXPECT_EQ(Call("ApplyAnimation", id_, "A", "B", 1.0f, 0, 0, 0, 0, 0, row.mode).value, 1);
    EXPECT_EQ(Call("ClearAnimations", id_, row.mode).value, 1);
    // Reading takes the messages out, so the counts belong to this row alone.
    EXPECT_EQ(Payloads(ApplyAnimationRpc).size(), row.toPlayer) << row.mode << row.npc;
    EXPECT_EQ(Payloads(watcher, ApplyAnimationRpc).size(), row.toWatcher) << row.mode << row.npc;
    EXPECT_THAT(Payloads(stranger, ApplyAnimationRpc), IsEmpty());
    // Clearing reaches the player in every mode.
    EXPECT_THAT(Payloads(ClearAnimationsRpc), ElementsAre(clear)) << row.mode << row.npc;
    EXPECT_EQ(Payloads(watcher, ClearAnimationsRpc).size(), row.toWatcher) << row.mode << row.npc;
  }
  game_->playerPool->npc[id_] = false;
}

TEST_F(PlayerNativesTest, ReadsTheAnimationAndSpecialActionOfTheLastOnFootReport) {
  Player& player = Self();
  // Only the low 16 bits are read, as a signed number: 0xFFFE gives -2.
  player.onFootReport.animation = 0x1234FFFE;
  player.onFootReport.specialAction = 68;
  player.SetState(PlayerState::OnFoot);
  EXPECT_EQ(Call("GetPlayerAnimationIndex", id_).value, -2);
  EXPECT_EQ(Call("GetPlayerSpecialAction", id_).value, 68);
  // The one set bit lies above the low 16, so the index is 0.
  player.onFootReport.animation = 0x10000;
  EXPECT_EQ(Call("GetPlayerAnimationIndex", id_).value, 0);
  // The on-foot report still holds action 68, but outside the on-foot state it must not be used,
  // so the action reads 0.
  player.SetState(PlayerState::Driver);
  EXPECT_EQ(Call("GetPlayerAnimationIndex", id_).value, 0);
  EXPECT_EQ(Call("GetPlayerSpecialAction", id_).value, 0);
  EXPECT_EQ(Call("GetPlayerSpecialAction", kOffline).value, 0);

  // The action goes out as a single byte, so 0x100 + 11 arrives as 11.
  EXPECT_EQ(Call("SetPlayerSpecialAction", id_, 0x100 + 11).value, 1);
  EXPECT_EQ(Call("SetPlayerSpecialAction", kOffline, 11).value, 0);
  EXPECT_THAT(Payloads(SetPlayerSpecialActionRpc), ElementsAre(Bytes{11}));
}

TEST(AnimationNatives, NameAnIndexByItsLibraryAndName) {
  // The results are arguments 1 and 3, each followed by its size. "AIRPORT" and its terminator
  // fill the 8 cells exactly.
  const NativeOutcome first =
      CallNative(RegisterGameNatives, "GetAnimationName", 1, OutBuffer(8), 8, OutBuffer(32), 32);
  EXPECT_EQ(first.value, 1);
  EXPECT_EQ(first.Text(1), "AIRPORT");
  EXPECT_EQ(first.Text(3), "THRW_BARL_THRW");
  // The size includes the terminator, so 3 cells leave two characters and 4 leave three.
  const NativeOutcome cut =
      CallNative(RegisterGameNatives, "GetAnimationName", 1189, OutBuffer(3), 3, OutBuffer(4), 4);
  EXPECT_EQ(cut.Text(1), "PE");
  EXPECT_EQ(cut.Text(3), "IDL");

  // These indices have no name. The buffers start with "x" and "y" and must keep them.
  for (const cell index : {0, 4, 1813, -1}) {
    const NativeOutcome none = CallNative(RegisterGameNatives, "GetAnimationName", index,
                                          OutBuffer(8, "x"), 8, OutBuffer(8, "y"), 8);
    EXPECT_EQ(none.value, 0) << index;
    EXPECT_EQ(none.Text(1), "x") << index;
    EXPECT_EQ(none.Text(3), "y") << index;
  }
}

}  // namespace
