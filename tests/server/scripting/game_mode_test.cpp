/*
 * Follows a gamemode through load, events, a sleeping main and unload, and checks what the host
 * gets back at each step. Scripts are either started through the fixture or written to its folder
 * and loaded by path where the log or a failure matters. Their notes, the sent chat lines and the
 * log are the evidence. A failed load leaves a gamemode that answers 0, while a failed run of main
 * leaves one that still takes events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/server/scripting/script_host_fixture.h"
#include "vm/machine.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(GameMode, LoadsThenGreetsItselfAndTheFilterScriptsThenRunsMain) {
  FakeScriptGame game;
  ScriptBuilder filterScript;
  filterScript.Public("OnGameModeInit").Call("Note", 2).Return(1);
  filterScript.Public("OnGameModeExit").Call("Note", 5).Return(1);
  ASSERT_TRUE(game.LoadFilterScript(filterScript, "fs"));
  ScriptBuilder script;
  script.Public("OnGameModeInit").Call("Note", 1).Return(1);
  script.Public("OnGameModeExit").Call("Note", 4).Return(1);
  // Main notes 3 although it was built last: it runs only after both OnGameModeInit calls, so what
  // they set up is there for it.
  script.Main().Call("Note", 3).Return(0);
  GameMode& gameMode = game.StartGameMode(script);
  EXPECT_TRUE(gameMode.IsLoaded());
  EXPECT_FALSE(gameMode.IsSleeping());
  gameMode.Unload();
  EXPECT_FALSE(gameMode.IsLoaded());
  EXPECT_THAT(game.noted,
              ElementsAre(Values({1}), Values({2}), Values({3}), Values({4}), Values({5})));
  // The first "loaded" is the filterscript's and the second the gamemode's. Unloading the gamemode
  // frees only its own script; the filterscript hears of the exit and stays.
  EXPECT_THAT(game.lifecycle, ElementsAre("loaded", "loaded", "unloading", "freed"));
}

TEST(GameMode, ReportsWhatKeepsItFromLoadingOrRunning) {
  FakeScriptGame game;
  // One object goes through all four loads, so a failed load must not spoil the next, and the last
  // one replaces a script that is still loaded.
  GameMode gameMode(game);
  {
    const LogLines log;
    EXPECT_FALSE(gameMode.Load("gamemodes/missing.amx"));
    EXPECT_THAT(log.Lines(), ElementsAre("Failed to load 'gamemodes/missing.amx' script."));
  }
  {
    game.folder.Write("gamemodes/bad.amx", "not an image at all, though long enough to be one");
    const LogLines log;
    EXPECT_FALSE(gameMode.Load("gamemodes/bad.amx"));
    EXPECT_FALSE(gameMode.IsLoaded());
    // An unreadable image gives two lines, the machine's error and then the load's own; a missing
    // file gives only the second.
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_THAT(log.Lines()[0], testing::StartsWith("Script[gamemodes/bad.amx]: Run time error "));
    EXPECT_EQ(log.Lines()[1], "Failed to load 'gamemodes/bad.amx' script.");
  }
  {
    // No `main` is an error of the run, and the gamemode stays loaded.
    ScriptBuilder script;
    script.Public("OnPlayerConnect").Return(7);
    game.folder.Write("gamemodes/nomain.amx", script.FileContents());
    const LogLines log;
    EXPECT_TRUE(gameMode.Load("gamemodes/nomain.amx"));
    EXPECT_THAT(log.Lines(),
                ElementsAre("Script[gamemodes/nomain.amx]: Run time error 20: "
                            "\"" +
                            std::string(vm_ErrorText(VM_RESULT_BAD_ENTRY_POINT)) + "\""));
    // The public still runs and its 7 comes through, so the error in main did not disable the
    // script.
    EXPECT_EQ(gameMode.Raise(events::OnPlayerConnect, 0), 7);
  }
  {
    // The machine refuses every run of a script with unbound natives; the load names them.
    ScriptBuilder script;
    script.Main().Call("Nowhere").Call("Elsewhere").Return(0);
    game.folder.Write("gamemodes/unbound.amx", script.FileContents());
    const LogLines log;
    EXPECT_TRUE(gameMode.Load("gamemodes/unbound.amx"));
    // Just the first line is compared, since the refused runs may log more after it.
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(
        log.Lines()[0],
        "Gamemode 'gamemodes/unbound.amx' cannot run without the natives: Nowhere, Elsewhere");
  }
}

TEST(GameMode, AnswersNothingWhileNoScriptIsLoaded) {
  FakeScriptGame game;
  GameMode gameMode(game);
  EXPECT_FALSE(gameMode.Load("gamemodes/missing.amx"));
  std::string text = "hello";
  // With no script the answer is 0, not the 1 with which a set of filterscripts starts this event,
  // and the line is not sent on.
  EXPECT_EQ(gameMode.OnPlayerText(0, text), 0);
  EXPECT_EQ(gameMode.Raise(events::OnPlayerRequestClass, 0, 1), 0);
  EXPECT_EQ(gameMode.CallPublic("OnPlayerConnect"), 0);
  gameMode.Tick(1.0f);
  EXPECT_THAT(game.sentTexts, IsEmpty());
}

TEST(GameMode, ResumesASleepingMainInTheFirstTickThatFindsItsTimeUsedUp) {
  FakeScriptGame game;
  ScriptBuilder script;
  // Four locals with a 99 in the first would overwrite the 42 of the sleeping main if events ran
  // on the stack it still uses.
  script.Public("OnPlayerConnect").Locals(4).Set(Local(0), 99).Call("Note", Param(0)).Return(1);
  // The local must survive the sleep, and the second sleep of 0 shows that even no time at all
  // waits for another tick.
  script.Main()
      .Locals(1)
      .Set(Local(0), 42)
      .Sleep(1000)
      .Call("Note", Local(0))
      .Sleep(0)
      .Call("Note", 43);
  GameMode& gameMode = game.StartGameMode(script);
  EXPECT_TRUE(gameMode.IsSleeping());
  // The script sleeps 1000 milliseconds, counted here in seconds, and each tick takes off 0.3.
  for (const float left : {1.0f, 0.7f, 0.4f, 0.1f}) {
    EXPECT_NEAR(gameMode.SleepLeft(), left, 1e-5);
    // Events that run meanwhile leave the sleeping `main` where it was.
    EXPECT_EQ(gameMode.Raise(events::OnPlayerConnect, 3), 1);
    gameMode.Tick(0.3f);
  }
  // The fourth tick went from 0.1 to -0.2 without waking the script: a tick looks at the time left
  // before it subtracts. The resume therefore comes with the fifth.
  EXPECT_NEAR(gameMode.SleepLeft(), -0.2f, 1e-5);
  // A plug-in may run the machine without restoring anything.
  ScriptMachine& machine = gameMode.Machine();
  int index = 0;
  ASSERT_EQ(vm_LookupPublic(&machine, "OnPlayerConnect", &index), VM_RESULT_NONE);
  // The argument is pushed and the public run directly on the machine, past the gamemode's own
  // handling, so the resume cannot rely on registers left from the sleep.
  vm_PushValue(&machine, 8);
  EXPECT_EQ(vm_Exec(&machine, nullptr, index), VM_RESULT_NONE);
  // Four events and the direct run make five notes, none of them from main yet.
  EXPECT_EQ(game.noted.size(), 5u);
  gameMode.Tick(0.3f);
  EXPECT_EQ(game.noted.back(), Values({42}));
  EXPECT_TRUE(gameMode.IsSleeping());
  gameMode.Tick(0.3f);
  EXPECT_FALSE(gameMode.IsSleeping());
  EXPECT_EQ(game.noted.back(), Values({43}));
  // Once main has finished, events must still find a usable stack.
  EXPECT_EQ(gameMode.Raise(events::OnPlayerConnect, 4), 1);
  EXPECT_EQ(game.noted.back(), Values({4}));
}

TEST(GameMode, LetsTheScriptShortenAChatLineButNeverLengthenIt) {
  FakeScriptGame game;
  ScriptBuilder script;
  script.Variable("mode", 0);
  // Mode 0 ends "hello" at index 2, mode 1 overwrites the terminator at index 5 with an 'x', and
  // mode 2 returns 0. The first two go on to return 1.
  script.Public("OnPlayerText")
      .IfEqual(Global("mode"), 0, [&] { script.SetElement(TextParam(1), 2, 0); })
      .IfEqual(Global("mode"), 1, [&] { script.SetElement(TextParam(1), 5, 'x'); })
      .IfEqual(Global("mode"), 2, [&] { script.Return(0); })
      .Return(1);
  script.Public("SetMode").Set(Global("mode"), Param(0)).Return(0);
  GameMode& gameMode = game.StartGameMode(script);
  std::string text = "hello";
  EXPECT_EQ(gameMode.OnPlayerText(3, text), 1);
  EXPECT_EQ(text, "he");

  // An event made up on the spot carries the number into the script through a public that the game
  // itself does not raise.
  gameMode.Raise(Event<EventValue>{"SetMode", Walk::All, 0, 0}, 1);
  // The previous call cut the string to "he", so it has to be restored before the attempt to
  // lengthen it.
  text = "hello";
  EXPECT_EQ(gameMode.OnPlayerText(3, text), 1);
  EXPECT_EQ(text, "hello");

  gameMode.Raise(Event<EventValue>{"SetMode", Walk::All, 0, 0}, 2);
  // A result of 0 holds the line back, which is why only two texts were sent.
  EXPECT_EQ(gameMode.OnPlayerText(3, text), 0);
  EXPECT_THAT(game.sentTexts, ElementsAre("3:he", "3:hello"));
}

TEST(GameMode, AsksAboutConnectedPlayersOnlyWhereTheEventSaysSo) {
  FakeScriptGame game;
  ScriptBuilder script;
  script.Public("OnPlayerCommandText").Call("Note", Param(0)).Return(1);
  script.Public("OnPlayerLeaveCheckpoint").Call("Note", Param(0)).Return(1);
  GameMode& gameMode = game.StartGameMode(script);
  // Player 6 is not connected. The command is answered with 0 without running the script, while
  // the checkpoint event reaches it all the same.
  game.connected = {5};
  EXPECT_EQ(gameMode.Raise(events::OnPlayerCommandText, 6, "/a"), 0);
  EXPECT_EQ(gameMode.Raise(events::OnPlayerCommandText, 5, "/a"), 1);
  EXPECT_EQ(gameMode.Raise(events::OnPlayerLeaveCheckpoint, 6), 1);
  EXPECT_THAT(game.noted, ElementsAre(Values({5}), Values({6})));
}

TEST(GameMode, PassesEachKindOfArgumentInItsOwnWidth) {
  FakeScriptGame game;
  ScriptBuilder script;
  script.Public("OnDialogResponse")
      .Call("Note", Param(0), Param(1), Param(2), Param(3))
      .Call("NoteText", TextParam(4));
  script.Public("OnPlayerClickMap").Call("Note", Param(1));
  script.Public("OnRconLoginAttempt").Return(0);
  script.Public("OnClientCheckResponse").Return(9);
  GameMode& gameMode = game.StartGameMode(script);
  // The dialog event below is raised for this player, who has to be connected in case the event
  // asks for that.
  game.connected = {999};
  // The values sit at the edges of narrower types: 65535 must not turn negative, 200 must not wrap
  // as a signed byte, and -2 must keep its sign.
  EXPECT_EQ(gameMode.Raise(events::OnDialogResponse, 999, 65535, 200, -2, "typed"), 0);
  // A float travels as its bit pattern in a cell; converting it to an integer would give the
  // script 1 instead of 1.5.
  EXPECT_EQ(gameMode.Raise(events::OnPlayerClickMap, 1, 1.5f, 0.0f, 0.0f), 0);
  // The result is ignored, or made a truth value.
  EXPECT_EQ(gameMode.Raise(events::OnRconLoginAttempt, "127.0.0.1", "secret", 1), 1);
  EXPECT_EQ(gameMode.Raise(events::OnClientCheckResponse, 1, 2, 3, 4), 1);
  EXPECT_THAT(game.noted, ElementsAre(Values({999, 65535, 200, -2}), Text("typed"),
                                      Values({FloatToCell(1.5f)})));
}

}  // namespace
