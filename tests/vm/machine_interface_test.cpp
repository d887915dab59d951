#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cwchar>

#include "support/script/loaded_script.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

cell First(ScriptMachine*, cell*) { return 1; }
cell Second(ScriptMachine*, cell*) { return 2; }

TEST(MachineInterface, FindsEntriesOfTheTables) {
  ScriptBuilder builder;
  builder.Variable("beta", 2).Variable("alpha", 1).Tag("Float", 0x40000002).Tag("bool", 0x1);
  for (const char* name : {"c", "a", "b"}) builder.Public(name).Return(0);
  builder.Main().Call("zeta").Call("eta").Return();
  LoadedScript script(builder);
  ScriptMachine* machine = script.Machine();

  int count = 0;
  EXPECT_EQ(vm_CountPublics(machine, &count), VM_RESULT_NONE);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(vm_NumNatives(machine, &count), VM_RESULT_NONE);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(vm_NumPubVars(machine, &count), VM_RESULT_NONE);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(vm_NumTags(machine, &count), VM_RESULT_NONE);
  EXPECT_EQ(count, 2);

  char name[32];
  int index = -1;
  EXPECT_EQ(vm_LookupPublic(machine, "b", &index), VM_RESULT_NONE);
  EXPECT_EQ(vm_GetPublic(machine, index, name), VM_RESULT_NONE);
  EXPECT_STREQ(name, "b");
  EXPECT_EQ(vm_LookupPublic(machine, "d", &index), VM_RESULT_NOT_FOUND);
  EXPECT_EQ(index, 0x7FFFFFFF);
  EXPECT_EQ(vm_GetPublic(machine, 3, name), VM_RESULT_BAD_ENTRY_POINT);
  EXPECT_EQ(vm_LookupNative(machine, "eta", &index), VM_RESULT_NONE);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(vm_GetNative(machine, 0, name), VM_RESULT_NONE);
  EXPECT_STREQ(name, "zeta");
  EXPECT_EQ(vm_LookupNative(machine, "et", &index), VM_RESULT_NOT_FOUND);

  cell address = -1;
  EXPECT_EQ(vm_LookupPubVar(machine, "beta", &address), VM_RESULT_NONE);
  EXPECT_EQ(address, script.AddressOf("beta"));
  EXPECT_EQ(vm_GetPubVar(machine, 0, name, &address), VM_RESULT_NONE);
  EXPECT_STREQ(name, "alpha");
  EXPECT_EQ(address, script.AddressOf("alpha"));
  EXPECT_EQ(vm_LookupPubVar(machine, "gamma", &address), VM_RESULT_NOT_FOUND);
  EXPECT_EQ(address, 0);

  cell id = 0;
  EXPECT_EQ(vm_GetTag(machine, 1, name, &id), VM_RESULT_NONE);
  EXPECT_STREQ(name, "Float");
  EXPECT_EQ(id, 0x40000002);
  EXPECT_EQ(vm_FindTagId(machine, 1, name), VM_RESULT_NONE);
  EXPECT_STREQ(name, "bool");
  EXPECT_EQ(vm_FindTagId(machine, 7, name), VM_RESULT_NOT_FOUND);
  EXPECT_STREQ(name, "");

  ScriptBuilder empty;
  empty.Main().Return(0);
  LoadedScript bare(empty);
  EXPECT_EQ(vm_LookupPublic(bare.Machine(), "a", &index), VM_RESULT_NOT_FOUND);
  EXPECT_EQ(index, 0x7FFFFFFF);
  EXPECT_EQ(vm_CountPublics(nullptr, &count), VM_RESULT_PARAMETER_ERROR);
}

TEST(MachineInterface, BindsEachNativeOnceAndTheFirstListWins) {
  ScriptBuilder builder;
  builder.Public("f").Call("one").Return();
  builder.Public("g").Call("two").Return();
  ScriptMachine machine{};
  ASSERT_EQ(vm_LoadImageMemory(&machine, builder.Build().data()), VM_RESULT_NONE);
  const ScriptNativeEntry firstList[] = {{"one", First}, {nullptr, nullptr}, {"two", First}};
  const ScriptNativeEntry secondList[] = {{"one", Second}, {"two", Second}};

  EXPECT_EQ(vm_Register(&machine, nullptr, 0), VM_RESULT_NOT_FOUND);
  // The null name ends the list before its count does.
  EXPECT_EQ(vm_Register(&machine, firstList, 3), VM_RESULT_NOT_FOUND);
  EXPECT_FALSE(machine.flags & VM_STATE_NATIVES_BOUND);
  EXPECT_EQ(vm_Register(&machine, secondList, 1), VM_RESULT_NOT_FOUND);
  EXPECT_EQ(vm_Register(&machine, secondList, 2), VM_RESULT_NONE);
  EXPECT_TRUE(machine.flags & VM_STATE_NATIVES_BOUND);

  int f, g;
  vm_LookupPublic(&machine, "f", &f);
  vm_LookupPublic(&machine, "g", &g);
  cell value = 0;
  EXPECT_EQ(vm_Exec(&machine, &value, f), VM_RESULT_NONE);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(vm_Exec(&machine, &value, g), VM_RESULT_NONE);
  EXPECT_EQ(value, 2);
  vm_FreeImage(&machine);
  const ScriptMachine cleared{};
  EXPECT_EQ(std::memcmp(&machine, &cleared, sizeof machine), 0);

  const ScriptNativeEntry* entry = vm_MakeNativeEntry("x", First);
  EXPECT_EQ(vm_MakeNativeEntry("y", Second), entry);
  EXPECT_STREQ(entry->name, "y");
}

class Memory : public testing::Test {
 protected:
  Memory() : script_(Builder()) {}

  static ScriptBuilder Builder() {
    ScriptBuilder builder;
    builder.Variable("x", 1).Public("f").Return(0);
    return builder;
  }

  ScriptMachine* machine() { return script_.Machine(); }

  LoadedScript script_;
};

TEST_F(Memory, AllotsAndPushesWhileSixteenCellsStayFree) {
  ScriptMachine& m = *machine();
  const cell freeCells = (m.stack_ptr - m.heap_top) / kCellSize;
  cell address = 0;
  EXPECT_EQ(vm_Allot(&m, freeCells - 15, &address, nullptr), VM_RESULT_OUT_OF_MEMORY);
  EXPECT_EQ(vm_Allot(&m, 0x40000000, &address, nullptr), VM_RESULT_OUT_OF_MEMORY);
  EXPECT_EQ(vm_Allot(&m, -1, &address, nullptr), VM_RESULT_OUT_OF_MEMORY);
  EXPECT_EQ(m.heap_top, m.heap_low);

  cell* cells = nullptr;
  EXPECT_EQ(vm_Allot(&m, freeCells - 17, &address, &cells), VM_RESULT_NONE);
  EXPECT_EQ(address, m.heap_low);
  EXPECT_EQ(cells, vm_RawAddr(&m, address));
  EXPECT_EQ(vm_PushValue(&m, 1), VM_RESULT_NONE);
  EXPECT_EQ(vm_PushValue(&m, 2), VM_RESULT_NONE);
  EXPECT_EQ(vm_PushValue(&m, 3), VM_RESULT_STACK_HEAP_COLLISION);
  EXPECT_EQ(m.pushed_cells, 2);
  EXPECT_EQ(vm_HeapRewind(&m, INT_MIN), VM_RESULT_NONE);
  EXPECT_EQ(m.heap_top, m.heap_low);
}

TEST_F(Memory, PushesArraysAndStringsForTheNextRun) {
  ScriptMachine& m = *machine();
  const cell source[] = {5, 6, 7};
  cell address = 0;
  cell* cells = nullptr;
  EXPECT_EQ(vm_PushArray(&m, &address, &cells, source, 3), VM_RESULT_NONE);
  EXPECT_THAT(std::vector<cell>(cells, cells + 3), ElementsAre(5, 6, 7));
  EXPECT_EQ(vm_PushString(&m, &address, &cells, "abcde", 1, 0), VM_RESULT_NONE);
  EXPECT_EQ(m.heap_top - address, 2 * kCellSize);
  EXPECT_EQ(cells[0], 0x61626364);
  EXPECT_EQ(cells[1], 0x65000000);
  const wchar_t* wide = L"\x20AC!";
  EXPECT_EQ(vm_PushString(&m, &address, &cells, reinterpret_cast<const char*>(wide), 0, 1),
            VM_RESULT_NONE);
  EXPECT_THAT(std::vector<cell>(cells, cells + 3), ElementsAre(0x20AC, '!', 0));
  EXPECT_EQ(m.pushed_cells, 3);
}

TEST_F(Memory, HandsOutOnlyAddressesInUse) {
  ScriptMachine& m = *machine();
  cell* cells = nullptr;
  vm_PushValue(&m, 9);
  EXPECT_EQ(vm_GetAddr(&m, m.stack_ptr, &cells), VM_RESULT_NONE);
  EXPECT_EQ(*cells, 9);
  EXPECT_EQ(vm_GetAddr(&m, m.heap_low - 4, &cells), VM_RESULT_NONE);
  for (const cell refused : {m.heap_top, m.stack_ptr - 4, m.stack_top, -4, INT_MAX}) {
    EXPECT_EQ(vm_GetAddr(&m, refused, &cells), VM_RESULT_INVALID_MEMORY_ACCESS) << refused;
    EXPECT_EQ(cells, nullptr);
    EXPECT_EQ(vm_RawAddr(&m, refused), nullptr);
  }
}

TEST_F(Memory, StoresTextsWithinTheirSize) {
  ScriptMachine& m = *machine();
  cell address = 0;
  cell* cells = nullptr;
  ASSERT_EQ(vm_Allot(&m, 24, &address, &cells), VM_RESULT_NONE);
  std::fill(cells, cells + 24, -7);
  const std::string thirty(30, 'x');
  EXPECT_EQ(vm_StoreString(&m, address, thirty, 24), 23);
  EXPECT_EQ(cells[22], 'x');
  EXPECT_EQ(cells[23], 0);
  // The first character reads back whole; the others are sign-extended.
  EXPECT_EQ(vm_StoreString(&m, address, "\xE9\xE9", 24), 2);
  EXPECT_THAT(std::vector<cell>(cells, cells + 3), ElementsAre(0xE9, -0x17, 0));
  EXPECT_EQ(vm_StoreString(&m, address, "ab", 0), 0);
  EXPECT_EQ(vm_StoreString(&m, address, "ab", -1), 0);
  EXPECT_EQ(cells[0], 0xE9);
  // A range that leaves the memory in use is not written at all.
  EXPECT_EQ(vm_StoreString(&m, m.heap_top - 4, "ab", 3), 0);
  EXPECT_EQ(cells[23], 0);
}

TEST(Strings, SetsAndReadsBothForms) {
  cell cells[4] = {-1, -1, -1, -1};
  EXPECT_EQ(vm_SetString(cells, "abcde", 0, 0, 4), VM_RESULT_NONE);
  EXPECT_THAT(cells, ElementsAre('a', 'b', 'c', 0));
  std::fill(std::begin(cells), std::end(cells), -1);
  EXPECT_EQ(vm_SetString(cells, "\xE9", 0, 0, 4), VM_RESULT_NONE);
  EXPECT_THAT(cells, ElementsAre(0xE9, 0, -1, -1));
  EXPECT_EQ(vm_SetString(cells, "abcdefghi", 1, 0, 2), VM_RESULT_NONE);
  EXPECT_THAT(cells, ElementsAre(0x61626364, 0x65666700, -1, -1));
  EXPECT_EQ(vm_SetString(cells + 1, "abc", 1, 0, 0), VM_RESULT_NONE);
  EXPECT_EQ(cells[0], 0x61626364);

  char text[8] = "zzzzzzz";
  const cell packed[] = {0x61626364, 0x65660000};
  EXPECT_EQ(vm_ReadString(text, packed, 0, 4), VM_RESULT_NONE);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(vm_ReadString(text, packed, 0, 0), VM_RESULT_NONE);
  EXPECT_STREQ(text, "abc");
  const cell unpacked[] = {'a', 0x162, 'c', 0};
  EXPECT_EQ(vm_ReadString(text, unpacked, 0, 8), VM_RESULT_NONE);
  EXPECT_STREQ(text, "abc");
  wchar_t wide[4];
  EXPECT_EQ(vm_ReadString(reinterpret_cast<char*>(wide), unpacked, 1, 4), VM_RESULT_NONE);
  EXPECT_EQ(std::wstring(wide),
            L"a\x162"
            L"c");

  int length = -1;
  const cell abc[] = {0x61626300};
  EXPECT_EQ(vm_StrLen(abc, &length), VM_RESULT_NONE);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(vm_StrLen(unpacked, &length), VM_RESULT_NONE);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(vm_StrLen(nullptr, &length), VM_RESULT_PARAMETER_ERROR);
  EXPECT_EQ(length, 0);
}

TEST(Strings, CodesUtf8WithTheLongForms) {
  struct Coded {
    std::string bytes;
    cell codePoint;
  };
  const Coded coded[] = {
      {"A", 'A'},
      {"\xC3\xA9", 0xE9},
      {"\xE2\x82\xAC", 0x20AC},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\xF8\x88\x80\x80\x80", 0x200000},
      {"\xFC\x84\x80\x80\x80\x80", 0x4000000},
  };
  for (const auto& [bytes, codePoint] : coded) {
    const char* next = nullptr;
    cell decoded = -1;
    EXPECT_EQ(vm_UTF8Get(bytes.c_str(), &next, &decoded), VM_RESULT_NONE) << codePoint;
    EXPECT_EQ(decoded, codePoint);
    EXPECT_EQ(next, bytes.c_str() + bytes.size());
    char encoded[8] = {};
    char* end = nullptr;
    EXPECT_EQ(vm_UTF8Put(encoded, &end, 8, codePoint), VM_RESULT_NONE);
    EXPECT_EQ(std::string(encoded, end), bytes);
    EXPECT_EQ(vm_UTF8Put(encoded, &end, static_cast<int>(bytes.size()) - 1, codePoint),
              VM_RESULT_PARAMETER_ERROR);
  }
  for (const char* malformed : {"\xC0\x80", "\x80", "\xE2\x82", "\xED\xA0\x80", "\xEF\xBF\xBE",
                                "\xFE\x80", "\xE0\x80\x80"}) {
    const char* next = nullptr;
    cell decoded = -1;
    EXPECT_EQ(vm_UTF8Get(malformed, &next, &decoded), VM_RESULT_PARAMETER_ERROR);
    EXPECT_EQ(next, malformed);
    EXPECT_EQ(decoded, 0);
  }
  char room[4];
  for (const cell refused : {0xD800, 0xDFFF, 0xFFFE, 0xFFFF}) {
    EXPECT_EQ(vm_UTF8Put(room, nullptr, 4, refused), VM_RESULT_PARAMETER_ERROR);
  }
  int count = 0;
  EXPECT_EQ(vm_UTF8Valid("a\xC3\xA9\xE2\x82\xAC", &count), VM_RESULT_NONE);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(vm_UTF8Valid("ab\xC3", &count), VM_RESULT_PARAMETER_ERROR);
  EXPECT_EQ(count, 3);
  const cell unpacked[] = {'a', 0xE9, 0x20AC, 0xD800, 0};
  EXPECT_EQ(vm_UTF8Len(unpacked, &count), VM_RESULT_NONE);
  EXPECT_EQ(count, 6);
}

TEST_F(Memory, KeepsUserDataInFourSlots) {
  ScriptMachine& m = *machine();
  int values[5];
  void* value = nullptr;
  EXPECT_EQ(vm_SetUserData(&m, 0, &values[0]), VM_RESULT_PARAMETER_ERROR);
  EXPECT_EQ(vm_GetUserData(&m, 1, &value), VM_RESULT_USER_DATA_FULL);
  for (cell tag = 1; tag <= 4; ++tag) {
    EXPECT_EQ(vm_SetUserData(&m, tag, &values[tag - 1]), VM_RESULT_NONE);
  }
  EXPECT_EQ(vm_SetUserData(&m, 5, &values[4]), VM_RESULT_BAD_ENTRY_POINT);
  EXPECT_EQ(vm_SetUserData(&m, 3, &values[4]), VM_RESULT_NONE);
  EXPECT_EQ(vm_GetUserData(&m, 3, &value), VM_RESULT_NONE);
  EXPECT_EQ(value, &values[4]);
}

TEST_F(Memory, SetsTheHooksAndRaisesErrors) {
  ScriptMachine& m = *machine();
  EXPECT_EQ(vm_SetCallback(&m, nullptr), VM_RESULT_PARAMETER_ERROR);
  EXPECT_EQ(m.callback, &vm_Callback);
  EXPECT_EQ(vm_RaiseError(&m, -3), VM_RESULT_NONE);
  EXPECT_EQ(m.error, VM_RESULT_NONE);
  EXPECT_EQ(vm_RaiseError(&m, VM_RESULT_NATIVE_FAILED), VM_RESULT_NONE);
  EXPECT_EQ(m.error, VM_RESULT_NATIVE_FAILED);
  EXPECT_EQ(vm_CompileJit(&m, nullptr, nullptr), VM_RESULT_NO_JIT);
}

TEST(MachineInterface, NamesEachResult) {
  EXPECT_STREQ(vm_ErrorText(VM_RESULT_NONE), "(none)");
  EXPECT_STREQ(vm_ErrorText(VM_RESULT_SLEEP_MODE), "(sleep mode)");
  EXPECT_STREQ(vm_ErrorText(14), "(reserved)");
  EXPECT_STREQ(vm_ErrorText(VM_RESULT_PARAMETER_ERROR), "Parameter error");
  for (const int unknown : {VM_RESULT_DOMAIN_ERROR, 27, -1}) {
    EXPECT_STREQ(vm_ErrorText(unknown), "(unknown)");
  }
  EXPECT_TRUE(check_endian());
  EXPECT_EQ(vm_Align32(0x12345678), 0x12345678u);
}

}  // namespace
