// One call of `vm_Exec`: how it starts, calls out and ends. Everything that passes between the
// interpreter's registers and the machine's record passes here. Only the machine's thread uses it.
#pragma once

#include <cstdint>

#include "vm/machine_types.h"
#include "vm/program.h"

// Whether the 16 free cells are left that must part the heap from the stack.
constexpr bool HasStackMargin(int64_t heapTop, int64_t stackPtr) {
  return heapTop + 16 * kCellSize <= stackPtr;
}

// Unsigned, so that all arithmetic wraps.
struct Registers {
  const CodeSlot* cip = nullptr;  // The next slot to read.
  ucell pri = 0;
  ucell alt = 0;
  ucell frm = 0;
  ucell stk = 0;
  ucell hea = 0;
};

// The functions that return a bool say whether the run goes on.
class Run {
 public:
  Run(ScriptMachine& runningMachine, const Program& program, cell* result);

  // Both run from a code offset to the end, and return the result code.
  int Start(cell position);
  int Resume(cell position);

  bool CallDispatcher(cell index);
  bool CallDirectly(ScriptNative native);
  bool CallDebugHook();
  bool End(int resultCode);
  // A run that stops without this or `End` has made an invalid memory access.
  bool Abort(int resultCode) {
    resultCode_ = resultCode;
    return false;
  }

  ScriptMachine& machine;
  uint8_t* const data;
  const CodeMap code;
  // Current only outside the interpreter's loop, which works on a copy.
  Registers registers;

 private:
  int ExecuteFrom(cell position);
  // Unless the run is only suspended, leaves the stack and the heap as it found them.
  int Finish(int resultCode);
  // The arguments of a native, or null when they do not lie inside the data block.
  cell* Params() const;
  void PublishRegisters();
  bool GoOnAfter(int resultCode);
  bool StopWithResult(int resultCode);

  cell* const result_;
  cell entryStack_ = 0;
  cell entryHeap_ = 0;
  int resultCode_ = VM_RESULT_INVALID_MEMORY_ACCESS;
};
