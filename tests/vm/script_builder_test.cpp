#include "support/script/script_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/script/loaded_script.h"

namespace {

using testing::ElementsAre;

std::vector<std::string> g_printed;

// Knows only "%d" and "%s".
cell Printf(ScriptMachine* machine, cell* params) {
  const NativeArgs args(params);
  const ScriptMemory memory(machine);
  std::string line = memory.Text(args[1]);
  for (int number = 2; number <= args.Count(); ++number) {
    const size_t at = line.find('%');
    line.replace(at, 2,
                 line[at + 1] == 's' ? memory.Text(args[number])
                                     : std::to_string(memory.Read(args[number]).value()));
  }
  g_printed.push_back(line);
  return static_cast<cell>(line.size());
}

TEST(ScriptBuilder, PassesEveryKindOfValue) {
  ScriptBuilder builder;
  builder.Variable("greeting", "hi").Variable("score", 7);
  builder.Public("OnText").PrintParams("ds", "first ").Locals(1).Set(Local(0), 5);
  builder.Printf("%s %d %d %d %s", Global("greeting"), Global("score"), Local(0), -3,
                 PackedText("packed"));
  builder.Printf("%d %s", LastResult(), TextParam(1)).Return(Param(0));

  LoadedScript script(builder);
  g_printed.clear();
  EXPECT_EQ(script.Register("printf", Printf).Run("OnText", 3, "hello"), Returned(3));
  EXPECT_THAT(g_printed, ElementsAre("first OnText 3 hello", "hi 7 5 -3 packed", "16 hello"));
}

TEST(ScriptBuilder, BranchesLoopsAndCallsItsOwnFunctions) {
  ScriptBuilder builder;
  builder.Variable("text", "abc");
  builder.Function("IsTwo").IfEqual(Param(0), 2, [&] { builder.Return(true); });
  builder.Public("Count").Locals(1).For(Local(0), 0, Param(0), [&] {
    builder.Increment(Global("turns")).CallFunction("IsTwo", {Local(0)});
    builder.If(LastResult(), [&] { builder.SetElement(Global("text"), 1, 'X'); });
  });

  LoadedScript script(builder);
  EXPECT_EQ(script.Run("Count", 2), Returned(0));
  EXPECT_EQ(script.Text("text"), "abc");
  EXPECT_EQ(script.Run("Count", 3), Returned(0));
  EXPECT_EQ(script.Text("text"), "aXc");
  EXPECT_EQ(script.Cell("turns"), 5);
}

// "Put" stores its second parameter at the index of its first and returns what was there.
TEST(ScriptBuilder, ReadsAndWritesAnArrayAtAnIndexKnownOnlyWhenItRuns) {
  ScriptBuilder builder;
  builder.Variable("before", 7).Variable("slots", CellArray({10, 20, 30})).Variable("after", 8);
  builder.Public("Put")
      .Locals(1)
      .LoadElement(Global("slots"), Param(0))
      .Set(Local(0), LastResult())
      .StoreElement(Global("slots"), Param(0), Param(1))
      .Return(Local(0));

  LoadedScript script(builder);
  EXPECT_EQ(script.Run("Put", 2, 99), Returned(30));
  EXPECT_EQ(script.Run("Put", 0, 5), Returned(10));
  // Past either end the run stops before it reads or writes a neighbour.
  for (const cell outside : {3, -1}) {
    EXPECT_EQ(script.Run("Put", outside, 1), Aborted(VM_RESULT_INDEX_OUT_OF_BOUNDS)) << outside;
  }
  EXPECT_THAT(script.Cells("slots", 3), ElementsAre(5, 20, 99));
  EXPECT_EQ(script.Cell("before"), 7);
  EXPECT_EQ(script.Cell("after"), 8);
}

TEST(ScriptBuilder, CallsOneNativeAndGivesBackWhatItWrote) {
  const ScriptNative halve = [](ScriptMachine* machine, cell* params) {
    const NativeArgs args(params);
    const ScriptMemory memory(machine);
    memory.Write(args[2], FloatToCell(args.Float(1) / 2));
    memory.WriteString(args[3], memory.Text(args[4]), 4);
    return args.Count();
  };
  const auto attach = [&](ScriptMachine* machine) {
    vm_Register(machine, vm_MakeNativeEntry("Halve", halve), 1);
  };

  const NativeOutcome call = CallNative(attach, "Halve", 3.0f, ByRef(), OutBuffer(4), "abcdef");
  EXPECT_EQ(call, Returned(4));
  EXPECT_EQ(call.Float(1), 1.5f);
  EXPECT_EQ(call.Text(2), "abc");
}

}  // namespace
