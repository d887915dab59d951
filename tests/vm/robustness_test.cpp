// Whatever an image holds, the machine touches nothing outside its block. These tests are at their
// strongest under the address sanitizer, which sees each byte beyond the block.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "support/script/loaded_script.h"
#include "vm/image.h"

namespace {

using enum Opcode;

constexpr int kStackBytes = 256;
constexpr int kDataCells = 4;
constexpr cell kStackTop = kDataCells * kCellSize + kStackBytes - kCellSize;

// Reads every argument that the count claims, as a careless native would.
cell ReadAll(ScriptMachine*, cell* params) {
  const NativeArgs args(params);
  cell sum = 0;
  for (int number = 1; number <= args.Count(); ++number) sum += args[number];
  return sum;
}

// Every instruction that cannot jump backwards, so that no program can run for ever.
bool RunsStraight(Opcode opcode) {
  switch (OperandsOf(opcode)) {
    case Operands::None:
    case Operands::One:
      break;
    default:
      return false;
  }
  switch (opcode) {
    case return_to_caller:
    case return_drop_args:
    case jump_relative:
    case native_call_direct:
      return false;
    default:
      return true;
  }
}

TEST(Robustness, StraightCodeStaysInsideItsBlock) {
  std::vector<Opcode> opcodes;
  for (cell opcode = 1; opcode < kOpcodeCount; ++opcode) {
    if (RunsStraight(static_cast<Opcode>(opcode))) opcodes.push_back(static_cast<Opcode>(opcode));
  }
  const cell operands[] = {0,
                           1,
                           2,
                           4,
                           -4,
                           6,
                           8,
                           12,
                           16,
                           31,
                           -1,
                           INT_MIN,
                           INT_MAX,
                           0x10000,
                           kStackTop - 4,
                           kStackTop,
                           kStackTop + 1,
                           kStackTop + 4,
                           kStackTop - 64};
  std::mt19937 random(20261229);
  const auto pick = [&](auto& values) { return values[random() % std::size(values)]; };

  for (int program = 0; program < 3000; ++program) {
    ScriptBuilder script;
    script.Variable("data", CellArray(std::vector<cell>(kDataCells, 8)));
    script.Public("f");
    for (int step = 0; step < 24; ++step) {
      const Opcode opcode = pick(opcodes);
      cell operand = pick(operands);
      // The position register would allow a jump backwards.
      if (opcode == pri_write_register && operand == 6) operand = 4;
      if (opcode == native_call) operand = 0;
      if (OperandsOf(opcode) == Operands::None) {
        script.Emit(opcode);
      } else {
        script.Emit(opcode, operand);
      }
    }
    script.Call("ReadAll");
    LoadedScript loaded(script.Build({.stackBytes = kStackBytes}));
    loaded.Register("ReadAll", ReadAll);
    // Whatever a run did, the machine is as usable as before, with what it left in its data.
    const ScriptMachine& machine = *loaded.Machine();
    for (int run = 0; run < 2; ++run) {
      if (loaded.Run("f", 4, 8).code == VM_RESULT_SLEEP_MODE) break;
      EXPECT_EQ(machine.stack_ptr, machine.stack_top) << program;
      EXPECT_EQ(machine.heap_top, machine.heap_low) << program;
    }
  }
}

TEST(Robustness, DamagedImagesLoadOrFailWithoutEffect) {
  ScriptBuilder script;
  script.Variable("v", 3).Tag("Tag", 7);
  script.Public("a").Call("n", 1).Return(Global("v"));
  script.Public("b").Emit(pri_const, 2).Switch({{1, "x"}, {2, "y"}}, "y");
  script.Label("x").Emit(pri_const, 9).Label("y").Return();
  script.Main().Return(1);
  std::mt19937 random(7);

  for (const bool compact : {false, true}) {
    const std::vector<uint8_t> sound = script.Build({.compact = compact, .stackBytes = 64});
    for (int round = 0; round < 4000; ++round) {
      std::vector<uint8_t> image = sound;
      const int changes = 1 + random() % 4;
      for (int change = 0; change < changes; ++change) {
        // Half of the damage goes to the header, where each byte matters.
        const size_t at =
            random() % 2 ? random() % sizeof(ScriptFileHeader) : random() % image.size();
        image[at] = static_cast<uint8_t>(random());
      }
      const auto& header = *reinterpret_cast<const ScriptFileHeader*>(image.data());
      if (header.memory_size > (1 << 20)) continue;
      // Exactly as large as the header says, so that the sanitizer sees any byte beyond it.
      std::vector<uint8_t> block(std::max<int64_t>(header.memory_size, image.size()));
      std::copy(image.begin(), image.end(), block.begin());
      ScriptMachine machine{};
      if (vm_Init(&machine, block.data()) != VM_RESULT_NONE) {
        EXPECT_EQ(machine.image, nullptr);
        continue;
      }
      int count = 0;
      char name[64];
      vm_NumNatives(&machine, &count);
      for (int index = 0; index < count; ++index) vm_GetNative(&machine, index, name);
      vm_CountPublics(&machine, &count);
      for (int index = 0; index < count; ++index) vm_GetPublic(&machine, index, name);
      vm_FindTagId(&machine, 7, name);
      vm_Teardown(&machine);
    }
  }
}

}  // namespace
