// Checkpoints, map icons, markers and name tags, as a player's client receives them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/natives/player_natives_fixture.h"

namespace {

TEST_F(PlayerNativesTest, CheckpointsAreKeptOnTheServerAndTestedOnlyOnTheNextReport) {
  // Puts the player exactly on the checkpoint's centre. The answer is still 0 after setting it,
  // because the native reads the stored `inside` flag and does not measure the distance.
  Self().SetPosition({1, 2, 3});
  EXPECT_EQ(Call("SetPlayerCheckpoint", id_, 1.0f, 2.0f, 3.0f, 4.0f).value, 1);
  EXPECT_TRUE(Self().checkpoint.on);
  EXPECT_EQ(Call("IsPlayerInCheckpoint", id_).value, 0);
  // The position and then the size, as little-endian floats: 1.0 is 0x3F800000 and so 00 00 80 3F.
  EXPECT_THAT(
      Payloads(SetPlayerCheckpointRpc),
      ElementsAre(Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40}));
  // Sets by hand what a position report would have set, since no report comes from the client
  // here.
  Self().checkpoint.inside = true;
  EXPECT_EQ(Call("IsPlayerInCheckpoint", id_).value, 1);
  EXPECT_EQ(Call("DisablePlayerCheckpoint", id_).value, 1);
  EXPECT_FALSE(Self().checkpoint.on);
  // Disabling also ends being inside, although the player has not moved.
  EXPECT_EQ(Call("IsPlayerInCheckpoint", id_).value, 0);
  EXPECT_THAT(Payloads(DisablePlayerCheckpointRpc), ElementsAre(Bytes{}));

  // The type is the low byte of 0x102, which is 2. It leads the payload, before the two positions
  // and the size.
  EXPECT_EQ(
      Call("SetPlayerRaceCheckpoint", id_, 0x102, 1.0f, 2.0f, 3.0f, 2.0f, 1.0f, 0.5f, 4.0f).value,
      1);
  EXPECT_TRUE(Self().raceCheckpoint.on);
  EXPECT_EQ(Self().raceCheckpoint.type, 2);
  EXPECT_EQ(Call("IsPlayerInRaceCheckpoint", id_).value, 0);
  EXPECT_THAT(
      Payloads(SetPlayerRaceCheckpointRpc),
      ElementsAre(Bytes{2, 0, 0,    0x80, 0x3F, 0, 0,    0,    0x40, 0, 0, 0x40, 0x40,  // Type, at.
                        0, 0, 0,    0x40, 0,    0, 0x80, 0x3F, 0,    0, 0, 0x3F,        // Next.
                        0, 0, 0x80, 0x40}));                                            // Size.
  Self().raceCheckpoint.inside = true;
  EXPECT_EQ(Call("IsPlayerInRaceCheckpoint", id_).value, 1);
  EXPECT_EQ(Call("DisablePlayerRaceCheckpoint", id_).value, 1);
  // The flag must be cleared as well. Left set, it could make the player count as inside the next
  // race checkpoint before he has reached it.
  EXPECT_FALSE(Self().raceCheckpoint.inside);
  EXPECT_THAT(Payloads(DisablePlayerRaceCheckpointRpc), ElementsAre(Bytes{}));

  for (const char* native :
       {"SetPlayerCheckpoint", "DisablePlayerCheckpoint", "IsPlayerInCheckpoint",
        "SetPlayerRaceCheckpoint", "DisablePlayerRaceCheckpoint", "IsPlayerInRaceCheckpoint"}) {
    // The same arguments go to all six natives, whatever they take, because the offline player in
    // front already decides the answer.
    EXPECT_EQ(Call(native, kOffline, 1, 1.0f, 1.0f, 1.0f).value, 0) << native;
  }
}

TEST_F(PlayerNativesTest, MapIconsTakeTheLowByteOfTheIdAndRefuseIdsFromAHundred) {
  // Three values are cut to a byte: the id 263 to 7, the type 0x134 to 0x34 and the last one,
  // 0x102, to 2. The colour keeps its 32 bits, lowest byte first.
  EXPECT_EQ(
      Call("SetPlayerMapIcon", id_, 256 + 7, 1.0f, 2.0f, 3.0f, 0x134, 0x11223344, 0x102).value, 1);
  EXPECT_THAT(Payloads(SetPlayerMapIconRpc),
              ElementsAre(Bytes{7, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0x34, 0x44,
                                0x33, 0x22, 0x11, 2}));
  // The limit applies to the low byte, so 263 passes above as 7 while 100 is refused.
  EXPECT_EQ(Call("SetPlayerMapIcon", id_, 100, 1.0f, 2.0f, 3.0f, 1, 1, 1).value, 0);
  EXPECT_EQ(Call("SetPlayerMapIcon", kOffline, 1, 1.0f, 2.0f, 3.0f, 1, 1, 1).value, 0);
  EXPECT_THAT(Payloads(SetPlayerMapIconRpc), IsEmpty());

  // 99 is the highest id. No icon was set under it, and removing it still gives 1 and sends the
  // packet.
  EXPECT_EQ(Call("RemovePlayerMapIcon", id_, 99).value, 1);
  EXPECT_EQ(Call("RemovePlayerMapIcon", id_, 100).value, 0);
  EXPECT_EQ(Call("RemovePlayerMapIcon", kOffline, 1).value, 0);
  EXPECT_THAT(Payloads(RemovePlayerMapIconRpc), ElementsAre(Bytes{99}));
}

TEST_F(PlayerNativesTest, MarkersAndNameTagsReachOnlyTheFirstPlayer) {
  GameClient& other = Join("127.0.0.32");
  const PlayerIndex otherId = IdOf(other);
  const uint32_t colour = PlayerOf(other).colour;
  // Reads away the colours this client got while joining, or the check below that it receives
  // nothing would fail.
  Payloads(other, SetPlayerColorRpc);

  EXPECT_EQ(Call("SetPlayerMarkerForPlayer", id_, otherId, 0xAABBCCDD).value, 1);
  // The id takes two bytes, and the colour follows with its lowest byte first.
  EXPECT_THAT(Payloads(SetPlayerColorRpc),
              ElementsAre(Bytes{static_cast<uint8_t>(otherId), 0, 0xDD, 0xCC, 0xBB, 0xAA}));
  EXPECT_THAT(Payloads(other, SetPlayerColorRpc), IsEmpty());
  // The new colour exists on one client's screen only; the server's colour for the player stays as
  // it was.
  EXPECT_EQ(PlayerOf(other).colour, colour);

  // Only the low byte of the flag counts: 0x100 is nonzero but goes out as 0.
  EXPECT_EQ(Call("ShowPlayerNameTagForPlayer", id_, otherId, 0x100).value, 1);
  EXPECT_THAT(Payloads(ShowPlayerNameTagForPlayerRpc),
              ElementsAre(Bytes{static_cast<uint8_t>(otherId), 0, 0}));

  for (const char* native : {"SetPlayerMarkerForPlayer", "ShowPlayerNameTagForPlayer"}) {
    // Both players must be connected, the one who sees as well as the one who is seen.
    EXPECT_EQ(Call(native, id_, kOffline, 1).value, 0) << native;
    EXPECT_EQ(Call(native, kOffline, otherId, 1).value, 0) << native;
  }
  EXPECT_THAT(Payloads(SetPlayerColorRpc), IsEmpty());
  EXPECT_THAT(Payloads(ShowPlayerNameTagForPlayerRpc), IsEmpty());
}

}  // namespace
