// The real server program running real scripts: a gamemode and filterscripts with timers, a
// sleeping `main`, calls between scripts, and the gamemode rotation through the remote console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/script/script_builder.h"
#include "support/server/query_client.h"
#include "support/server/server_process.h"

namespace {

using ::testing::HasSubstr;

// Prints its name at every step, so that the log shows the order of things.
std::string GameMode(std::string_view name) {
  const std::string prefix(name);
  ScriptBuilder script;
  // The timer is due after 30 ms, well inside the 60 ms that `main` sleeps, so it can fire while
  // `main` is suspended.
  script.Public("OnGameModeInit")
      .Printf((prefix + " init").c_str())
      .Call("SetTimer", "Tock", 30, 0)
      .Return(1);
  script.Public("OnGameModeExit").Printf((prefix + " exit").c_str()).Return(1);
  // The sum shows whether another script answered: 5 when the helper is loaded, 0 when no loaded
  // script has a public `Add`.
  script.Public("Tock")
      .Call("CallRemoteFunction", "Add", "dd", ByRef(2), ByRef(3))
      .Printf((prefix + " timer, sum %d").c_str(), LastResult())
      .Return(1);
  script.Main()
      .Printf((prefix + " main sleeps").c_str())
      .Sleep(60)
      .Printf((prefix + " main woke").c_str());
  return script.FileContents();
}

std::string Helper() {
  ScriptBuilder script;
  script.Public("OnFilterScriptInit").Printf("helper init").Return(1);
  // The two parameters go into the two registers, the add leaves its sum in the primary one, and
  // that becomes the return value, so 2 and 3 give 5.
  script.Public("Add").LoadPri(Param(0)).LoadAlt(Param(1)).Emit(Opcode::add).Return(LastResult());
  script.Public("OnRconCommand").Printf("helper heard %s", TextParam(0)).Return(0);
  return script.FileContents();
}

class ServerScriptsTest : public ::testing::Test {
 protected:
  // Every script is on disk before a test starts the server; the configuration each test writes
  // then picks the ones to load.
  void SetUp() override {
    server_.Write("gamemodes/alpha.amx", GameMode("alpha"));
    server_.Write("gamemodes/beta.amx", GameMode("beta"));
    server_.Write("filterscripts/helper.amx", Helper());
  }

  ServerProcess server_;
};

TEST_F(ServerScriptsTest, RunsTheGameModeAndFilterScriptsWithTimersSleepAndCalls) {
  server_.Configure("gamemode0 alpha\nfilterscripts helper\n");
  server_.Start();
  ASSERT_TRUE(server_.WaitForLog("alpha main woke")) << server_.Log();
  ASSERT_TRUE(server_.WaitForLog("alpha timer, sum 5")) << server_.Log();
  // The copy is taken only after both waits, so the start of the log is complete whichever of the
  // two lines came first.
  const std::string log = server_.Log();
  // One unbroken string pins the order: the filterscript is initialised before the gamemode, and
  // `OnGameModeInit` runs before `main`.
  EXPECT_THAT(log, HasSubstr("  Loading filterscript 'helper.amx'...\nhelper init\n"
                             "  Loaded 1 filterscripts.\n\nalpha init\nalpha main sleeps\n"));

  const QueryClient query(server_.Port());
  EXPECT_THAT(query.RunRcon(ServerProcess::kRconPassword, "what now"),
              ::testing::Contains("helper heard what now"));
  // The log is read again after the stop, because the exit lines are written during the shutdown.
  EXPECT_EQ(server_.Stop(), 0);
  EXPECT_THAT(server_.Log(), HasSubstr("--- Server Shutting Down.\nalpha exit\n"));
}

// The pause between gamemodes lasts twelve seconds of real time.
TEST_F(ServerScriptsTest, RotatesTheGameModesWhenTheRemoteConsoleAsks) {
  // No filterscripts are configured here, so nothing provides `Add` and the timers print a sum of
  // 0.
  server_.Configure("gamemode0 alpha 1\ngamemode1 beta 1\n");
  server_.Start();
  ASSERT_TRUE(server_.WaitForLog("alpha timer")) << server_.Log();
  const QueryClient query(server_.Port());
  query.RunRcon(ServerProcess::kRconPassword, "gmx");
  // The wait has to outlast the twelve second pause with room to spare.
  ASSERT_TRUE(server_.WaitForLog("beta init", std::chrono::seconds(40))) << server_.Log();
  EXPECT_THAT(server_.Log(), HasSubstr("alpha exit\n"));
  ASSERT_TRUE(server_.WaitForLog("beta timer, sum 0")) << server_.Log();
  EXPECT_EQ(server_.Stop(), 0);
}

TEST_F(ServerScriptsTest, RunsOnWithoutAGameModeThatFailsToLoad) {
  server_.Write("gamemodes/broken.amx", "not a script");
  server_.Configure("gamemode0 broken\n");
  server_.Start();
  // This line appears although the gamemode failed, which shows that startup went on; the failure
  // must be in the log by then.
  ASSERT_TRUE(server_.WaitForLog("Number of vehicle models")) << server_.Log();
  EXPECT_THAT(server_.Log(), HasSubstr("Failed to load 'gamemodes/broken.amx' script.\n"));
  EXPECT_EQ(server_.Stop(), 0);
}

}  // namespace
