#include "server/scripting/script_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/script/loaded_script.h"
#include "vm/machine.h"

namespace {

using testing::ElementsAre;

cell Nothing(ScriptMachine*, cell*) { return 0; }

TEST(ScriptCall, LeavesTheRecordAsItFoundItWhateverTheCallDid) {
  ScriptBuilder builder;
  builder.Public("Sleeps").Sleep(5);
  builder.Public("Fails").LoadPri(1).LoadAlt(0).Emit(Opcode::divide_signed);
  builder.Public("Returns").Return(Param(0));
  LoadedScript script(builder);
  ScriptMachine& machine = *script.Machine();
  const MachineRegisters before = MachineRegisters::Of(machine);

  const struct {
    const char* name;
    std::string text;
    std::optional<cell> result;
  } cases[] = {
      {"Returns", "short", 7},
      {"Sleeps", "a", std::nullopt},
      {"Fails", "a", std::nullopt},
      {"Missing", "a", std::nullopt},
      // Too long for the heap: the call does not run.
      {"Returns", std::string(20'000, 'x'), std::nullopt},
  };
  for (const auto& [name, text, result] : cases) {
    {
      ScriptCall call(machine);
      call.PushText(text);
      call.PushValue(7);
      const std::optional<cell> value = call.Call(name);
      EXPECT_EQ(value, result) << name;
    }
    EXPECT_EQ(MachineRegisters::Of(machine), before) << name;
  }
}

TEST(ScriptCall, RefusesAScriptWithUnboundNativesAndLeavesNoArguments) {
  ScriptBuilder builder;
  builder.Public("NeedsANative").Call("absent").Return(1);
  LoadedScript script(builder, [](ScriptMachine* machine) {
    vm_Register(machine, vm_MakeNativeEntry("present", Nothing), 1);
  });
  ScriptMachine& machine = *script.Machine();
  const MachineRegisters before = MachineRegisters::Of(machine);
  {
    ScriptCall call(machine);
    call.PushValue(1);
    call.PushValue(2);
    EXPECT_EQ(call.Exec(0).code, VM_RESULT_NOT_FOUND);
  }
  EXPECT_EQ(MachineRegisters::Of(machine), before);
  EXPECT_EQ(machine.pushed_cells, 0);
}

TEST(ScriptCall, PutsActionsOffUntilTheOutermostCallIntoTheMachineReturns) {
  ScriptBuilder builder;
  builder.Public("Run").Return(1);
  LoadedScript first(builder);
  LoadedScript second(builder);
  std::vector<std::string> done;
  {
    ScriptCall outer(*first.Machine());
    {
      ScriptCall inner(*first.Machine());
      ScriptCall other(*second.Machine());
      EXPECT_TRUE(ScriptCall::IsRunning(*first.Machine()));
      ScriptCall::WhenIdle(*first.Machine(), [&] { done.push_back("first"); });
      ScriptCall::WhenIdle(*second.Machine(), [&] { done.push_back("second"); });
    }
    EXPECT_THAT(done, ElementsAre("second"));
  }
  EXPECT_THAT(done, ElementsAre("second", "first"));
  EXPECT_FALSE(ScriptCall::IsRunning(*first.Machine()));
  ScriptCall::WhenIdle(*first.Machine(), [&] { done.push_back("at once"); });
  EXPECT_THAT(done, ElementsAre("second", "first", "at once"));
}

}  // namespace
