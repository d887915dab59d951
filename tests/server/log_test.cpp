/*
 * Checks the server log through its outputs: the file, standard output and the echoes to
 * administrators. The log is process-wide state, so the fixture gives each of its tests a
 * temporary working folder and closes the log afterwards. Settings are read as lines are written,
 * which lets a test change them between two calls. The last test adds a clock moved by hand to
 * check how repeated lines are held back and summed up.
 */
#include "server/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "base/line_limiter.h"
#include "server/console/settings.h"
#include "support/base/manual_clock.h"
#include "support/base/temp_folder.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

constexpr char kLogFile[] = "server_log.txt";

class LogTest : public testing::Test {
 protected:
  // The log opens its file by a relative name, so the working folder decides where it lands.
  LogTest() { std::filesystem::current_path(folder_.Path()); }
  ~LogTest() override {
    // The body runs before the members are destroyed, so the file is closed and the folder left
    // before folder_ goes.
    CloseServerLog();
    std::filesystem::current_path(previousFolder_);
  }

  // The console comes after the first lines, as in a starting server.
  void MakeConsole() {
    console_.emplace();
    settings_.emplace();
  }

  std::string LogFile() const { return folder_.Read(kLogFile); }

  // Initialised before the constructor's body changes the working folder, so it holds the old one.
  const std::filesystem::path previousFolder_ = std::filesystem::current_path();
  TempFolder folder_;
  std::optional<ConsoleVariableStore> console_;
  std::optional<Settings> settings_;
};

TEST_F(LogTest, StampsFileLinesOnceTheConsoleSaysSo) {
  OpenServerLog();
  ServerLog("before the %s", "console");
  MakeConsole();
  ServerLog("stamped %d", 1);
  settings_->timestamp = false;
  ServerLog("plain");
  // A stamp of 300 characters does not fit and is dropped, but the blank behind it stays, hence "
  // too long a stamp".
  settings_->logTimeFormat = std::string(300, 'x');
  settings_->timestamp = true;
  ServerLog("too long a stamp");

  EXPECT_THAT(LogFile(), MatchesRegex("\n----------\nLoaded log file: \"server_log.txt\".\n"
                                      "----------\nbefore the console\n"
                                      "\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\] stamped 1\n"
                                      "plain\n too long a stamp\n"));
}

TEST_F(LogTest, WritesToStandardOutputOnlyWhenAsked) {
  testing::internal::CaptureStdout();
  ServerLog("no console yet");
  MakeConsole();
  ServerLog("output is off");
  settings_->output = true;
  ServerLog("output is on");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "output is on\n");
}

TEST_F(LogTest, CutsALongLineInEveryOutput) {
  OpenServerLog();
  std::vector<std::string> echoed;
  // Made after OpenServerLog, so the header does not reach it.
  const LogEcho echo(LogEcho::Route::InGame,
                     [&](std::string_view line) { echoed.emplace_back(line); });
  ServerLogText(std::string(3000, 'a'));
  ServerLogFileOnly("%s", std::string(600, 'b').c_str());

  // The last echoed line is still the one of a's, as ServerLogFileOnly skips the echo. Plain text
  // is cut at 2047 characters, the formatted file-only line at 511.
  EXPECT_THAT(echoed.back(), std::string(2047, 'a'));
  EXPECT_TRUE(
      LogFile().ends_with("\n" + std::string(2047, 'a') + "\n" + std::string(511, 'b') + "\n"));
}

TEST_F(LogTest, ReopensTheFileWithAHeaderOfItsOwn) {
  OpenServerLog();
  ServerLog("first");
  // A rename does not disturb the open file, so lines would go on into rotated.txt until the log
  // is opened again. That second opening writes "Reloaded" in its header.
  std::filesystem::rename(kLogFile, "rotated.txt");
  OpenServerLog();
  ServerLog("second");
  EXPECT_EQ(LogFile(),
            "\n----------\nReloaded log file: \"server_log.txt\".\n----------\nsecond\n");
  EXPECT_TRUE(folder_.Read("rotated.txt").ends_with("first\n"));
}

TEST_F(LogTest, AFileThatDoesNotOpenLeavesTheOtherOutputs) {
  // A folder of the same name makes opening the file fail.
  std::filesystem::create_directory(kLogFile);
  std::vector<std::string> echoed;
  const LogEcho echo(LogEcho::Route::QueryPort,
                     [&](std::string_view line) { echoed.emplace_back(line); });
  OpenServerLog();
  ServerLog("still heard");
  EXPECT_THAT(echoed, ElementsAre("Failed to load log file: \"server_log.txt\".", "still heard"));
}

TEST_F(LogTest, EchoesToTheInnermostAdministratorOfThisThread) {
  std::vector<std::string> inGame, queryPort, other;
  {
    const LogEcho query(LogEcho::Route::QueryPort,
                        [&](std::string_view l) { queryPort.emplace_back(l); });
    ServerLog("1");
    {
      const LogEcho game(LogEcho::Route::InGame,
                         [&](std::string_view l) { inGame.emplace_back(l); });
      ServerLog("2");
      {
        // An empty receiver silences its own route only: "3" does not reach the in-game receiver
        // outside it and falls through to the query port.
        const LogEcho silence(LogEcho::Route::InGame, {});
        ServerLog("3");
      }
      ServerLog("4");
      // Echoes belong to the thread that made them, so this line reaches neither list.
      std::thread([] { ServerLog("from another thread"); }).join();
    }
    ServerLog("5");
  }
  ServerLog("6");
  EXPECT_THAT(queryPort, ElementsAre("1", "3", "5"));
  EXPECT_THAT(inGame, ElementsAre("2", "4"));
}

TEST_F(LogTest, LinesOfTwoThreadsNeverMix) {
  OpenServerLog();
  MakeConsole();
  settings_->timestamp = false;
  constexpr int kLines = 300;
  const auto writer = [](char letter) {
    for (int i = 0; i < kLines; ++i) ServerLogText(std::string(200, letter));
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();

  std::istringstream file(LogFile());
  std::string line;
  int whole = 0;
  while (std::getline(file, line)) {
    // A line with letters of both writers, or of another length, equals neither text and is not
    // counted.
    whole += line == std::string(200, 'a') || line == std::string(200, 'b');
  }
  EXPECT_EQ(whole, 2 * kLines);
}

TEST(LogLine, LineEndsBecomeBlanks) {
  // Each line-end character becomes one blank, so "\r\n" gives two.
  EXPECT_EQ(OnOneLine("a\r\nb\nc"), "a  b c");
  EXPECT_THAT(OnOneLine(""), IsEmpty());
}

TEST_F(LogTest, BoundsTheLinesOfStrangersAndSumsUpTheRestAtTheEnd) {
  ManualClock clock;
  OpenServerLog();
  const uint32_t stranger = 0x0200007F;
  // The first five lines pass at once and 995 are held back. Lines that differ only in their
  // arguments count as one kind.
  for (int i = 0; i < 1000; ++i) ServerLogFrom(stranger, "guess %d from %s", i, "127.0.0.2");
  // Another address has an allowance of its own.
  ServerLogFrom(stranger + 1, "guess %d from %s", 0, "127.0.0.3");
  // Once the window is over, the flush writes the last held line, guess 999, with the count of
  // 995. Guesses 1000 and 1001 then pass at once.
  clock.AdvanceMs(LineLimiter::kWindowMs + 1000);
  FlushBoundedLog();
  ServerLogFrom(stranger, "guess %d from %s", 1000, "127.0.0.2");
  ServerLogFrom(stranger, "guess %d from %s", 1001, "127.0.0.2");
  for (int i = 0; i < 10; ++i) ServerLogFrom(stranger, "another kind %d", i);
  // Closing writes the sum still owed: ten lines less the five that passed.
  CloseServerLog();

  EXPECT_EQ(LogFile(),
            "\n----------\nLoaded log file: \"server_log.txt\".\n----------\n"
            "guess 0 from 127.0.0.2\nguess 1 from 127.0.0.2\nguess 2 from 127.0.0.2\n"
            "guess 3 from 127.0.0.2\nguess 4 from 127.0.0.2\nguess 0 from 127.0.0.3\n"
            "guess 999 from 127.0.0.2 ... (995 more like this in the last minute)\n"
            "guess 1000 from 127.0.0.2\nguess 1001 from 127.0.0.2\n"
            "another kind 0\nanother kind 1\nanother kind 2\nanother kind 3\nanother kind 4\n"
            "another kind 9 ... (5 more like this in the last minute)\n");
}

}  // namespace
