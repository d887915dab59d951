#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/script/loaded_script.h"
#include "vm/image.h"

namespace {

using enum Opcode;

// What the natives below saw and are to do.
int g_calls = 0;
int g_raise = VM_RESULT_NONE;
int g_hookResult = VM_RESULT_NONE;

cell Sum(ScriptMachine* machine, cell* params) {
  ++g_calls;
  vm_RaiseError(machine, g_raise);
  const NativeArgs args(params);
  return args[1] + args[2] + args[3];
}

int Hook(ScriptMachine*) {
  ++g_calls;
  return std::exchange(g_hookResult, VM_RESULT_NONE);
}

class NativeCall : public testing::Test {
 protected:
  void SetUp() override { g_calls = 0, g_raise = VM_RESULT_NONE; }

  // "twice" calls Sum(a, b) twice through one call site and adds 100 after each.
  static ScriptBuilder Script() {
    ScriptBuilder script;
    script.Public("twice").Locals(1).For(Local(0), 0, 2, [&] {
      script.Call("Sum", Param(0), Param(1))
          .Emit(add_const, 100)
          .Set(Global("total"), LastResult());
    });
    script.Return(Global("total"));
    script.Public("byIndex").Emit(push_const, 7).Emit(push_const, 4);
    script.Emit(pri_const, script.NativeIndex("Sum")).Emit(native_call_pri).Emit(stack_adjust, 8);
    script.Return();
    return script;
  }
};

TEST_F(NativeCall, PatchesTheCallSiteToADirectCall) {
  LoadedScript script(Script());
  script.Register("Sum", Sum);
  std::span<StoredCell> code = ScriptImage(script.Machine()->image).Code();
  const std::vector<cell> before(code.begin(), code.end());

  EXPECT_EQ(script.Run("twice", 1, 2), Returned(103));
  EXPECT_EQ(g_calls, 2);
  // One site changed, to the direct form, and a run through it gives the same.
  size_t changed = 0;
  size_t patched = 0;
  for (size_t index = 0; index < code.size(); ++index) {
    changed += code[index] != before[index];
    patched += before[index] == ToCell(native_call) && code[index] == ToCell(native_call_direct);
  }
  EXPECT_EQ(changed, 2u);
  EXPECT_EQ(patched, 1u);
  EXPECT_EQ(script.Run("twice", 3, 4), Returned(107));
  EXPECT_EQ(script.Run("byIndex"), Returned(7));
  EXPECT_EQ(g_calls, 5);
}

TEST_F(NativeCall, AbortsOrSuspendsWithWhatTheNativeRaises) {
  for (const bool direct : {false, true}) {
    LoadedScript script(Script());
    script.Register("Sum", Sum);
    if (direct) {
      ASSERT_EQ(script.Run("twice", 0, 0), Returned(100));
    }
    const ScriptMachine& machine = *script.Machine();

    g_raise = VM_RESULT_NATIVE_FAILED;
    EXPECT_EQ(script.Run("twice", 1, 2), Aborted(VM_RESULT_NATIVE_FAILED));
    EXPECT_EQ(machine.stack_ptr, machine.stack_top);

    // Suspended after the first call, with its value, and resumed after it.
    g_raise = VM_RESULT_SLEEP_MODE;
    EXPECT_EQ(script.Run("twice", 1, 2), Suspended(3));
    EXPECT_EQ(machine.primary, 3);
    g_raise = VM_RESULT_NONE;
    EXPECT_EQ(script.Resume(), Returned(103));
    EXPECT_EQ(machine.stack_ptr, machine.stack_top);
    EXPECT_EQ(machine.heap_top, machine.heap_low);
  }
}

TEST_F(NativeCall, RefusesArgumentsOutsideTheStack) {
  ScriptBuilder bad;
  bad.Public("f").Emit(push_const, 0x7FFFFFF0).Emit(native_call, bad.NativeIndex("Sum"));
  bad.Public("g").Emit(push_const, -4).Emit(native_call, bad.NativeIndex("Sum"));
  LoadedScript loaded(bad);
  loaded.Register("Sum", Sum);
  // Argument byte counts that reach beyond the stack, or before its top.
  EXPECT_EQ(loaded.Run("f"), Aborted(VM_RESULT_INVALID_MEMORY_ACCESS));
  EXPECT_EQ(loaded.Run("g"), Aborted(VM_RESULT_INVALID_MEMORY_ACCESS));
  EXPECT_EQ(g_calls, 0);
}

TEST_F(NativeCall, PatchesOnlyTheSiteThatMadeTheCall) {
  LoadedScript script(Script());
  script.Register("Sum", Sum);
  ScriptMachine& machine = *script.Machine();
  const std::span<StoredCell> code = ScriptImage(machine.image).Code();
  const std::vector<cell> before(code.begin(), code.end());
  // A plug-in calling the dispatcher itself leaves `cip` wherever the last run left it.
  cell params[] = {0};
  cell result = 0;
  for (const cell cip : {0, 8, 4, 12, 1000000}) {
    machine.cip = cip;
    EXPECT_EQ(vm_Callback(&machine, 0, &result, params), VM_RESULT_NONE);
  }
  EXPECT_EQ(std::vector<cell>(code.begin(), code.end()), before);
  EXPECT_EQ(vm_Callback(&machine, 1, &result, params), VM_RESULT_BAD_ENTRY_POINT);
}

TEST_F(NativeCall, SuspendsInScriptCodeAndResumesWithStackAndHeap) {
  ScriptBuilder builder;
  builder.Public("f").Locals(1).Set(Local(0), Param(0)).Emit(heap_adjust, 8);
  builder.Sleep(5).Emit(pri_read_register, 2).Emit(alt_const, 0).Emit(subtract);
  builder.Emit(pri_store_global, builder.AddressOf("heap")).Emit(pri_load_local, -4);
  builder.Emit(add_const, 1).Return();
  LoadedScript script(builder);
  const ScriptMachine& machine = *script.Machine();
  const cell heapLow = machine.heap_low;

  EXPECT_EQ(script.Run("f", 41), Suspended(5));
  EXPECT_EQ(machine.heap_top, heapLow + 8);
  // A position that a plug-in has changed to one inside an instruction is refused.
  const cell position = machine.cip;
  script.Machine()->cip = position - 4;
  EXPECT_EQ(script.Resume(), Aborted(VM_RESULT_INVALID_MEMORY_ACCESS));
  ASSERT_EQ(script.Run("f", 41), Suspended(5));
  EXPECT_EQ(machine.cip, position);
  EXPECT_EQ(script.Resume(), Returned(42));
  EXPECT_EQ(script.Cell("heap"), heapLow + 8);
  EXPECT_EQ(machine.stack_ptr, machine.stack_top);
  EXPECT_EQ(machine.heap_top, heapLow);
}

TEST_F(NativeCall, CallsTheDebugHookAtEachBreak) {
  ScriptBuilder builder;
  builder.Public("f").Emit(pri_const, 1).Emit(debug_break).Emit(add_const, 1).Emit(debug_break);
  builder.Emit(add_const, 1).Return();
  LoadedScript script(builder);
  ASSERT_EQ(vm_SetDebugHook(script.Machine(), Hook), VM_RESULT_NONE);

  EXPECT_EQ(script.Run("f"), Returned(3));
  EXPECT_EQ(g_calls, 2);
  g_hookResult = VM_RESULT_SLEEP_MODE;
  EXPECT_EQ(script.Run("f"), Suspended(1));
  EXPECT_EQ(script.Resume(), Returned(3));
  g_hookResult = VM_RESULT_FORCED_EXIT;
  EXPECT_EQ(script.Run("f"), Aborted(VM_RESULT_FORCED_EXIT));
  EXPECT_EQ(script.Machine()->stack_ptr, script.Machine()->stack_top);
}

// A native may run the machine that called it, once it has saved the record.
cell Reenter(ScriptMachine* machine, cell* params) {
  const NativeArgs args(params);
  if (args[1] == 0) return 0;
  const ScriptMachine saved = *machine;
  int index;
  vm_LookupPublic(machine, "down", &index);
  vm_PushValue(machine, args[1] - 1);
  cell result = 0;
  const int code = vm_Exec(machine, &result, index);
  *machine = saved;
  return code == VM_RESULT_NONE ? result + 1 : -1;
}

TEST_F(NativeCall, RunsNestedInANativeOfTheSameMachine) {
  ScriptBuilder builder;
  builder.Public("down").Call("Reenter", Param(0)).Return();
  LoadedScript script(builder);
  script.Register("Reenter", Reenter);
  EXPECT_EQ(script.Run("down", 20), Returned(20));
  EXPECT_EQ(script.Run("down", 20), Returned(20));
}

}  // namespace
