// The real server program with a real gamemode: a client joins over loopback, plays and leaves,
// and the scripts, the log and the query port see each step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "protocol/message_ids.h"
#include "protocol/rpc_ids.h"
#include "protocol/sync_reports.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "support/script/script_builder.h"
#include "support/server/query_client.h"
#include "support/server/server_process.h"

namespace {

using ::testing::HasSubstr;

TEST(ServerJoinTest, AClientJoinsPlaysAndLeaves) {
  ScriptBuilder gameMode;
  gameMode.Public("OnGameModeInit").Printf("ready").Return(1);
  gameMode.Public("OnPlayerConnect").PrintParams("d").Return(1);
  gameMode.Public("OnPlayerUpdate").Return(1);
  gameMode.Public("OnPlayerText").PrintParams("ds").Return(1);
  gameMode.Public("OnPlayerDisconnect").PrintParams("dd").Return(1);
  ServerProcess server;
  server.Write("gamemodes/alpha.amx", gameMode.FileContents());
  server.Configure("gamemode0 alpha\n");
  server.Start();
  // The line comes from OnGameModeInit, so the script is running before the client connects.
  ASSERT_TRUE(server.WaitForLog("ready")) << server.Log();

  GameClient client(server.Port(), "127.0.0.2");
  ASSERT_TRUE(client.Connect());
  // The request carries the client's StartupValue, so it is built only after Connect has
  // succeeded.
  client.SendRpc(JoinRequest::kPlayerRpc,
                 JoinRequest::ForPlayer(client.StartupValue(), "Alice").Payload());
  EXPECT_TRUE(client.AwaitRpc(GameSettingsRpc));
  // Both lines are awaited as one text, which also fixes their order: the join is logged directly
  // before the script's OnPlayerConnect prints.
  ASSERT_TRUE(
      server.WaitForLog("[join] Alice has joined the server (0:127.0.0.2)\n"
                        "OnPlayerConnect 0\n"))
      << server.Log();

  OnFootReport report{};
  report.position = {1, 2, 3};
  report.rotation = {1, 0, 0, 0};
  net::BitStream onFoot;
  // The message is the id byte followed by the raw bytes of the report.
  onFoot.Write(uint8_t{ID_PLAYER_SYNC});
  onFoot.WriteBytes(&report, sizeof report);
  client.Send(onFoot, PacketReliability::UnreliableSequenced, 1);
  net::BitStream chat;
  // The chat text goes behind its length in one byte, 5 for "hello".
  chat.Write(uint8_t{5});
  chat.WriteBytes(std::string_view("hello"));
  client.SendRpc(PlayerTextRpc, chat);
  EXPECT_TRUE(server.WaitForLog("OnPlayerText 0 hello")) << server.Log();

  // A browser sees him.
  const QueryClient query(server.Port());
  const std::optional<QueryClient::Bytes> clients = query.Ask('c');
  ASSERT_TRUE(clients);
  // The name follows its length byte, 5. The literal is split because the A of Alice is a hex
  // digit and would otherwise be read as part of the \x escape.
  EXPECT_THAT(std::string(clients->begin(), clients->end()), HasSubstr("\x05"
                                                                       "Alice"));
  // And so does the remote console.
  const std::vector<std::string> players = query.RunRcon(ServerProcess::kRconPassword, "players");
  // One header line and one line for the single player.
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0], "ID\tName\tPing\tIP");
  EXPECT_THAT(players[1], ::testing::MatchesRegex("0\tAlice\t[0-9]+\t127\\.0\\.0\\.2"));

  client.SendDisconnectNotice();
  // Player 0 left with reason 1, the value the script gets after a disconnect notice.
  EXPECT_TRUE(server.WaitForLog("OnPlayerDisconnect 0 1")) << server.Log();
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServerJoinTest, RefusesAClientOfAnotherVersion) {
  ServerProcess server;
  ScriptBuilder gameMode;
  gameMode.Public("OnGameModeInit").Printf("ready").Return(1);
  server.Write("gamemodes/alpha.amx", gameMode.FileContents());
  server.Configure("gamemode0 alpha\n");
  server.Start();
  ASSERT_TRUE(server.WaitForLog("ready")) << server.Log();

  GameClient client(server.Port(), "127.0.0.2");
  ASSERT_TRUE(client.Connect());
  JoinRequest join = JoinRequest::ForPlayer(client.StartupValue(), "Alice");
  // All else in the request stays valid, so the version marker alone must cause the rejection.
  ++join.versionMarker;
  client.SendRpc(JoinRequest::kPlayerRpc, join.Payload());
  const std::optional<ReceivedRpc> rejection = client.AwaitRpc(JoinRejectedRpc);
  ASSERT_TRUE(rejection);
  // The rejection carries a single byte, the reason 1.
  EXPECT_EQ(rejection->payload, std::vector<uint8_t>{1});
  EXPECT_EQ(server.Stop(), 0);
  // The log is read after Stop, so a late join line would be seen too.
  EXPECT_THAT(server.Log(), ::testing::Not(HasSubstr("[join]")));
}

}  // namespace
