#include "server/scripting/script_timer_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/server/scripting/script_host_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A gamemode is running, so that timers fire.
struct Timers : FakeScriptGame {
  explicit Timers(const ScriptBuilder& script) : mode(StartGameMode(script)) {}

  // How many of `ticks` passes of `ms` each it took until something was noted.
  int TicksUntilNoted(int ms, int ticks) {
    const size_t before = noted.size();
    for (int tick = 1; tick <= ticks; ++tick) {
      timers->Tick(ms);
      if (noted.size() != before) return tick;
    }
    return 0;
  }

  GameMode& mode;
};

TEST(ScriptTimers, NumberTimersFromOneAndNeverGiveAnIdTwice) {
  ScriptBuilder script;
  script.Public("Fire").Call("Note", 1);
  Timers game(script);
  ScriptTimerManager& timers = *game.timers;
  EXPECT_EQ(timers.New("Fire", 10, false, &game.mode.Machine()), 1);
  EXPECT_EQ(timers.New("Fire", 10, false, &game.mode.Machine()), 2);
  timers.Tick(10);
  EXPECT_EQ(timers.Count(), 0u);
  EXPECT_EQ(timers.New("Fire", 10, false, &game.mode.Machine()), 3);
  EXPECT_EQ(timers.New(std::string(300, 'n'), 10, false, nullptr), 4);
  EXPECT_EQ(timers.Find(4)->name.size(), 254u);
}

TEST(ScriptTimers, NumberAgainFromOneOnceTheGreatestIdIsGiven) {
  ScriptBuilder script;
  script.Public("Again").Call("Note", 1).Call("SetTimer", "Again", 0, 0).Return(0);
  script.Public("Last").Call("Note", 2).Return(0);
  Timers game(script);
  ScriptMachine* const owner = &game.mode.Machine();
  ScriptTimerManager& timers = *game.timers;
  timers.ContinueNumberingAfter(INT32_MAX - 1);
  EXPECT_EQ(timers.New("Last", 10, true, owner), INT32_MAX);
  EXPECT_EQ(timers.New("Again", 0, false, owner), 1);

  // The timer with the greatest id still runs, and the one made in the pass waits for the next.
  for (int pass = 0; pass < 2; ++pass) {
    game.noted.clear();
    timers.Tick(10);
    EXPECT_THAT(game.noted, ElementsAre(Values({1}), Values({2})));
  }
  EXPECT_NE(timers.Find(3), nullptr);

  // Pending ids are passed over, the greatest included.
  timers.ContinueNumberingAfter(2);
  EXPECT_EQ(timers.New("Last", 10, false, owner), 4);
  timers.ContinueNumberingAfter(INT32_MAX - 1);
  EXPECT_EQ(timers.New("Last", 10, false, owner), 1);
}

TEST(ScriptTimers, CountWholeMillisecondsAndDropTheOvershoot) {
  ScriptBuilder script;
  script.Public("Fire").Call("Note", 1);
  Timers game(script);
  game.timers->New("Fire", 1000, true, &game.mode.Machine());
  EXPECT_EQ(game.TicksUntilNoted(5, 1000), 200);

  // 30 ms too far at the fourth tick: the next call is a whole interval after that.
  game.timers->Kill(1);
  game.timers->Tick(1);
  game.timers->New("Fire", 100, true, &game.mode.Machine());
  EXPECT_EQ(game.TicksUntilNoted(130, 10), 1);
  EXPECT_EQ(game.TicksUntilNoted(30, 10), 4);
}

TEST(ScriptTimers, CallTheOwnersPublicWithTheStoredArguments) {
  ScriptBuilder script;
  script.Variable("values", CellArray({10, 20, 30}));
  script.Variable("size", 3);
  script.Variable("empty", "");
  script.Public("WithArray")
      .Call("NoteArray", Param(0), Param(1))
      .Call("Note", Param(1))
      .SetElement(TextParam(0), 0, 11)
      .Return(0);
  script.Public("Overwrite").Return(0);
  script.Public("WithText").Call("NoteArray", Param(0), 2).Call("Note", Param(1)).Return(0);
  script.Public("Start")
      .Call("SetTimerEx", "WithArray", 10, 1, "ai", Global("values"), ByRef(Global("size")))
      .Call("SetTimerEx", "WithText", 10, 0, "sS", Global("empty"), ByRef(77))
      .Return(0);
  Timers game(script);
  game.mode.CallPublic("Start");
  // A call in between takes the heap where the creating public had it.
  game.mode.Raise(Event<std::string_view>{"Overwrite", Walk::All, 0, 0}, "zzzzzzzzzzzz");
  game.timers->Tick(10);
  game.timers->Tick(10);
  EXPECT_THAT(game.noted, ElementsAre(Values({10, 20, 30}), Values({3}), Values({1, 0}),
                                      Values({77}), Values({11, 20, 30}), Values({3})));
}

TEST(ScriptTimers, RefuseAFormatThatReachesBeyondWhatWasPassed) {
  ScriptBuilder script;
  script.Variable("values", CellArray({1, 2}));
  script.Public("Make")
      .Call("SetTimerEx", "F", 10, 0, "dd", ByRef(1))
      .Call("Note", LastResult())
      .Call("SetTimerEx", "F", 10, 0, "a", Global("values"))
      .Call("Note", LastResult())
      .Call("SetTimerEx", "F", 10, 0, "ai", Global("values"), ByRef(-1))
      .Call("Note", LastResult())
      .Call("SetTimerEx", "F", 10, 0, "ai", Global("values"), ByRef(1'000'000))
      .Call("Note", LastResult())
      .Call("SetTimerEx", "F", 10, 0, "d", 0x7FFFFFF0)
      .Call("Note", LastResult())
      .Call("SetTimerEx", "F", 10, 0, "", 5)
      .Call("Note", LastResult())
      .Return(0);
  Timers game(script);
  game.mode.CallPublic("Make");
  EXPECT_THAT(game.noted, ElementsAre(Values({0}), Values({0}), Values({0}), Values({0}),
                                      Values({0}), Values({1})));
}

TEST(ScriptTimers, LogARefusedParameterCount) {
  ScriptBuilder script;
  ScriptValues tooMany = {"F", 10, 0, ""};
  tooMany.resize(261, ScriptValue(0));
  script.Public("Make")
      .Call("SetTimerEx", "F", 10, 0)
      .Call("Note", LastResult())
      .CallWith("SetTimerEx", tooMany)
      .Call("Note", LastResult())
      .Return(0);
  Timers game(script);
  const LogLines log;
  game.mode.CallPublic("Make");
  EXPECT_THAT(log.Lines(), ElementsAre("SCRIPT: Bad parameter count (3 < 4): ",
                                       "SCRIPT: Bad parameter count (261 > 260): "));
  EXPECT_THAT(game.noted, ElementsAre(Values({0}), Values({0})));
  EXPECT_EQ(game.timers->Count(), 0u);
}

TEST(ScriptTimers, KeepTheScheduleOfACallThatDoesNotFitOrHasNoPublic) {
  ScriptBuilder script;
  script.Variable("big", CellArray(std::vector<cell>(1500, 7)));
  script.Variable("size", 1500);
  script.Public("Fire").Call("Note", 1).Return(0);
  script.Public("Make")
      .Call("SetTimerEx", "Fire", 10, 1, "ai", Global("big"), ByRef(Global("size")))
      .Call("SetTimer", "Missing", 10, 0)
      .Return(0);
  // Heap and stack hold 1024 cells together.
  ImageOptions small;
  small.stackBytes = 4 * 1024;
  FakeScriptGame game;
  game.folder.Write("gamemodes/small.amx", script.FileContents(small));
  game.gameMode = std::make_unique<GameMode>(game);
  ASSERT_TRUE(game.gameMode->Load("gamemodes/small.amx"));
  game.gameMode->CallPublic("Make");
  const MachineRegisters before = MachineRegisters::Of(game.gameMode->Machine());
  EXPECT_EQ(game.timers->Count(), 2u);
  game.timers->Tick(10);
  game.timers->Tick(10);
  EXPECT_THAT(game.noted, IsEmpty());
  EXPECT_EQ(game.timers->Count(), 1u);
  EXPECT_EQ(game.timers->Find(1)->remaining, 10);
  EXPECT_EQ(MachineRegisters::Of(game.gameMode->Machine()), before);
}

TEST(ScriptTimers, FinishAPassThatCallbacksChangeUnderIt) {
  ScriptBuilder script;
  // Each re-creates itself at once: the pass must still end.
  script.Public("Again").Call("Note", 1).Call("SetTimer", "Again", 0, 0).Return(0);
  script.Public("KillsNext").Call("Note", 2).Call("KillTimer", 4).Return(0);
  script.Public("Killed").Call("Note", 3).Return(0);
  script.Public("KillsItself").Call("Note", 4).Call("KillTimer", 5).Return(0);
  Timers game(script);
  ScriptMachine* const owner = &game.mode.Machine();
  ScriptTimerManager& timers = *game.timers;
  for (const char* name : {"Again", "Again", "KillsNext", "Killed"}) {
    timers.New(name, 0, false, owner);
  }
  timers.New("KillsItself", 0, true, owner);
  timers.Tick(1);
  EXPECT_THAT(game.noted, ElementsAre(Values({1}), Values({1}), Values({2}), Values({4})));
  EXPECT_EQ(timers.Count(), 2u);
  EXPECT_NE(timers.Find(6), nullptr);
  game.noted.clear();
  timers.Tick(1);
  EXPECT_THAT(game.noted, ElementsAre(Values({1}), Values({1})));
  EXPECT_NE(timers.Find(9), nullptr);
}

TEST(ScriptTimers, CallNothingWhileNoGamemodeRuns) {
  FakeScriptGame game;
  ScriptBuilder script;
  script.Public("Fire").Call("Note", 1).Return(0);
  ASSERT_TRUE(game.LoadFilterScript(script, "fs"));
  game.timers->New("Fire", 10, false, game.filterScripts->Slot(0));
  game.timers->New("Fire", 10, true, game.filterScripts->Slot(0));
  game.timers->Tick(10);
  EXPECT_THAT(game.noted, IsEmpty());
  EXPECT_EQ(game.timers->Count(), 1u);
  EXPECT_TRUE(game.filterScripts->UnloadFilterScriptByName("fs"));
  EXPECT_EQ(game.timers->Count(), 0u);
  game.timers->Kill(2);
  EXPECT_EQ(game.timers->Count(), 0u);
}

}  // namespace
