/*
 * Exercises the core natives through scripts assembled by ScriptBuilder: the argument natives need
 * a real calling function, so their tests put a wrapper function between the public and the
 * native, while plainer ones go through CallNative. An outcome is either a returned cell or the
 * error that aborted the script. The random seed and the property list belong to the process
 * rather than to a script, so draws depend on their order and a property set by one call is found
 * by the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/script/loaded_script.h"
#include "tests/vm/lib/call_at_data_end.h"
#include "tests/vm/lib/fake_system.h"
#include "vm/lib/libraries.h"

namespace {

using testing::ElementsAre;

// Well outside the block of any script made here, and inside the free gap of each.
constexpr cell kFarAway = 1 << 24;
constexpr cell kInTheGap = 8 * 1024;

int AttachCore(ScriptMachine* machine) { return vm_CoreAttach(machine); }

// "Probe" returns the heap space as the machine sees it while a native runs.
cell Probe(ScriptMachine* machine, cell*) { return machine->stack_ptr - machine->heap_top; }

// numargs, getarg and setarg look at the arguments of the function that calls them, hence the
// wrappers. Get with 2, 2 asks for element 2 of argument 2, which is the array, and finds 30.
TEST(CoreNatives, ReadAndWriteTheArgumentsOfTheirCaller) {
  ScriptBuilder builder;
  builder.Variable("array", CellArray({10, 20, 30}));
  builder.Function("CountArgs").Call("numargs").Return();
  builder.Function("GetArg").Call("getarg", Param(0), Param(1)).Return();
  builder.Function("PutArg").Call("setarg", 1, 1, 99).Return();
  builder.Public("Count3").CallFunction("CountArgs", {1, 2, 3}).Return();
  builder.Public("Get")
      .CallFunction("GetArg", {Param(0), Param(1), ByRef(Global("array"))})
      .Return();
  builder.Public("Put").CallFunction("PutArg", {0, Global("array")}).Return();
  // Neither native takes an argument, so the stack is equally deep in both calls and Probe gives
  // the exact number that heapspace must have returned.
  builder.Public("Space")
      .Call("heapspace")
      .Set(Global("space"), LastResult())
      .Call("Probe")
      .Return();
  LoadedScript script(builder, AttachCore);
  script.Register("Probe", Probe);

  EXPECT_EQ(script.Run("Count3"), Returned(3));
  EXPECT_EQ(script.Run("Get", 2, 2), Returned(30));
  EXPECT_EQ(script.Run("Get", 2, 0), Returned(10));
  EXPECT_EQ(script.Run("Put"), Returned(1));
  EXPECT_THAT(script.Cells("array", 3), ElementsAre(10, 99, 30));
  const RunOutcome space = script.Run("Space");
  EXPECT_EQ(space.value, script.Cell("space"));
  EXPECT_GT(space.value, 0);
}

// Argument 0 of the caller holds `address`; the native reaches element `index` from there.
TEST(CoreNatives, RefuseEveryArgumentCellOutsideTheScript) {
  ScriptBuilder builder;
  builder.Variable("array", CellArray({10, 20}));
  builder.Function("GetArg").Call("getarg", Param(1), Param(2)).Return();
  builder.Function("PutArg").Call("setarg", Param(1), Param(2), 7).Return();
  builder.Public("Get").CallFunction("GetArg", {Param(0), Param(1), Param(2)}).Return();
  builder.Public("Put").CallFunction("PutArg", {Param(0), Param(1), Param(2)}).Return();
  LoadedScript script(builder, AttachCore);

  const cell array = script.AddressOf("array");
  // An index counts cells of four bytes: 0x40000000 * 4 is 2^32, which wraps to 0 in 32 bits, so a
  // check made after such a product would see the address of the array itself. An argument number
  // of a million points 4,000,000 bytes away from the frame.
  struct Case {
    cell address, arg, index;
  };
  for (const Case& bad :
       {Case{-4, 0, 0}, Case{kFarAway, 0, 0}, Case{kInTheGap, 0, 0}, Case{array, 0, 0x40000000},
        Case{array, 0, -0x40000000}, Case{array, 1000000, 0}, Case{array, -1000000, 0}}) {
    SCOPED_TRACE(testing::Message() << bad.address << ' ' << bad.arg << ' ' << bad.index);
    EXPECT_EQ(script.Run("Get", bad.address, bad.arg, bad.index), Returned(0));
    EXPECT_EQ(script.Run("Put", bad.address, bad.arg, bad.index), Returned(0));
  }
  EXPECT_THAT(script.Cells("array", 2), ElementsAre(10, 20));
  EXPECT_EQ(script.Run("Put", array, 0, 1), Returned(1));
  EXPECT_THAT(script.Cells("array", 2), ElementsAre(10, 7));
}

TEST(CoreNatives, FindPublicsByName) {
  ScriptBuilder builder;
  builder.Public("First").Public("Second");
  builder.Public("Find").Call("funcidx", TextParam(0)).Return();
  LoadedScript script(builder, AttachCore);

  int second = 0;
  ASSERT_EQ(vm_LookupPublic(script.Machine(), "Second", &second), VM_RESULT_NONE);
  EXPECT_EQ(script.Run("Find", "Second"), Returned(second));
  EXPECT_EQ(script.Run("Find", "Third"), Returned(-1));
  // A name of 63 characters is still looked up and merely not found; one more character aborts the
  // script.
  EXPECT_EQ(script.Run("Find", std::string(63, 'x')), Returned(-1));
  EXPECT_EQ(script.Run("Find", std::string(64, 'x')), Aborted(VM_RESULT_NATIVE_FAILED));
}

TEST(CoreNatives, MapCharactersAndNumbers) {
  struct Case {
    const char* native;
    ScriptValues arguments;
    RunOutcome outcome;
  };
  // A value beyond a byte, such as 300, comes back unchanged, while -63 comes back as its byte,
  // 256 - 63 = 193. toupper accepts a surplus argument where swapchars aborts. Equal bounds suit
  // clamp, but a lower bound above the upper one aborts.
  const Case cases[] = {
      {"swapchars", {0x11223344}, Returned(0x44332211)},
      {"swapchars", {1, 2}, Aborted(VM_RESULT_PARAMETER_ERROR)},
      {"tolower", {'A'}, Returned('a')},
      {"tolower", {300}, Returned(300)},
      {"tolower", {-1}, Returned(-1)},
      // A sign-extended text then equals a zero-extended one when case is ignored.
      {"tolower", {-128}, Returned(128)},
      {"toupper", {'q', 99}, Returned('Q')},
      {"toupper", {-63}, Returned(193)},
      {"min", {-5, 3}, Returned(-5)},
      {"max", {-5, 3}, Returned(3)},
      {"clamp", {5, 1, 3}, Returned(3)},
      {"clamp", {5, 7, 9}, Returned(7)},
      {"clamp", {5, 5, 5}, Returned(5)},
      {"clamp", {5, 3, 1}, Aborted(VM_RESULT_NATIVE_FAILED)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.native);
    EXPECT_EQ(CallNativeWith(AttachCore, test.native, test.arguments), test.outcome);
  }
}

// The seed is the process's, so this needs a process of its own, as ctest gives each test.
TEST(CoreNatives, DrawRandomNumbersFromTheTimeOfTheFirstDraw) {
  FakeSystem system;
  // Has to be set before the first draw, which takes the seed from it. Of the draw 534519559 a
  // maximum of 10 leaves 9; -3 counts as 4294967293, more than the draw, so the draw comes back
  // whole.
  system.now = 1000;
  EXPECT_EQ(CallNative(AttachCore, "random", 0), Returned(16838306));
  EXPECT_EQ(CallNative(AttachCore, "random", 10), Returned(534519559 % 10));
  // A negative maximum is a large unsigned one.
  EXPECT_EQ(CallNative(AttachCore, "random", -3), Returned(1619497517));
}

class Properties : public testing::Test {
 protected:
  // Detaching empties the property list, which would otherwise carry entries from one test into
  // the next within a process.
  ~Properties() override { vm_CoreDetach(nullptr); }

  static RunOutcome Set(cell id, const ScriptValue& name, cell value, const ScriptValue& string) {
    return CallNative(AttachCore, "setproperty", id, name, value, string);
  }
  static cell Exists(cell id, const ScriptValue& name, cell value = 0) {
    return CallNative(AttachCore, "existproperty", id, name, value).value;
  }
};

TEST_F(Properties, AreFoundByIdAndNameInAnyCase) {
  EXPECT_EQ(Set(0, "Key", 5, ""), Returned(0));
  EXPECT_EQ(CallNative(AttachCore, "getproperty", 0, "key", 0, OutBuffer(1)), Returned(5));
  EXPECT_EQ(Exists(0, "KEY"), 1);
  EXPECT_EQ(Exists(1, "key"), 0);
  // Another case and a packed name still mean the same entry: its 5 is replaced, not joined by a
  // second entry, so one delete gives 6 and the next finds nothing.
  EXPECT_EQ(Set(0, PackedText("kEy"), 6, ""), Returned(5));
  EXPECT_EQ(CallNative(AttachCore, "deleteproperty", 0, "key", 0), Returned(6));
  EXPECT_EQ(CallNative(AttachCore, "deleteproperty", 0, "key", 0), Returned(0));
  EXPECT_EQ(Exists(0, "key"), 0);
}

TEST_F(Properties, KeepATextUnderAValueAndGiveTheNewestMatchFirst) {
  // Under an empty name the entry is found by its value, and the string becomes its name. Text and
  // Cell count arguments from 0, so 3 is the buffer.
  EXPECT_EQ(Set(0, "", 7, "text"), Returned(0));
  NativeOutcome get = CallNative(AttachCore, "getproperty", 0, "", 7, OutBuffer(4));
  EXPECT_EQ(get, Returned(7));
  EXPECT_EQ(get.Text(3), "text");
  EXPECT_NE(static_cast<ucell>(get.Cell(3)), 't') << "the name comes back packed";
  EXPECT_EQ(Exists(0, "", 8), 0);
  EXPECT_EQ(Exists(0, "text"), 1) << "the text is the entry's name";

  EXPECT_EQ(Set(0, "later", 7, ""), Returned(0));
  get = CallNative(AttachCore, "getproperty", 0, "", 7, OutBuffer(4));
  EXPECT_EQ(get.Text(3), "later");
}

TEST_F(Properties, WriteANameOnlyWhereAllOfItFits) {
  Set(0, "", 7, "a longer name");
  // The 13 characters and their closing zero take 14 bytes, which is four packed cells, but the
  // buffer has two. The native must find that out before it writes, so 1 and 2 are still there
  // afterwards.
  const NativeOutcome get =
      CallAtDataEnd(AttachCore, "getproperty", 0, "", 7, OutBuffer(2, CellArray({1, 2})));
  EXPECT_EQ(get, Aborted(VM_RESULT_INVALID_MEMORY_ACCESS));
  EXPECT_THAT(get.Cells(3), ElementsAre(1, 2));
  EXPECT_EQ(CallNative(AttachCore, "getproperty", 0, "", 7, kFarAway),
            Aborted(VM_RESULT_INVALID_MEMORY_ACCESS));
}

TEST_F(Properties, VanishWhenAnyScriptIsDetached) {
  Set(0, "a", 1, "");
  Set(9, "", 2, "b");
  // A machine that set no property still clears those of every id when it is detached.
  LoadedScript other(ScriptBuilder(), AttachCore);
  vm_CoreDetach(other.Machine());
  EXPECT_EQ(Exists(0, "a"), 0);
  EXPECT_EQ(Exists(9, "", 2), 0);
}

}  // namespace
