// The real server program, started in a folder of its own.
#include <signal.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "net/wire/message_ids.h"
#include "support/base/wait_until.h"
#include "support/net/game_client.h"
#include "support/net/udp_socket.h"
#include "support/script/script_builder.h"
#include "support/server/query_client.h"
#include "support/server/server_process.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kRunning[] = "Number of vehicle models:";
constexpr char kShutdown[] = "--- Server Shutting Down.";

class ServerRunTest : public ::testing::Test {
 protected:
  // A gamemode that the rotation can choose.
  void StartWithGameMode(std::string_view extraLines = "", std::string_view image = "") {
    server_.Write("gamemodes/alpha.amx", image);
    server_.Configure("gamemode0 alpha\n" + std::string(extraLines));
    server_.Start();
    ASSERT_TRUE(server_.WaitForLog(kRunning)) << server_.Log();
  }

  ServerProcess server_;
};

TEST_F(ServerRunTest, StartsFromItsConfigurationAndServesClients) {
  StartWithGameMode("maxplayers 7\nlanmode 1\n");
  EXPECT_THAT(server_.Output(),
              HasSubstr("Started server on port: " + std::to_string(server_.Port()) +
                        ", with maxplayers: 7 lanmode is ON."));
  const std::string log = server_.Log();
  EXPECT_THAT(log, HasSubstr("Velk Dedicated Server\n----------------------\n"));
  EXPECT_THAT(log, HasSubstr("Filterscripts"));

  GameClient client(server_.Port(), "127.0.0.3");
  EXPECT_TRUE(client.Connect());
  EXPECT_EQ(server_.Stop(), 0);
}

// SIGQUIT must not end the server, SIGUSR1 opens the log anew, and SIGINT or SIGTERM end it in
// order.
class ServerSignalTest : public ServerRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServerSignalTest, ObeysTheSignals) {
  StartWithGameMode();
  server_.Signal(SIGQUIT);
  server_.Signal(SIGUSR1);
  ASSERT_TRUE(server_.WaitForLog("Reloaded log file: \"server_log.txt\"."));
  EXPECT_TRUE(server_.IsRunning());

  server_.Signal(GetParam());
  EXPECT_EQ(server_.WaitForExit(), 0);
  EXPECT_THAT(server_.Log(), EndsWith(std::string(kShutdown) + "\n"));
}

INSTANTIATE_TEST_SUITE_P(StopSignals, ServerSignalTest, ::testing::Values(SIGINT, SIGTERM));

TEST_F(ServerRunTest, KeepsBansAcrossARestartAndReloadsThemOnSigusr2) {
  StartWithGameMode();
  const QueryClient query(server_.Port());
  query.RunRcon(ServerProcess::kRconPassword, "banip 127.0.0.5");
  ASSERT_EQ(server_.Stop(), 0);

  std::filesystem::remove(server_.Folder().Path() / "server_log.txt");
  server_.Start();
  ASSERT_TRUE(server_.WaitForLog(kRunning));
  GameClient banned(server_.Port(), "127.0.0.5");
  EXPECT_FALSE(banned.Connect());
  EXPECT_EQ(banned.ClosingId(), ID_ADDRESS_BANNED);

  server_.Write("velk.ban", "127.0.0.6 [01/01/26 | 10:00:00] Other - spam\n");
  server_.Signal(SIGUSR2);
  GameClient later(server_.Port(), "127.0.0.6");
  ASSERT_TRUE(later.PumpUntil([&] {
    if (later.State() == ClientState::Idle || later.State() == ClientState::Closed) {
      later.StartConnecting();
    }
    return later.ClosingId() == ID_ADDRESS_BANNED;
  }));
  GameClient forgiven(server_.Port(), "127.0.0.5");
  EXPECT_TRUE(forgiven.Connect());
  EXPECT_EQ(server_.Stop(), 0);
}

TEST_F(ServerRunTest, StartsTheAnnouncerWithItsPortAndBindAddress) {
  server_.Write("announcr", "#!/bin/sh\necho \"$@\" >> announced.txt\n");
  ASSERT_EQ(chmod((server_.Folder().Path() / "announcr").c_str(), 0700), 0);
  StartWithGameMode("announce 1\nbind 127.0.0.1\n");
  ASSERT_TRUE(WaitUntil([&] { return !server_.Folder().Read("announced.txt").empty(); }));
  EXPECT_EQ(server_.Folder().Read("announced.txt"),
            std::to_string(server_.Port()) + " 127.0.0.1\n");
  EXPECT_EQ(server_.Stop(), 0);
}

TEST_F(ServerRunTest, AnswersTheQueryPortAndStopsOnTheRemoteConsolesExit) {
  StartWithGameMode("hostname Query Test\n");
  const QueryClient query(server_.Port());
  const std::string token = "\x01\x02\x03\x04";
  const std::optional<QueryClient::Bytes> pong = query.Ask('p', token);
  ASSERT_TRUE(pong);
  QueryClient::Bytes expected = query.Header('p');
  expected.insert(expected.end(), token.begin(), token.end());
  EXPECT_EQ(*pong, expected);

  // Nobody has joined, and the host name is ours.
  const auto expectReply = [&](char opcode, std::string_view fields) {
    const std::optional<QueryClient::Bytes> reply = query.Ask(opcode);
    ASSERT_TRUE(reply) << opcode;
    QueryClient::Bytes whole = query.Header(opcode);
    whole.insert(whole.end(), fields.begin(), fields.end());
    EXPECT_EQ(*reply, whole) << opcode;
  };
  expectReply('i', std::string("\0\0\0\x32\0\x0a\0\0\0", 9) + "Query Test" +
                       std::string("\x07\0\0\0", 4) + "Unknown" + std::string(4, '\0'));
  expectReply('c', std::string(2, '\0'));
  expectReply('d', std::string(2, '\0'));

  // The rules, in the order of their names: the world's start values and what the build says.
  const std::optional<QueryClient::Bytes> rules = query.Ask('r');
  ASSERT_TRUE(rules);
  QueryClient::Bytes expectedRules = query.Header('r');
  const std::string fields = std::string("\x06\x00", 2) +
                             "\x07lagcomp\x02On\x07mapname\x07"
                             "Corvena\x07version\x05qz037"
                             "\x07weather\x02"
                             "10\x06weburl\x0b"
                             "example.com\x09worldtime\x05"
                             "12:00";
  expectedRules.insert(expectedRules.end(), fields.begin(), fields.end());
  EXPECT_EQ(*rules, expectedRules);

  EXPECT_THAT(query.RunRcon(ServerProcess::kRconPassword, "echo hello"),
              ::testing::ElementsAre("hello"));
  query.RunRcon(ServerProcess::kRconPassword, "exit");
  EXPECT_EQ(server_.WaitForExit(), 0);
  EXPECT_THAT(server_.Log(), EndsWith(std::string(kShutdown) + "\n"));
}

TEST_F(ServerRunTest, LoadsPluginsBeforeTheGameAndTicksThemUntilShutdown) {
  const std::filesystem::path folder = server_.Folder().Path() / "plugins";
  std::filesystem::create_directories(folder);
  for (const char* name : {"probe_full.so", "probe_refuses.so"}) {
    std::filesystem::copy_file(std::filesystem::path(VELK_PROBE_PLUGINS) / name, folder / name);
  }
  // The plug-in's natives reach the network server through its table of slots.
  ScriptBuilder script;
  script.Public("OnGameModeInit").Call("SetTimer", "Report", 50, 0).Return(1);
  script.Public("Report")
      .Call("ProbeTicks")
      .If(LastResult(), [&] { script.Call("print", "the plug-in has ticked"); })
      .Call("ProbeMaxConnections")
      .Printf("the network takes %d players", LastResult())
      .Return(1);
  StartWithGameMode("maxplayers 7\nplugins probe_full.so probe_refuses.so absent.so\n",
                    script.FileContents());
  const std::string log = server_.Log();
  EXPECT_THAT(log, HasSubstr(" Loading plugin: probe_full.so\nprobe full: Load, game absent"));
  EXPECT_THAT(log, HasSubstr("  Loaded.\n Loading plugin: probe_refuses.so\n"));
  EXPECT_THAT(log, HasSubstr(" Loading plugin: absent.so\n  Failed ("));
  EXPECT_THAT(log, HasSubstr(" Loaded 1 plugins.\n"));
  EXPECT_THAT(log, HasSubstr("probe full: AmxLoad\n"));
  ASSERT_TRUE(server_.WaitForLog("the plug-in has ticked\nthe network takes 7 players\n"))
      << server_.Log();

  EXPECT_EQ(server_.Stop(), 0);
  EXPECT_THAT(server_.Log(), HasSubstr("--- Server Shutting Down.\nprobe full: AmxUnload\n"
                                       "probe full: Unload after "));
}

// The main loop answers the console between its pauses, so a pause that never ends would show.
TEST_F(ServerRunTest, TakesANegativeSleepForNoPause) {
  StartWithGameMode("sleep -5\n");
  const QueryClient query(server_.Port());
  EXPECT_THAT(query.RunRcon(ServerProcess::kRconPassword, "sleep"),
              ::testing::ElementsAre("sleep = -5  (int)"));
  EXPECT_EQ(server_.Stop(), 0);
}

struct RefusedStart {
  const char* name;
  std::string lines;
  bool writeGameMode;
  const char* message;
};

class ServerRefusalTest : public ::testing::TestWithParam<RefusedStart> {};

TEST_P(ServerRefusalTest, LogsWhyAndEndsWithStatusOne) {
  const RefusedStart& test = GetParam();
  ServerProcess server;
  if (test.writeGameMode) server.Write("gamemodes/alpha.amx", "");
  server.Configure(test.lines);
  server.Start();
  EXPECT_EQ(server.WaitForExit(), 1);
  EXPECT_THAT(server.Log(), HasSubstr(test.message));
  EXPECT_THAT(server.Log(), Not(HasSubstr("Filterscripts")));
  EXPECT_THAT(server.Log(), Not(HasSubstr(kShutdown)));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ServerRefusalTest,
    ::testing::Values(
        RefusedStart{"DefaultPassword", "gamemode0 alpha\nrcon_password pickanew\n", true,
                     "Error: Your password must be changed from the default password, please "
                     "change it."},
        RefusedStart{"NoGameMode", "", true,
                     "I couldn't load any gamemode scripts. Please verify your server.cfg\n"
                     "It needs a gamemode0 line at the very least.\n"},
        RefusedStart{"MissingGameModeFile", "gamemode0 beta\n", true,
                     "It needs a gamemode0 line at the very least."},
        RefusedStart{"NoPlayers", "gamemode0 alpha\nmaxplayers 0\n", true,
                     "Unable to start server on port: "}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ServerPortTest, RefusesATakenPort) {
  ServerProcess server;
  const UdpSocket holder("0.0.0.0", server.Port());
  server.Write("gamemodes/alpha.amx", "");
  server.Configure("gamemode0 alpha\n");
  server.Start();
  EXPECT_EQ(server.WaitForExit(), 1);
  EXPECT_THAT(server.Log(), HasSubstr("Unable to start server on port: " +
                                      std::to_string(server.Port()) + ". Port in use?"));
}

}  // namespace
