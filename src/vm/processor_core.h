// What the instructions of "vm/processor.h" are made of: the registers, and checked accesses to
// code and data. A function that returns false has stopped the run, with an invalid memory access
// unless it named another result.
#pragma once

#include <cstdint>

#include "vm/run.h"
#include "vm/script_memory.h"

// It lives in the interpreter's loop with all its functions inlined, and its address never leaves
// that loop. This is what lets the compiler keep its fields in the host's registers.
class ProcessorCore : protected Registers {
 public:
  explicit ProcessorCore(Run& run)
      : Registers(run.registers), run_(run), data_(run.data), stackTop_(run.machine.stack_top) {}

  const void* NextHandler() { return cip++->handler; }

 protected:
  static cell Signed(ucell value) { return static_cast<cell>(value); }
  static bool Likely(bool condition) { return __builtin_expect(condition, true); }

  ucell Operand() { return cip++->value; }
  ucell LocalOperand() { return frm + Operand(); }

  static bool Set(ucell& destination, ucell value) {
    destination = value;
    return true;
  }

  bool Require(bool condition, int resultCode) {
    return Likely(condition) || run_.Abort(resultCode);
  }

  // Addresses that the compiler wrote need only keep inside the block.
  bool IsInBlock(ucell address) const { return Likely(address <= stackTop_); }

  // Addresses that the script computed must also keep out of the gap between heap and stack.
  bool IsInUse(ucell address) const {
    return Likely(address < stackTop_) &&
           Likely(Signed(address) >= Signed(stk) || Signed(address) < Signed(hea));
  }

  bool IsInUse(ucell address, ucell size) const {
    if (!IsInUse(address) || size > stackTop_ - address) return false;
    const cell end = Signed(address + size);
    return end >= Signed(stk) || end <= Signed(hea);
  }

  StoredCell& At(ucell address) const { return *StoredCell::At(data_ + address); }

  bool Load(ucell& destination, ucell address) {
    return IsInBlock(address) && Set(destination, At(address));
  }

  bool Store(ucell address, ucell value) {
    if (!IsInBlock(address)) return false;
    At(address) = Signed(value);
    return true;
  }

  bool LoadInUse(ucell& destination, ucell address) {
    return IsInUse(address) && Set(destination, At(address));
  }

  bool LoadThrough(ucell& destination, ucell reference) {
    ucell address;
    return Load(address, reference) && Load(destination, address);
  }

  bool StoreThrough(ucell reference, ucell value) {
    ucell address;
    return Load(address, reference) && Store(address, value);
  }

  bool AddTo(ucell address, ucell amount) {
    ucell value;
    return Load(value, address) && Store(address, value + amount);
  }

  bool Push(ucell value) { return Store(stk -= kCellSize, value); }

  bool PushFrom(ucell address) {
    ucell value;
    return Load(value, address) && Push(value);
  }

  bool Pop(ucell& destination) { return Load(destination, stk) && Set(stk, stk + kCellSize); }

  bool SwapWithTop(ucell& value) {
    const ucell previous = value;
    return Load(value, stk) && Store(stk, previous);
  }

  bool RequireStackMargin() {
    return Require(HasStackMargin(Signed(hea), Signed(stk)), VM_RESULT_STACK_HEAP_COLLISION);
  }

  // The loader has verified the target.
  bool JumpIf(bool condition) {
    cip = condition ? cip->target : cip + 1;
    return true;
  }

  bool JumpToComputed(ucell position) {
    cip = run_.code.InstructionAt(position);
    return Likely(cip != nullptr);
  }

  ucell Position() const { return run_.code.OffsetOf(cip); }

  // Has the run call a native, the debug hook or its own end. Reading all the registers back
  // afterwards spares the compiler from keeping any of them alive across the call.
  template <typename... Arguments>
  bool CallOut(bool (Run::*function)(Arguments...), Arguments... arguments) {
    run_.registers = *this;
    if (!(run_.*function)(arguments...)) return false;
    static_cast<Registers&>(*this) = run_.registers;
    return true;
  }

  Run& run_;
  uint8_t* const data_;
  const ucell stackTop_;
};
