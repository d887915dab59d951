/*
 * Exercises the set of filterscripts: how an event travels from slot to slot and its results
 * combine, and how scripts are loaded, refused and unloaded, even while they run. Scripts are
 * walked in slot order, and a freed slot is filled again by a later load. Publics leave their
 * trace in game.noted, while game.lifecycle records when a script is loaded, unloading and freed.
 * Several tests depend on the order in which they load their scripts, because it decides who sees
 * an event first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/server/scripting/script_host_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A filterscript whose publics note `id` and return `answer`.
ScriptBuilder Answering(cell id, cell answer, std::initializer_list<const char*> publics) {
  ScriptBuilder script;
  for (const char* name : publics) script.Public(name).Call("Note", id).Return(answer);
  return script;
}

TEST(FilterScripts, CombineTheirResultsByTheRuleOfTheEvent) {
  // The events take different arguments, so the table holds only their names and each name is
  // turned into its own Raise call here.
  const auto raise = [](FilterScripts& scripts, std::string_view event) -> cell {
    if (event == "OnPlayerSpawn") return scripts.Raise(events::OnPlayerSpawn, 0);
    if (event == "OnPlayerCommandText") return scripts.Raise(events::OnPlayerCommandText, 0, "/x");
    if (event == "OnVehicleMod") return scripts.Raise(events::OnVehicleMod, 0, 1, 1010);
    if (event == "OnPlayerUpdate") return scripts.Raise(events::OnPlayerUpdate, 0);
    return scripts.Raise(events::OnRconLoginAttempt, "127.0.0.1", "x", 0);
  };
  // `first` and `second` are what the two scripts return, and `called` shows how far the walk got.
  // OnPlayerSpawn stops at a 0 and otherwise gives the last result, so 2 and 3 make 3.
  // OnPlayerCommandText stops at the first nonzero result and gives 1 for a 5. OnVehicleMod asks
  // both scripts and gives 1 only if neither returned 0. OnRconLoginAttempt gives 1 whatever the
  // scripts return.
  const struct {
    const char* event;
    cell first;
    cell second;
    cell result;
    std::vector<Noted> called;
  } cases[] = {
      {"OnPlayerSpawn", 0, 1, 0, {Values({1})}},
      {"OnPlayerSpawn", 2, 3, 3, {Values({1}), Values({2})}},
      {"OnPlayerCommandText", 5, 0, 1, {Values({1})}},
      {"OnPlayerCommandText", 0, 0, 0, {Values({1}), Values({2})}},
      {"OnVehicleMod", 1, 0, 0, {Values({1}), Values({2})}},
      {"OnVehicleMod", 0, 1, 0, {Values({1}), Values({2})}},
      {"OnVehicleMod", 2, 3, 1, {Values({1}), Values({2})}},
      // The last result stands, so an earlier veto is lost.
      {"OnPlayerUpdate", 0, 1, 1, {Values({1}), Values({2})}},
      {"OnRconLoginAttempt", 0, 0, 1, {Values({1}), Values({2})}},
  };
  for (const auto& [event, first, second, result, called] : cases) {
    // A new game for each case keeps the notes and loaded scripts of one from reaching the next.
    FakeScriptGame game;
    ASSERT_TRUE(game.LoadFilterScript(Answering(1, first, {event}), "first"));
    ASSERT_TRUE(game.LoadFilterScript(Answering(2, second, {event}), "second"));
    EXPECT_EQ(raise(*game.filterScripts, event), result) << event << " " << first << second;
    EXPECT_EQ(game.noted, called) << event << " " << first << second;
  }
}

TEST(FilterScripts, GiveTheInitialResultWhenNoScriptAnswers) {
  FakeScriptGame game;
  FilterScripts& scripts = *game.filterScripts;
  std::string text = "hi";
  // The starting value belongs to the event: 1 for a chat line, 0 for a console command.
  // CallPublic, which has no event to ask, starts from 0.
  EXPECT_EQ(scripts.Raise(events::OnPlayerText, 0, text), 1);
  EXPECT_EQ(scripts.Raise(events::OnRconCommand, "echo"), 0);
  EXPECT_EQ(scripts.Raise(events::OnVehicleRespray, 0, 1, 2, 3), 1);
  EXPECT_EQ(scripts.CallPublic("Anything"), 0);

  // A script whose run fails counts as not having the public.
  ScriptBuilder broken;
  // Dividing 1 by 0 makes the run fail before it can return a result.
  broken.Public("OnPlayerText").LoadPri(1).LoadAlt(0).Emit(Opcode::divide_signed);
  // The note goes out before the division fails, which proves that the script was entered and that
  // the walk still went on to the next one.
  broken.Public("OnRconCommand").Call("Note", 1).LoadPri(1).LoadAlt(0).Emit(Opcode::divide_signed);
  ASSERT_TRUE(game.LoadFilterScript(broken, "broken"));
  ASSERT_TRUE(game.LoadFilterScript(Answering(2, 0, {"OnRconCommand"}), "next"));
  // The only handler failed, so the initial 1 stands.
  EXPECT_EQ(scripts.Raise(events::OnPlayerText, 0, text), 1);
  EXPECT_EQ(scripts.Raise(events::OnRconCommand, "echo"), 0);
  EXPECT_THAT(game.noted, ElementsAre(Values({1}), Values({2})));
}

TEST(FilterScripts, PassTheRewrittenChatLineFromScriptToScript) {
  FakeScriptGame game;
  ScriptBuilder first;
  // Only the first character changes, so the next script must be handed "Jello" rather than the
  // caller's "hello".
  first.Public("OnPlayerText").SetElement(TextParam(1), 0, 'J').Return(1);
  ScriptBuilder second;
  // The text is noted before the 0 is written at index 3; that 0 ends the string after three
  // characters, and the caller gets "Jel" back.
  second.Public("OnPlayerText")
      .Call("NoteText", TextParam(1))
      .SetElement(TextParam(1), 3, 0)
      .Return(1);
  ASSERT_TRUE(game.LoadFilterScript(first, "first"));
  ASSERT_TRUE(game.LoadFilterScript(second, "second"));
  std::string text = "hello";
  EXPECT_EQ(game.filterScripts->Raise(events::OnPlayerText, 0, text), 1);
  EXPECT_EQ(text, "Jel");
  EXPECT_THAT(game.noted, ElementsAre(Text("Jello")));
}

TEST(FilterScripts, RefuseADuplicateAnywhereAndNamesTheyCannotHold) {
  FakeScriptGame game;
  ScriptBuilder script;
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(game.LoadFilterScript(script, name));
  // Unloading "b" leaves a gap in slot 1 with "c" behind it. A search for duplicates that ended at
  // the first empty slot would miss "c" and load it twice.
  EXPECT_TRUE(game.filterScripts->UnloadFilterScriptByName("b"));
  EXPECT_FALSE(game.filterScripts->UnloadFilterScriptByName("b"));
  EXPECT_FALSE(game.filterScripts->LoadFilterScript("c"));
  EXPECT_EQ(game.filterScripts->Count(), 2);
  EXPECT_EQ(game.filterScripts->Name(1), "");
  // The new script goes into the gap and not behind "c", so a slot number says nothing about the
  // order of loading once something was unloaded.
  ASSERT_TRUE(game.LoadFilterScript(script, "d"));
  EXPECT_EQ(game.filterScripts->Name(1), "d");

  EXPECT_FALSE(game.filterScripts->LoadFilterScript(""));
  // The limit on a name's length lies between these two: 200 characters load, 255 do not.
  EXPECT_FALSE(game.LoadFilterScript(script, std::string(255, 'n')));
  EXPECT_TRUE(game.LoadFilterScript(script, std::string(200, 'n')));
  EXPECT_FALSE(game.filterScripts->LoadFilterScript("missing"));
}

TEST(FilterScripts, HoldSixteenAndRefuseTheSeventeenthBeforeItsFileOpens) {
  FakeScriptGame game;
  ScriptBuilder script;
  // Fills every slot, so that the next load can fail only for lack of room.
  for (int number = 0; number < FilterScripts::kMaxFilterScripts; ++number) {
    ASSERT_TRUE(game.LoadFilterScript(script, "fs" + std::to_string(number)));
  }
  // Not even a bad file gets as far as its log line.
  game.folder.Write("filterscripts/bad.amx", "not an image");
  const LogLines log;
  EXPECT_FALSE(game.filterScripts->LoadFilterScript("bad"));
  EXPECT_THAT(log.Lines(), IsEmpty());
  EXPECT_EQ(game.filterScripts->Count(), 16);
  game.filterScripts->UnloadAll();
  EXPECT_EQ(game.filterScripts->Count(), 0);
}

TEST(FilterScripts, LogWhatKeepsAScriptFromLoadingOrRunning) {
  FakeScriptGame game;
  game.folder.Write("filterscripts/bad.amx", "not an image at all, though long enough to be one");
  {
    // The block ends this capture before the next one starts, so each expectation sees just the
    // lines of its own load.
    const LogLines log;
    EXPECT_FALSE(game.filterScripts->LoadFilterScript("bad"));
    EXPECT_THAT(log.Lines(), ElementsAre("Failed to load 'bad.amx' filterscript."));
    EXPECT_EQ(game.filterScripts->Count(), 0);
    // A failed load must leave the slot empty as well as the count at 0, or a walk over the slots
    // would meet a script that never loaded.
    EXPECT_EQ(game.filterScripts->Slot(0), nullptr);
  }
  ScriptBuilder unbound;
  // The public would return 1 if it ran. The load succeeds and one log line names both natives,
  // yet the event keeps its initial 0.
  unbound.Public("OnRconCommand").Call("Nowhere").Call("Elsewhere").Return(1);
  const LogLines log;
  EXPECT_TRUE(game.LoadFilterScript(unbound, "unbound"));
  EXPECT_THAT(log.Lines(), ElementsAre("Filterscript 'unbound.amx' cannot run without the "
                                       "natives: Nowhere, Elsewhere"));
  EXPECT_EQ(game.filterScripts->Raise(events::OnRconCommand, "x"), 0);
}

TEST(FilterScripts, LoadAnImageFromMemorySilently) {
  FakeScriptGame game;
  ScriptBuilder script;
  script.Public("OnFilterScriptInit").Call("Note", 1).Return(1);
  const std::vector<uint8_t> image = script.Build();
  const LogLines log;
  // OnFilterScriptInit runs as it does for a file, and the single note of 1 shows that the
  // duplicate after it was refused before running.
  EXPECT_TRUE(game.filterScripts->LoadFilterScriptFromMemory("memory", image.data()));
  EXPECT_FALSE(game.filterScripts->LoadFilterScriptFromMemory("memory", image.data()));
  std::vector<uint8_t> broken = image;
  broken[4] = 0;  // The magic number.
  // The name "broken" is still free, so the image alone is the reason for the refusal. A bad file
  // gets a log line, a bad image in memory does not.
  EXPECT_FALSE(game.filterScripts->LoadFilterScriptFromMemory("broken", broken.data()));
  EXPECT_THAT(log.Lines(), IsEmpty());
  EXPECT_THAT(game.noted, ElementsAre(Values({1})));
  EXPECT_EQ(game.filterScripts->Count(), 1);
  EXPECT_EQ(game.filterScripts->Name(0), "memory");
}

TEST(FilterScripts, RecordTheNameBeforeTheScriptFirstRuns) {
  FakeScriptGame game;
  ScriptBuilder script;
  // While its own init runs, the script already counts as loaded: FsCount gives 1, and loading
  // "self" again gives 0 as a duplicate. If the name were recorded only afterwards, the script
  // could load itself over and over.
  script.Public("OnFilterScriptInit")
      .Call("FsCount")
      .Call("Note", LastResult())
      .Call("LoadFs", "self")
      .Call("Note", LastResult());
  script.Public("OnFilterScriptExit").Call("Note", 9);
  EXPECT_TRUE(game.LoadFilterScript(script, "self"));
  EXPECT_THAT(game.noted, ElementsAre(Values({1}), Values({0})));
  EXPECT_EQ(game.filterScripts->Count(), 1);
  EXPECT_THAT(game.lifecycle, ElementsAre("loaded"));
  // Destroying the set unloads what it still holds: OnFilterScriptExit runs and notes 9 before the
  // machine is freed.
  game.filterScripts.reset();
  EXPECT_THAT(game.noted.back(), Values({9}));
  EXPECT_THAT(game.lifecycle, ElementsAre("loaded", "unloading", "freed"));
}

TEST(FilterScripts, UnloadAScriptThatRunsOnlyOnceItsOutermostCallReturns) {
  FakeScriptGame game;
  ScriptBuilder self;
  // The first unload request is accepted with 1 but only marks the script, which therefore goes on
  // to its next calls. The second gives 0, because the script is already marked.
  self.Public("OnRconCommand")
      .Call("UnloadFs", "self")
      .Call("Note", 1, LastResult())
      .Call("UnloadFs", "self")
      .Call("Note", 2, LastResult())
      .Return(0);
  self.Public("OnPlayerUpdate").Call("Note", 3).Return(1);
  self.Public("OnFilterScriptExit").Call("Note", 4).Return(1);
  ScriptBuilder after;
  // Loaded behind "self", this script gets the event once the other is gone: OnFilterScriptExit
  // has noted 4 by then, and FsCount gives 1.
  after.Public("OnRconCommand")
      .Call("Note", 5)
      .Call("FsCount")
      .Call("Note", LastResult())
      .Return(0);
  ASSERT_TRUE(game.LoadFilterScript(self, "self"));
  ASSERT_TRUE(game.LoadFilterScript(after, "after"));
  ScriptTimerManager& timers = *game.timers;
  // The timer repeats, so it would not go away by itself; only the unload of its script can bring
  // the count to 0.
  timers.New("OnPlayerUpdate", 10, true, game.filterScripts->Slot(0));

  EXPECT_EQ(game.filterScripts->Raise(events::OnRconCommand, "x"), 0);
  // Marked, it got no further events; unloaded, it took its timers with it.
  EXPECT_THAT(game.noted,
              ElementsAre(Values({1, 1}), Values({2, 0}), Values({4}), Values({5}), Values({1})));
  EXPECT_EQ(game.filterScripts->Slot(0), nullptr);
  EXPECT_EQ(game.filterScripts->Name(0), "");
  EXPECT_EQ(timers.Count(), 0u);
  // Slot and name are free again as soon as the event returns.
  EXPECT_TRUE(game.LoadFilterScript(self, "self"));
}

TEST(FilterScripts, PutOffTheReloadOfARunningScriptAsAWhole) {
  FakeScriptGame game;
  ScriptBuilder script;
  script.Public("OnRconCommand").Call("Note", 1).Return(0);
  script.Public("OnFilterScriptInit").Call("Note", 0).Return(0);
  script.Public("OnFilterScriptExit").Call("Note", 2).Return(0);
  ASSERT_TRUE(game.LoadFilterScript(script, "fs"));
  std::vector<std::pair<bool, bool>> reports;
  {
    // Holding a ScriptCall makes the script count as running, as if a call further out had not
    // returned yet.
    ScriptCall running(*game.filterScripts->Slot(0));
    // Unload and load share one callback because a duplicate name is refused: the load can succeed
    // only after the old script has gone.
    game.filterScripts->WhenIdle("fs", [&] {
      const bool unloaded = game.filterScripts->UnloadFilterScriptByName("fs");
      reports.emplace_back(unloaded, game.filterScripts->LoadFilterScript("fs"));
    });
    EXPECT_THAT(reports, IsEmpty());
    // This event starts and ends inside the outer call. Its return must not trigger the reload,
    // since the script is idle only when `running` goes out of scope.
    EXPECT_EQ(game.filterScripts->Raise(events::OnRconCommand, "x"), 0);
  }
  EXPECT_THAT(reports, ElementsAre(std::pair(true, true)));
  // Read in order: the first init, the event, the exit of the old script and the init of the new
  // one.
  EXPECT_THAT(game.noted, ElementsAre(Values({0}), Values({1}), Values({2}), Values({0})));
}

}  // namespace
