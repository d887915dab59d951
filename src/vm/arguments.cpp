// The host's use of a script's stack and heap: the arguments of the next run.

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "vm/image.h"
#include "vm/machine.h"
#include "vm/run.h"

namespace {

// A script can set its heap and stack pointers to anything before it calls out or suspends.
bool HasRoomFor(const ScriptMachine& machine, int64_t bytes) {
  // Besides the margin, both pointers must lie inside their own ends; the sum is 64-bit so that a
  // large request cannot wrap to a small one.
  return machine.heap_top >= 0 && machine.stack_ptr <= machine.stack_top &&
         HasStackMargin(machine.heap_top + bytes, machine.stack_ptr);
}

// Allots `count` cells, has `fill` write them and pushes their address.
template <typename Fill>
int PushBlock(ScriptMachine* machine, cell* address, cell** cells, int count, Fill fill) {
  cell blockAddress;
  cell* block;
  // A failed allotment returns before fill runs, so nothing is written without room.
  if (const int result = vm_Allot(machine, count, &blockAddress, &block)) return result;
  fill(block);
  if (address) *address = blockAddress;
  if (cells) *cells = block;
  // The push tests the room again, now with the block counted in the heap.
  return vm_PushValue(machine, blockAddress);
}

}  // namespace

int vm_Allot(ScriptMachine* machine, int count, cell* address, cell** cells) {
  if (!ScriptImage::Of(machine)) return VM_RESULT_PARAMETER_ERROR;
  if (count < 0 || !HasRoomFor(*machine, int64_t{count} * kCellSize)) {
    return VM_RESULT_OUT_OF_MEMORY;
  }
  if (address) *address = machine->heap_top;
  if (cells) *cells = reinterpret_cast<cell*>(DataOf(*machine) + machine->heap_top);
  machine->heap_top += count * kCellSize;
  return VM_RESULT_NONE;
}

int vm_HeapRewind(ScriptMachine* machine, cell address) {
  if (!ScriptImage::Of(machine)) return VM_RESULT_PARAMETER_ERROR;
  // Only ever lowers the top, and not below heap_low: with heap_low 100 and the top at 140,
  // address 120 gives 120, 60 gives 100 and 160 changes nothing.
  if (machine->heap_top > address) machine->heap_top = std::max(address, machine->heap_low);
  return VM_RESULT_NONE;
}

int vm_PushValue(ScriptMachine* machine, cell value) {
  if (!ScriptImage::Of(machine)) return VM_RESULT_PARAMETER_ERROR;
  if (!HasRoomFor(*machine, 0)) return VM_RESULT_STACK_HEAP_COLLISION;
  // The stack grows down, so the pointer moves first and the last value pushed has the lowest
  // address.
  machine->stack_ptr -= kCellSize;
  *StoredCell::At(DataOf(*machine) + machine->stack_ptr) = value;
  ++machine->pushed_cells;
  return VM_RESULT_NONE;
}

int vm_PushArray(ScriptMachine* machine, cell* address, cell** cells, const cell* source,
                 int count) {
  // A null source is allowed for an empty array; a negative count goes on to vm_Allot, which
  // refuses it.
  if (!source && count > 0) return VM_RESULT_PARAMETER_ERROR;
  return PushBlock(machine, address, cells, count, [&](void* block) {
    if (count > 0) std::memmove(block, StoredCell::At(source), count * sizeof(cell));
  });
}

int vm_PushString(ScriptMachine* machine, cell* address, cell** cells, const char* text, int packed,
                  int wide) {
  if (!text) return VM_RESULT_PARAMETER_ERROR;
  // With wide set, text really points at wchar_t, so its length must be counted in those units.
  const size_t length =
      wide ? std::wcslen(reinterpret_cast<const wchar_t*>(text)) : std::strlen(text);
  const size_t count = StringCellCount(length, packed ? StringForm::Packed : StringForm::Unpacked);
  // Tested as a size_t, before the cast below narrows the count to int.
  if (count > ScriptMemory::kNoLimit) return VM_RESULT_OUT_OF_MEMORY;
  return PushBlock(machine, address, cells, static_cast<int>(count),
                   [&](cell* block) { vm_SetString(block, text, packed, wide, count); });
}
