// The example plug-in of the documents, loaded by the real server from its "plugins/" folder: each
// of its natives does what the documents say, and it is ticked until shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/net/game_client.h"
#include "support/script/script_builder.h"
#include "support/server/query_client.h"
#include "support/server/server_process.h"

namespace {

using ::testing::HasSubstr;

constexpr int kGreetingSize = 16;

// Greets three names, the second too long for the plug-in, and reports the plug-in's counts when
// the remote console says anything.
std::string GameMode() {
  ScriptBuilder script;
  script.Variable("greeting", OutBuffer(kGreetingSize));
  script.Public("OnGameModeInit");
  for (const char* name : {"operator", "a visitor from very far away indeed", "a visitor"}) {
    script.Call("HelloGreet", name, Global("greeting"), kGreetingSize)
        .Printf("greeted %d: [%s]", LastResult(), Global("greeting"));
  }
  script.Call("HelloGreet", "nobody", Global("greeting"), 0)
      .Printf("with no room: %d", LastResult());
  script.Return(1);
  script.Public("OnRconCommand")
      .Call("HelloTicks")
      .If(LastResult(), [&] { script.Call("print", "the server has ticked"); })
      .Call("HelloPlayers")
      .Printf("%d connected", LastResult())
      .Return(1);
  return script.FileContents();
}

TEST(PluginExampleTest, GivesScriptsItsNativesAndCountsTheTicks) {
  ServerProcess server;
  const std::filesystem::path plugin(VELK_HELLO_PLUGIN);
  std::filesystem::create_directories(server.Folder().Path() / "plugins");
  std::filesystem::copy_file(plugin, server.Folder().Path() / "plugins" / plugin.filename());
  server.Write("gamemodes/hello.amx", GameMode());
  server.Configure("gamemode0 hello\nplugins " + plugin.filename().string() + "\n");
  server.Start();
  ASSERT_TRUE(server.WaitForLog("with no room:")) << server.Log();

  const std::string log = server.Log();
  EXPECT_THAT(log, HasSubstr(" Loading plugin: hello_plugin.so\n  Hello plug-in: loaded.\n"
                             "  Loaded.\n Loaded 1 plugins.\n"));
  // A name of more than 31 characters is refused and leaves the array as it was; a greeting is cut
  // to the array.
  EXPECT_THAT(log, HasSubstr("greeted 1: [Hello, operator]\n"
                             "greeted 0: [Hello, operator]\n"
                             "greeted 1: [Hello, a visito]\n"
                             "with no room: 0\n"));

  GameClient client(server.Port(), "127.0.0.3");
  ASSERT_TRUE(client.Connect());
  const QueryClient query(server.Port());
  EXPECT_THAT(query.RunRcon(ServerProcess::kRconPassword, "hello"),
              ::testing::ElementsAre("the server has ticked", "1 connected"));

  EXPECT_EQ(server.Stop(), 0);
  EXPECT_THAT(server.Log(), HasSubstr("  Hello plug-in: unloaded after "));
}

}  // namespace
