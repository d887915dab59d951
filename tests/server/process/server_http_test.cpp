// The real server program fetching from a web server on loopback for its gamemode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/net/scripted_tcp_server.h"
#include "support/script/script_builder.h"
#include "support/server/server_process.h"

namespace {

TEST(ServerHttp, AnswersTheGameModeWhileTheGameRunsAndStopsWithRequestsInFlight) {
  ScriptedTcpServer web([](TcpDialogue& client) {
    const std::string header = client.ReadThrough("\r\n\r\n");
    if (header.starts_with("POST")) client.Read(3);
    if (header.find(" /stall ") != std::string::npos) return client.WaitForClose();
    client.Send("HTTP/1.0 200 OK\r\n\r\n" + header.substr(0, header.find(' ')));
  });
  ScriptBuilder script;
  script.Variable("url", web.HostAndPort() + "/page");
  script.Variable("stall", web.HostAndPort() + "/stall");
  script.Public("OnGameModeInit")
      .Call("HTTP", 7, 3, Global("stall"), "", "OnResponse")
      .Call("HTTP", 1, 1, Global("url"), "", "OnResponse")
      .Call("HTTP", 2, 2, Global("url"), "a=b", "OnResponse")
      .Call("SetTimer", "Tock", 20, 0)
      .Return(1);
  script.Main();
  script.Public("Tock").Printf("tock").Return(1);
  script.Public("OnResponse").Printf("answer %d %d %s", Param(0), Param(1), TextParam(2)).Return(1);

  ServerProcess server;
  server.Write("gamemodes/fetch.amx", script.FileContents());
  server.Configure("gamemode0 fetch\n");
  server.Start();
  ASSERT_TRUE(server.WaitForLog("answer 1 200 GET\n")) << server.Log();
  ASSERT_TRUE(server.WaitForLog("answer 2 200 POST\n")) << server.Log();
  // The game ticks on meanwhile.
  ASSERT_TRUE(server.WaitForLog("tock\n")) << server.Log();
  // The stalled request is still in flight.
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_THAT(server.Log(), testing::Not(testing::HasSubstr("answer 7")));
}

}  // namespace
