// Console lines that the scripts of a running game send, and that change those very scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/console/variable_store.h"
#include "server/scripting/filter_scripts.h"
#include "support/world/world_test.h"
#include "vm/lib/library_native.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsSubsetOf;

// Runs its text as a console line, as a script's own console native does.
cell RunLine(const LibraryCall& call) {
  Console().RunConsoleLine(call.memory.Text(call.args[1]));
  return 1;
}

constexpr ScriptNativeEntry kNatives[] = {LibraryNative<RunLine>("RunLine")};

class ScriptConsoleLinesTest : public WorldTest {
 protected:
  ScriptConsoleLinesTest() { SetNativeTable(kNatives); }

  FilterScripts& FilterScriptHost() { return *game_->Scripts()->FilterScriptHost(); }
};

TEST_F(ScriptConsoleLinesTest, ReloadAFilterScriptThatAsksForItOnceItsRunIsOver) {
  ScriptBuilder script;
  script.Public("OnFilterScriptInit").PrintParams("", "fs ").Return(1);
  script.Public("OnFilterScriptExit").PrintParams("", "fs ").Return(1);
  script.Public("OnRconCommand").Call("RunLine", "reloadfs fs0").PrintParams("s", "fs ").Return(1);
  StartGame(nullptr, {script});
  ASSERT_NE(FilterScriptHost().Slot(0), nullptr);

  console_.RunConsoleLine("again");
  // The line runs to its end in the old script; then it goes, and comes back.
  EXPECT_THAT(Printed(), ElementsAre("fs OnRconCommand again", "fs OnFilterScriptExit",
                                     "fs OnFilterScriptInit"));
  EXPECT_THAT((std::vector<std::string>{"  Filterscript 'fs0.amx' unloaded.",
                                        "  Filterscript 'fs0.amx' loaded."}),
              IsSubsetOf(Logged()));
  ASSERT_NE(FilterScriptHost().Slot(0), nullptr);
  EXPECT_EQ(FilterScriptHost().Name(0), "fs0");
}

}  // namespace
