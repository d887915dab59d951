// Recording a player's reports, removing buildings, client checks and sounds, from scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "server/world/player.h"
#include "tests/natives/game_natives_fixture.h"
#include "tests/natives/wire_bytes.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the natives for recording, building removal, client checks and sounds against a running
// game with one joined player, and compares the results byte by byte. SetUp starts the game before
// Join, since the id the tests use comes from the joined client. Recordings are judged by the
// player's recordingType and by the file that FileBytes reads back, which comes out empty when the
// file cannot be opened. The other natives are judged by the payloads the client received.
std::vector<uint8_t> FileBytes(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

class PlayerClientNativesTest : public GameNativesTest {
 protected:
  void SetUp() override {
    StartGame(nullptr);
    client_ = &Join("127.0.0.2");
    id_ = IdOf(*client_);
  }

  GameClient* client_ = nullptr;
  cell id_ = 0;
};

TEST_F(PlayerClientNativesTest, RecordIntoAFileOfTheScriptFilesFolderOnly) {
  // Without the folder no file opens, and scripts still get 1.
  EXPECT_EQ(Call("StartRecordingPlayerData", id_, 2, "run").value, 1);
  EXPECT_EQ(PlayerOf(*client_).recordingType, RecordingType::None);

  std::filesystem::create_directory("scriptfiles");
  // The dots and slashes go, so the name cannot leave the folder.
  EXPECT_EQ(Call("StartRecordingPlayerData", id_, 2, "../x").value, 1);
  EXPECT_EQ(PlayerOf(*client_).recordingType, RecordingType::OnFoot);
  // The file is read only after the stop. It then holds just eight bytes, and the last four are
  // the type passed to the start, 2 here and 1 for the next recording.
  EXPECT_EQ(Call("StopRecordingPlayerData", id_).value, 1);
  EXPECT_EQ(PlayerOf(*client_).recordingType, RecordingType::None);
  EXPECT_EQ(FileBytes("scriptfiles/x.rec"), Bytes(WireBytes().U32(1000).U32(2)));

  // An empty name closes the running recording, opens none and gives 1.
  EXPECT_EQ(Call("StartRecordingPlayerData", id_, 1, "drive").value, 1);
  EXPECT_EQ(Call("StartRecordingPlayerData", id_, 1, "").value, 1);
  EXPECT_EQ(PlayerOf(*client_).recordingType, RecordingType::None);
  EXPECT_EQ(FileBytes("scriptfiles/drive.rec"), Bytes(WireBytes().U32(1000).U32(1)));

  EXPECT_EQ(Call("StartRecordingPlayerData", 998, 1, "a").value, 0);
  EXPECT_EQ(Call("StopRecordingPlayerData", 998).value, 0);
}

TEST_F(PlayerClientNativesTest, SendBuildingRemovalsChecksAndSounds) {
  // Always 0, also after sending.
  EXPECT_EQ(Call("RemoveBuildingForPlayer", id_, 1302, 1.0f, -2.0f, 3.0f, 50.0f).value, 0);
  EXPECT_THAT(Payloads(*client_, RemoveBuildingForPlayerRpc),
              ElementsAre(WireBytes().U32(1302).F32(1.0f).F32(-2.0f).F32(3.0f).F32(50.0f)));

  // Values are cut to the width of their field: 0x148 goes as the byte 0x48 and 0x10002 as the
  // 16-bit 2, while 0x12345678 fits its 32 bits whole.
  EXPECT_EQ(Call("SendClientCheck", id_, 0x148, 0x12345678, 0x10002, 3).value, 1);
  EXPECT_THAT(Payloads(*client_, SendClientCheckRpc),
              ElementsAre(WireBytes().U8(0x48).U32(0x12345678).U16(2).U16(3)));

  EXPECT_EQ(Call("PlayerPlaySound", id_, 1057, 0.0f, 0.5f, -1.0f).value, 1);
  EXPECT_THAT(Payloads(*client_, PlayerPlaySoundRpc),
              ElementsAre(WireBytes().U32(1057).F32(0.0f).F32(0.5f).F32(-1.0f)));

  EXPECT_EQ(Call("RemoveBuildingForPlayer", 998, 1, 0.0f, 0.0f, 0.0f, 1.0f).value, 0);
  EXPECT_EQ(Call("SendClientCheck", 998, 1, 2, 3, 4).value, 0);
  EXPECT_EQ(Call("PlayerPlaySound", 998, 1, 0.0f, 0.0f, 0.0f).value, 0);
  // The earlier reads took their payloads out, so one found here would come from the calls for the
  // absent 998.
  Sync(*client_);
  for (const uint8_t rpc : {RemoveBuildingForPlayerRpc, SendClientCheckRpc, PlayerPlaySoundRpc}) {
    EXPECT_THAT(Received(*client_, rpc), IsEmpty());
  }
}

}  // namespace
