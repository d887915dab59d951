/*
 * Runs small scripts in a fake game to pin down whom CallRemoteFunction and CallLocalFunction
 * reach, how they pass arguments and what they return. The scripts report through Note and
 * NoteArray, and the tests compare the collected trace in game.noted, where order matters as much
 * as content. A call that comes back is noted through LastResult, so one trace shows both the
 * callee's view and the caller's.
 */
#include "server/scripting/calls_between_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/server/scripting/script_host_fixture.h"

namespace {

using testing::ElementsAre;

// The script can be either end of a call: "Call" sends 8 to "Called", which notes `id` beside it,
// so the trace tells which script ran.
ScriptBuilder Returning(cell id, cell answer) {
  ScriptBuilder script;
  script.Public("Called").Call("Note", id, Param(0)).Return(answer);
  script.Public("Call").Call("CallRemoteFunction", "Called", "d", ByRef(8)).Return(LastResult());
  return script;
}

TEST(CallsBetweenScripts, CallTheGamemodeThenEachFilterScriptThatHasThePublic) {
  FakeScriptGame game;
  ScriptBuilder without;
  // With no "Called" of its own, this script can only call; as a target it is passed over and
  // leaves no note.
  without.Public("Call").Call("CallRemoteFunction", "Called", "d", ByRef(8)).Return(LastResult());
  ASSERT_TRUE(game.LoadFilterScript(without, "without"));
  ASSERT_TRUE(game.LoadFilterScript(Returning(1, 3), "first"));
  // Between gamemodes only the filterscripts take part.
  EXPECT_EQ(game.filterScripts->CallPublic("Call"), 3);
  // Both scripts have "Call", so it runs twice, and each run reaches the one script with "Called".
  EXPECT_THAT(game.noted, ElementsAre(Values({1, 8}), Values({1, 8})));

  ASSERT_TRUE(game.LoadFilterScript(Returning(2, 7), "second"));
  game.StartGameMode(Returning(0, 5));
  game.noted.clear();
  // The answers come in as 5, 3 and 7, and the last one stands. The calling gamemode is a target
  // too.
  EXPECT_EQ(game.gameMode->CallPublic("Call"), 7);
  EXPECT_THAT(game.noted, ElementsAre(Values({0, 8}), Values({1, 8}), Values({2, 8})));
}

TEST(CallsBetweenScripts, CallLocallyWithCopiesThatTheHeapGivesBack) {
  FakeScriptGame game;
  ScriptBuilder script;
  script.Variable("values", CellArray({4, 5}));
  script.Variable("size", 2);
  script.Variable("empty", "");
  // Writing 99 into the array parameter is the probe: the caller notes its own array afterwards
  // and must still find 4 and 5.
  script.Public("Take")
      .Call("NoteArray", Param(0), Param(1))
      .SetElement(TextParam(0), 0, 99)
      .Call("NoteArray", Param(2), 2)
      .Call("Note", Param(3))
      .Return(6);
  script.Public("Nested").Call("Note", Param(0)).Return(Param(0));
  script.Public("Start")
      .Call("CallLocalFunction", "Take", "aisd", Global("values"), ByRef(Global("size")),
            Global("empty"), ByRef(12))
      .Call("Note", LastResult())
      .Call("NoteArray", Global("values"), 2)
      .Call("CallLocalFunction", "Nested", "d", ByRef(3))
      .Call("Note", LastResult())
      .Return(0);
  GameMode& mode = game.StartGameMode(script);
  // Copied arguments take room in the machine while a call runs, so equal registers afterwards
  // show that nothing stayed behind.
  const MachineRegisters before = MachineRegisters::Of(mode.Machine());
  mode.CallPublic("Start");
  EXPECT_THAT(game.noted, ElementsAre(Values({4, 5}), Values({1, 0}), Values({12}), Values({6}),
                                      Values({4, 5}), Values({3}), Values({3})));
  EXPECT_EQ(MachineRegisters::Of(mode.Machine()), before);
}

TEST(CallsBetweenScripts, CallNothingWhenTheCallIsRefused) {
  FakeScriptGame game;
  ScriptBuilder script;
  script.Public("Called").Call("Note", 1).Return(4);
  // Each refusal yields 0 without a note from "Called": no format, no name, fewer values than the
  // format asks for, an "a" without its length, and an unknown public. The last call is valid and
  // notes 1, then 4.
  script.Public("Start")
      .Call("CallRemoteFunction", "Called")
      .Call("Note", LastResult())
      .Call("CallLocalFunction", "", "")
      .Call("Note", LastResult())
      .Call("CallLocalFunction", "Called", "dd", ByRef(1))
      .Call("Note", LastResult())
      .Call("CallRemoteFunction", "Called", "a", ByRef(1))
      .Call("Note", LastResult())
      .Call("CallRemoteFunction", "Missing", "")
      .Call("Note", LastResult())
      .Call("CallRemoteFunction", "Called", "")
      .Call("Note", LastResult())
      .Return(0);
  GameMode& mode = game.StartGameMode(script);
  const LogLines log;
  mode.CallPublic("Start");
  EXPECT_THAT(log.Lines(), ElementsAre("SCRIPT: Bad parameter count (1 < 2): "));
  EXPECT_THAT(game.noted, ElementsAre(Values({0}), Values({0}), Values({0}), Values({0}),
                                      Values({0}), Values({1}), Values({4})));
}

TEST(CallsBetweenScripts, GoOnWithTheNextScriptWhenACopyDoesNotFit) {
  FakeScriptGame game;
  ScriptBuilder small;
  small.Public("Called").Call("Note", 1).Return(1);
  ImageOptions tiny;
  // Even at two bytes a cell, the 600 cells passed below need 1200 bytes, more than this script's
  // whole stack.
  tiny.stackBytes = 1024;
  game.folder.Write("filterscripts/small.amx", small.FileContents(tiny));
  ASSERT_TRUE(game.filterScripts->LoadFilterScript("small"));
  ScriptBuilder caller;
  caller.Variable("big", CellArray(std::vector<cell>(600, 1)));
  caller.Variable("size", 600);
  caller.Public("Called").Call("Note", 2).Return(2);
  caller.Public("Start")
      .Call("CallRemoteFunction", "Called", "ai", Global("big"), ByRef(Global("size")))
      .Call("Note", LastResult())
      .Return(0);
  ASSERT_TRUE(game.LoadFilterScript(caller, "caller"));
  game.filterScripts->CallPublic("Start");
  // The first 2 is the note of the caller's own "Called", the second its result; the small script
  // neither ran nor ended the walk.
  EXPECT_THAT(game.noted, ElementsAre(Values({2}), Values({2})));
}

}  // namespace
