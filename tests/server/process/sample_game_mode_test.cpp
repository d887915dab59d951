// The sample gamemode of a first run, in the real server program: the remote console hears it, and
// a player joins, is welcomed, picks a class, spawns and asks for help.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "protocol/rpc_ids.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "support/server/query_client.h"
#include "support/server/server_process.h"

namespace {

std::string ReadFile(const char* path) {
  std::ostringstream contents;
  contents << std::ifstream(path, std::ios::binary).rdbuf();
  return contents.str();
}

class SampleGameModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Write("gamemodes/sample.amx", ReadFile(VELK_SAMPLE_GAMEMODE));
    server_.Configure("gamemode0 sample 1\n");
    server_.Start();
    ASSERT_TRUE(server_.WaitForLog("Sample gamemode: loaded.")) << server_.Log();
  }

  ServerProcess server_;
};

TEST_F(SampleGameModeTest, GreetsTheRemoteConsole) {
  ASSERT_TRUE(server_.WaitForLog("Sample gamemode: main has woken.")) << server_.Log();
  const QueryClient query(server_.Port());
  EXPECT_THAT(query.RunRcon(ServerProcess::kRconPassword, "hello"),
              ::testing::ElementsAre("Hello from the sample gamemode."));
  EXPECT_THAT(query.RunRcon(ServerProcess::kRconPassword, "gamemodetext"),
              ::testing::ElementsAre("gamemodetext = \"Sample\"  (string)"));
  EXPECT_EQ(server_.Stop(), 0);
}

TEST_F(SampleGameModeTest, WelcomesAPlayerWhoSpawnsAndAsksForHelp) {
  GameClient client(server_.Port(), "127.0.0.1");
  ASSERT_TRUE(client.Connect());
  client.SendRpc(JoinRequest::kPlayerRpc,
                 JoinRequest::ForPlayer(client.StartupValue(), "Visitor").Payload());
  ASSERT_TRUE(client.AwaitRpc(GameSettingsRpc));
  const auto logged = [&](std::string_view text) {
    return client.PumpUntil([&] { return server_.Log().find(text) != std::string::npos; });
  };
  ASSERT_TRUE(logged("Sample gamemode: player 0 has joined.")) << server_.Log();
  const std::optional<ReceivedRpc> welcome = client.AwaitRpc(SendClientMessageRpc);
  ASSERT_TRUE(welcome);
  const std::string text(welcome->payload.begin(), welcome->payload.end());
  EXPECT_THAT(text, ::testing::HasSubstr("Welcome to the sample gamemode!"));

  net::BitStream firstClass;
  firstClass.Write<uint32_t>(0);
  client.SendRpc(PlayerRequestClassRpc, firstClass);
  const std::optional<ReceivedRpc> classReply = client.AwaitRpc(PlayerRequestClassRpc);
  ASSERT_TRUE(classReply);
  EXPECT_EQ(classReply->payload.at(0), 1);
  client.SendRpc(PlayerRequestSpawnRpc);
  const std::optional<ReceivedRpc> spawnReply = client.AwaitRpc(PlayerRequestSpawnRpc);
  ASSERT_TRUE(spawnReply);
  EXPECT_EQ(spawnReply->payload.at(0), 1);
  client.SendRpc(PlayerSpawnRpc);
  ASSERT_TRUE(logged("Sample gamemode: player 0 has spawned, 1 times now.")) << server_.Log();

  net::BitStream help;
  help.Write<uint32_t>(5);
  help.WriteBytes("/help", 5);
  client.SendRpc(CommandTextRpc, help);
  ASSERT_TRUE(logged("Sample gamemode: player 0 asked for help.")) << server_.Log();
  EXPECT_EQ(server_.Stop(), 0);
}

}  // namespace
