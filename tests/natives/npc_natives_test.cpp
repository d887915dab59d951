// The bots: the program that `ConnectNPC` starts, its arguments one by one, and what it does not
// inherit from the server.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "natives/game_natives.h"
#include "natives/npc_natives.h"
#include "server/world/player_pool.h"
#include "support/world/world_test.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A stand-in for the bot program: it writes each argument on a line of its own, then what each of
// its open descriptors leads to, into a pipe that the test reads.
constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "exec 3>npc.pipe\n"
    "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >&3; done\n"
    "echo -- >&3\n"
    "for fd in /proc/$$/fd/*; do echo \"${fd##*/} $(readlink \"$fd\")\" >&3; done\n";

class NpcNativesTest : public WorldTest {
 protected:
  void SetUp() override {
    SetNatives(RegisterGameNatives);
    StartGame(nullptr);
    folder_.Write(kNpcProgram, kStandIn);
    chmod(kNpcProgram, 0755);
    ASSERT_EQ(mkfifo("npc.pipe", 0600), 0);
  }

  // The stand-in's lines, once it has written them all; then waits until it has ended, without
  // collecting it.
  std::vector<std::string> StandInLines() {
    std::ifstream pipe("npc.pipe");
    std::vector<std::string> lines;
    for (std::string line; std::getline(pipe, line);) lines.push_back(line);
    siginfo_t ended{};
    waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT);
    return lines;
  }

  static std::vector<std::string> Arguments(const std::vector<std::string>& lines) {
    return {lines.begin(), std::find(lines.begin(), lines.end(), "--")};
  }

  static std::vector<std::string> Descriptors(const std::vector<std::string>& lines) {
    auto marker = std::find(lines.begin(), lines.end(), "--");
    return {marker == lines.end() ? marker : marker + 1, lines.end()};
  }

  std::string Port() const { return std::to_string(console_.GetIntVariable("port")); }
};

TEST_F(NpcNativesTest, StartTheProgramWithEachArgumentWhole) {
  const std::string name = "Bot 'one' \"two\"; rm -rf & $HOME";
  EXPECT_EQ(Call("ConnectNPC", name, "idle bot").value, 1);
  const std::vector<std::string> lines = StandInLines();
  EXPECT_THAT(Arguments(lines),
              ElementsAre("-h", "127.0.0.1", "-p", Port(), "-n", name, "-m", "idle bot"));
  // Nothing of the server's but standard output and error: no socket, no log, no console input.
  const std::vector<std::string> descriptors = Descriptors(lines);
  EXPECT_THAT(descriptors, Contains("0 /dev/null"));
  EXPECT_THAT(descriptors, Not(Contains(HasSubstr("socket:"))));
  EXPECT_THAT(descriptors, Not(Contains(HasSubstr("server_log"))));

  // The game collects it once it has ended, waiting for nobody.
  EXPECT_EQ(game_->npcPrograms.Running(), 1);
  game_->Tick();
  EXPECT_EQ(game_->npcPrograms.Running(), 0);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(NpcNativesTest, PassTheBoundAddressAndThePasswordWhichIsNeverLogged) {
  console_.SetStringVariable("bind", "127.0.0.5");
  console_.SetStringVariable("password", "hunter2");
  EXPECT_EQ(Call("ConnectNPC", "bot", "script").value, 1);
  EXPECT_THAT(Arguments(StandInLines()), ElementsAre("-h", "127.0.0.5", "-p", Port(), "-n", "bot",
                                                     "-m", "script", "-z", "hunter2"));
  game_->Tick();
  EXPECT_THAT(Logged(), Not(Contains(HasSubstr("hunter2"))));
}

TEST_F(NpcNativesTest, FailWhenTheParametersAreEmptyOrTheProgramCannotRun) {
  EXPECT_EQ(Call("ConnectNPC", "", "script").value, 0);
  EXPECT_EQ(Call("ConnectNPC", "bot", "").value, 0);
  EXPECT_THAT(Logged(), Contains(HasSubstr("ConnectNPC: Bad parameters")));

  chmod(kNpcProgram, 0644);
  EXPECT_EQ(Call("ConnectNPC", "bot", "script").value, 0);
  unlink(kNpcProgram);
  EXPECT_EQ(Call("ConnectNPC", "bot", "script").value, 0);
  EXPECT_EQ(game_->npcPrograms.Running(), 0);
}

TEST_F(NpcNativesTest, TellBotsFromHumans) {
  console_.RunConsoleLine("maxnpc 1");
  const cell human = IdOf(Join("127.0.0.51"));
  const cell bot = IdOf(Join("127.0.0.52", /*npc=*/true));
  EXPECT_EQ(Call("IsPlayerNPC", bot).value, 1);
  EXPECT_EQ(Call("IsPlayerNPC", bot + 0x10000).value, 1);
  EXPECT_EQ(Call("IsPlayerNPC", human).value, 0);
  EXPECT_EQ(Call("IsPlayerNPC", 999).value, 0);
  EXPECT_EQ(Call("IsPlayerNPC", 1000).value, 0);
  EXPECT_EQ(Call("IsPlayerNPC", -1).value, 0);
}

TEST(NpcNatives, NeedAGame) {
  EXPECT_EQ(CallNative(RegisterGameNatives, "ConnectNPC", "bot", "script").value, 0);
  EXPECT_EQ(CallNative(RegisterGameNatives, "IsPlayerNPC", 0).value, 0);
}

}  // namespace
