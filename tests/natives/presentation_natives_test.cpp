// Dialogs, audio streams, crime reports, shop names, skill levels and vehicle collisions, as one
// player's client receives them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "net/wire/string_compressor.h"
#include "server/world/player.h"
#include "server/world/vehicle_pool.h"
#include "tests/natives/game_natives_fixture.h"
#include "tests/natives/wire_bytes.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Calls natives that change what one player's client shows or plays, and compares the payloads
// that client receives. client_ is that player throughout; suspect_ is a second one, used as the
// subject of crime reports. Numbers are cut to the width of their field, while texts follow a rule
// that depends on the native: cut, sent whole or refused. 998 stands for an absent player, for
// whom a call gives 0.
class PresentationNativesTest : public GameNativesTest {
 protected:
  void SetUp() override {
    StartGame(nullptr);
    client_ = &Join("127.0.0.2");
    suspect_ = &Join("127.0.0.3");
    id_ = IdOf(*client_);
  }

  GameClient* client_ = nullptr;
  GameClient* suspect_ = nullptr;
  cell id_ = 0;
};

TEST_F(PresentationNativesTest, ShowADialogWithShortTextsCutAndTheInfoWhole) {
  const std::string caption(256, 'c');
  const std::string info(600, 'i');
  EXPECT_EQ(Call("ShowPlayerDialog", id_ + 0x10000, 0x10005, 0x102, caption, info, "OK", "").value,
            1);
  // The dialog id 0x10005 goes as the 16-bit 5 and the style 0x102 as the byte 2. The caption of
  // 256 characters loses its last, as its length byte counts to 255 at most.
  const Bytes head =
      WireBytes().U16(5).U8(2).U8(255).Text(caption.substr(0, 255)).U8(2).Text("OK").U8(0);
  net::BitStream expected(head);
  // The info follows the whole bytes of the head, compressed and uncut. The length passed is 601,
  // one more than the text has.
  StringCompressor::Reference()->EncodeToStream(info, static_cast<int>(info.size()) + 1, expected);
  const Bytes sent(expected.Bytes().begin(), expected.Bytes().end());
  EXPECT_THAT(Payloads(*client_, ShowPlayerDialogRpc), ElementsAre(sent));
  EXPECT_EQ(PlayerOf(*client_).dialogId, 5);

  EXPECT_EQ(Call("ShowPlayerDialog", 998, 1, 0, "a", "b", "c", "d").value, 0);
  EXPECT_EQ(PlayerOf(*client_).dialogId, 5);
}

TEST_F(PresentationNativesTest, PlayAndStopAnAudioStream) {
  // The last value is sent as a byte, so 0x101 arrives as 1. The address goes with its length, 10,
  // in front.
  EXPECT_EQ(
      Call("PlayAudioStreamForPlayer", id_, "http://a/b", 1.0f, 2.0f, 3.0f, 40.0f, 0x101).value, 1);
  EXPECT_EQ(Call("StopAudioStreamForPlayer", id_).value, 1);
  EXPECT_THAT(
      Payloads(*client_, PlayAudioStreamForPlayerRpc),
      ElementsAre(
          WireBytes().U8(10).Text("http://a/b").F32(1.0f).F32(2.0f).F32(3.0f).F32(40.0f).U8(1)));
  EXPECT_THAT(Payloads(*client_, StopAudioStreamForPlayerRpc), ElementsAre(Bytes{}));

  // An address that its length byte cannot count would reach the client cut.
  EXPECT_EQ(
      Call("PlayAudioStreamForPlayer", id_, std::string(256, 'u'), 0.0f, 0.0f, 0.0f, 1.0f, 0).value,
      0);
  EXPECT_EQ(Call("StopAudioStreamForPlayer", 998).value, 0);
  EXPECT_THAT(Payloads(*client_, PlayAudioStreamForPlayerRpc), IsEmpty());
}

TEST_F(PresentationNativesTest, ReportACrimeWithTheSuspectsVehicleOrPosition) {
  Player& suspect = PlayerOf(*suspect_);
  const cell suspectId = IdOf(*suspect_);

  suspect.SetState(PlayerState::OnFoot);
  suspect.SetPosition({4.0f, 5.0f, 6.0f});
  // On foot the three numbers for vehicle, model and colour are 0, and the suspect's own position
  // is sent.
  EXPECT_EQ(Call("PlayCrimeReportForPlayer", id_, suspectId, 16).value, 1);
  EXPECT_THAT(
      Payloads(*client_, PlayCrimeReportForPlayerRpc),
      ElementsAre(
          WireBytes().U16(suspectId).U32(0).U32(0).U32(0).U32(16).F32(4.0f).F32(5.0f).F32(6.0f)));

  // A passenger is reported with the vehicle's position, model and spawn colour.
  const VehicleIndex vehicle = game_->vehiclePool->Create(411, {1, 2, 3}, 90, 7, 8, 60000);
  ASSERT_NE(vehicle, kNoVehicle);
  suspect.SetState(PlayerState::Passenger);
  suspect.vehicle = vehicle;
  EXPECT_EQ(Call("PlayCrimeReportForPlayer", id_, suspectId, 4).value, 1);
  // A colour set later replaces the spawn colour, so the second report carries 3 where the first
  // carries 7.
  game_->vehiclePool->Get(vehicle)->mods.colour1 = 3;
  suspect.SetState(PlayerState::Driver);
  EXPECT_EQ(Call("PlayCrimeReportForPlayer", id_, suspectId, 4).value, 1);
  EXPECT_THAT(
      Payloads(*client_, PlayCrimeReportForPlayerRpc),
      ElementsAre(
          WireBytes().U16(suspectId).U32(1).U32(411).U32(7).U32(4).F32(1.0f).F32(2.0f).F32(3.0f),
          WireBytes().U16(suspectId).U32(1).U32(411).U32(3).U32(4).F32(1.0f).F32(2.0f).F32(3.0f)));

  // Any other state, or a vehicle that is gone, is refused.
  suspect.vehicle = vehicle + 1;
  EXPECT_EQ(Call("PlayCrimeReportForPlayer", id_, suspectId, 4).value, 0);
  suspect.SetState(PlayerState::Wasted);
  EXPECT_EQ(Call("PlayCrimeReportForPlayer", id_, suspectId, 4).value, 0);
  EXPECT_EQ(Call("PlayCrimeReportForPlayer", id_, 998, 4).value, 0);
  EXPECT_THAT(Payloads(*client_, PlayCrimeReportForPlayerRpc), IsEmpty());
}

TEST_F(PresentationNativesTest, SetTheShopNameInAFieldOf32Bytes) {
  EXPECT_EQ(Call("SetPlayerShopName", id_, "abc").value, 1);
  EXPECT_EQ(Call("SetPlayerShopName", id_, std::string(31, 's')).value, 1);
  EXPECT_EQ(Call("SetPlayerShopName", id_, std::string(32, 's')).value, 0);
  Bytes abc = WireBytes().Text("abc");
  // resize fills up with zeros. The field keeps at least one of them to end the text, so 31
  // characters fit and 32 are refused rather than cut.
  abc.resize(32);
  Bytes longest = WireBytes().Text(std::string(31, 's'));
  longest.resize(32);
  EXPECT_THAT(Payloads(*client_, SetPlayerShopNameRpc), ElementsAre(abc, longest));
}

TEST_F(PresentationNativesTest, SetSkillLevelsOfTheElevenSkillsOnlyAndGiveOneForAnySkill) {
  // The level is cut to 16 bits, 70000 - 65536 = 4464, and the value kept equals the one sent.
  EXPECT_EQ(Call("SetPlayerSkillLevel", id_, 10, 70000).value, 1);
  EXPECT_THAT(Payloads(*client_, SetPlayerSkillLevelRpc),
              ElementsAre(WireBytes().U16(id_).U32(10).U16(4464)));
  EXPECT_EQ(PlayerOf(*client_).skillLevels[10], 4464);

  const auto levels = PlayerOf(*client_).skillLevels;
  // Skills run from 0 to 10. 0x10000 is tested whole: cut to 16 bits it would be the valid skill 0
  // and change a level.
  for (const cell skill : {cell{11}, cell{-1}, cell{0x10000}}) {
    EXPECT_EQ(Call("SetPlayerSkillLevel", id_, skill, 5).value, 1) << skill;
  }
  EXPECT_EQ(Call("SetPlayerSkillLevel", 998, 0, 5).value, 0);
  EXPECT_THAT(Payloads(*client_, SetPlayerSkillLevelRpc), IsEmpty());
  EXPECT_EQ(PlayerOf(*client_).skillLevels, levels);
}

TEST_F(PresentationNativesTest, SwitchRemoteVehicleCollisionsWithOneBit) {
  EXPECT_EQ(Call("DisableRemoteVehicleCollisions", id_, 5).value, 1);
  EXPECT_EQ(Call("DisableRemoteVehicleCollisions", id_, 0).value, 1);
  EXPECT_EQ(Call("DisableRemoteVehicleCollisions", 998, 1).value, 0);
  Sync(*client_);
  const std::vector<ReceivedRpc> sent = Received(*client_, DisableRemoteVehicleCollisionsRpc);
  ASSERT_EQ(sent.size(), 2u);
  // A single bit is sent, 1 for a nonzero value such as 5. Bits fill a byte from the top, so it
  // reads as 0x80.
  EXPECT_EQ(sent[0].bitCount, 1);
  EXPECT_EQ(sent[0].payload, Bytes{0x80});
  EXPECT_EQ(sent[1].payload, Bytes{0x00});
}

}  // namespace
