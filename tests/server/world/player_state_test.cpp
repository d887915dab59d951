// A player's state, spawn, attachments and the recording of his reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "server/world/player.h"
#include "support/base/manual_clock.h"
#include "tests/server/game/game_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Report>
Report NumberedReport(uint8_t first) {
  Report report;
  auto* bytes = reinterpret_cast<uint8_t*>(&report);
  for (size_t index = 0; index < sizeof report; ++index) bytes[index] = first + index;
  return report;
}

template <typename Report>
Bytes BytesOf(const Report& report) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&report);
  return Bytes(bytes, bytes + sizeof report);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class RecordingTest : public GameFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeGame().IsReady());
    std::filesystem::create_directory("scriptfiles");
    player_ = std::make_unique<Player>(*game_);
  }

  Bytes FileBytes(const std::string& name) const {
    const std::string contents = folder_.Read("scriptfiles/" + name);
    return Bytes(contents.begin(), contents.end());
  }

  ManualClock clock_;
  std::unique_ptr<Player> player_;
};

const Bytes kOnFootHeader{0xE8, 0x03, 0, 0, 2, 0, 0, 0};
const Bytes kDriverHeader{0xE8, 0x03, 0, 0, 1, 0, 0, 0};

TEST_F(RecordingTest, WritesTheHeaderThenEachReportOfItsKindBehindItsTime) {
  const auto onFoot = NumberedReport<OnFootReport>(1);
  const auto driver = NumberedReport<DriverReport>(100);

  // The separators and dots go, so the file stays in the folder.
  ASSERT_TRUE(player_->StartRecording(RecordingType::OnFoot, "../logs/x.y"));
  EXPECT_EQ(player_->recordingType, RecordingType::OnFoot);
  clock_.AdvanceMs(250);
  player_->RecordReport(onFoot);
  player_->RecordReport(driver);
  clock_.AdvanceMs(0x10000);
  player_->RecordReport(onFoot);
  player_->StopRecording();
  player_->RecordReport(onFoot);

  EXPECT_EQ(FileBytes("logsxy.rec"), Concat({kOnFootHeader, {0xFA, 0, 0, 0}, BytesOf(onFoot),
                                             {0xFA, 0, 1, 0}, BytesOf(onFoot)}));
  EXPECT_EQ(player_->recordingType, RecordingType::None);

  // A new recording ends the one in progress and truncates its own file.
  ASSERT_TRUE(player_->StartRecording(RecordingType::OnFoot, "drive"));
  player_->RecordReport(onFoot);
  ASSERT_TRUE(player_->StartRecording(RecordingType::Driver, "drive"));
  clock_.AdvanceMs(3);
  player_->RecordReport(onFoot);
  player_->RecordReport(driver);
  player_->StopRecording();
  EXPECT_EQ(FileBytes("drive.rec"), Concat({kDriverHeader, {3, 0, 0, 0}, BytesOf(driver)}));
}

TEST_F(RecordingTest, AnUnknownTypeWritesTheHeaderAlone) {
  ASSERT_TRUE(player_->StartRecording(static_cast<RecordingType>(3), "odd"));
  player_->RecordReport(NumberedReport<OnFootReport>(0));
  player_->RecordReport(NumberedReport<DriverReport>(0));
  player_->StopRecording();
  EXPECT_EQ(FileBytes("odd.rec"), (Bytes{0xE8, 0x03, 0, 0, 3, 0, 0, 0}));
}

TEST_F(RecordingTest, RefusesANameThatIsEmptyOnceStripped) {
  for (const char* name : {"", ".", "./\\..", "//"}) {
    EXPECT_FALSE(player_->StartRecording(RecordingType::OnFoot, name)) << name;
    EXPECT_EQ(player_->recordingType, RecordingType::None) << name;
  }
  EXPECT_FALSE(std::filesystem::exists("scriptfiles/.rec"));

  // At most 255 characters of the name are kept.
  ASSERT_TRUE(player_->StartRecording(RecordingType::OnFoot, std::string(300, 'n')));
  EXPECT_TRUE(std::filesystem::exists("scriptfiles/" + std::string(255, 'n') + ".rec"));
}

TEST_F(RecordingTest, AFailedWriteLeavesNoRecordingInProgress) {
  // Without the folder the file cannot be made.
  std::filesystem::remove("scriptfiles");
  EXPECT_FALSE(player_->StartRecording(RecordingType::OnFoot, "lost"));
  EXPECT_EQ(player_->recordingType, RecordingType::None);

  // A device that takes no byte fails the header.
  std::filesystem::create_directory("scriptfiles");
  std::filesystem::create_symlink("/dev/full", "scriptfiles/full.rec");
  EXPECT_FALSE(player_->StartRecording(RecordingType::OnFoot, "full"));
  EXPECT_EQ(player_->recordingType, RecordingType::None);

  // A file that may not grow past its header stops the recording at the first entry.
  ASSERT_TRUE(player_->StartRecording(RecordingType::Driver, "small"));
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = kDriverHeader.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  player_->RecordReport(NumberedReport<DriverReport>(0));
  const RecordingType after = player_->recordingType;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  EXPECT_EQ(after, RecordingType::None);
  EXPECT_EQ(FileBytes("small.rec"), kDriverHeader);
}

}  // namespace
