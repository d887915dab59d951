// The real server program keeps a script's database across a restart.
#include <gtest/gtest.h>

#include <string>

#include "support/script/script_builder.h"
#include "support/server/server_process.h"

namespace {

// Counts its starts in a database, and prints the count with a hash of it.
std::string CountingGameMode() {
  ScriptBuilder script;
  script.Variable("hash", OutBuffer(65));
  script.Public("OnGameModeInit")
      .Call("db_open", "starts.db")
      .Set(Global("db"), LastResult())
      .Call("db_query", Global("db"),
            "CREATE TABLE IF NOT EXISTS starts (n INTEGER); INSERT INTO starts VALUES (1)")
      .Call("db_free_result", LastResult())
      .Call("db_query", Global("db"), "SELECT count(*) AS count FROM starts")
      .Set(Global("result"), LastResult())
      .Call("db_get_field_assoc_int", Global("result"), "count")
      .Set(Global("count"), LastResult())
      .Call("db_get_field_assoc", Global("result"), "count", Global("hash"), 65)
      .Call("SHA256_PassHash", Global("hash"), "", Global("hash"), 65)
      .Printf("started %d times, %s", Global("count"), Global("hash"))
      .Call("db_free_result", Global("result"))
      .Call("db_close", Global("db"))
      .Return(1);
  return script.FileContents();
}

TEST(ScriptDatabase, OutlivesARestartOfTheServer) {
  ServerProcess server;
  server.Write("gamemodes/count.amx", CountingGameMode());
  server.Write("scriptfiles/.keep", "");
  server.Configure("gamemode0 count\n");

  server.Start();
  ASSERT_TRUE(server.WaitForLog(
      "started 1 times, 6B86B273FF34FCE19D6B804EFF5A3F5747ADA4EAA22F1D49C01E52DDB7875B4B"))
      << server.Log();
  EXPECT_EQ(server.Stop(), 0);

  server.Start();
  ASSERT_TRUE(server.WaitForLog(
      "started 2 times, D4735E3A265E16EEE03F59718B9B5D03019C07D8B6C51F90DA3A666EEC13AB35"))
      << server.Log();
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
