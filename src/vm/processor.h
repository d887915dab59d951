// What each instruction does: one function for each mnemonic, which reads its own operands and
// returns whether the run goes on. Only the interpreter's loop includes this.
#pragma once

#include <cstring>
#include <utility>

#include "vm/image.h"
#include "vm/opcodes.h"
#include "vm/processor_core.h"

// On entry to a function `cip` stands on the first operand, and reading an operand moves it on.
// `pri` and `alt` are unsigned, so arithmetic wraps around instead of overflowing; where the sign
// matters, `Signed` is applied. The checks are chained with `&&`, so a failed one keeps the later
// steps from happening.
class Processor : public ProcessorCore {
 public:
  using ProcessorCore::ProcessorCore;

  // Loads.
  bool pri_load_global() { return Load(pri, Operand()); }
  bool alt_load_global() { return Load(alt, Operand()); }
  bool pri_load_local() { return Load(pri, LocalOperand()); }
  bool alt_load_local() { return Load(alt, LocalOperand()); }
  // The cell at the operand's address holds the address of the value, so two reads are made.
  bool pri_load_global_ref() { return LoadThrough(pri, Operand()); }
  bool alt_load_global_ref() { return LoadThrough(alt, Operand()); }
  bool pri_load_local_ref() { return LoadThrough(pri, LocalOperand()); }
  bool alt_load_local_ref() { return LoadThrough(alt, LocalOperand()); }
  bool pri_load_indirect() { return LoadInUse(pri, pri); }
  bool pri_load_element() { return LoadInUse(pri, alt + pri * kCellSize); }
  bool pri_load_element_shift() { return LoadInUse(pri, alt + ShiftLeft(pri, Operand())); }

  bool pri_load_indirect_width() {
    const ucell mask = WidthMask(Operand());
    // Width 2 on a cell of 0x12345678 gives 0x5678. An unknown width has an empty mask, leaves
    // `pri` as it was and lets the run go on.
    return IsInUse(pri) && (mask == 0 || Set(pri, At(pri) & mask));
  }

  // Stores.
  bool pri_store_global() { return Store(Operand(), pri); }
  bool alt_store_global() { return Store(Operand(), alt); }
  bool pri_store_local() { return Store(LocalOperand(), pri); }
  bool alt_store_local() { return Store(LocalOperand(), alt); }
  bool pri_store_global_ref() { return StoreThrough(Operand(), pri); }
  bool alt_store_global_ref() { return StoreThrough(Operand(), alt); }
  bool pri_store_local_ref() { return StoreThrough(LocalOperand(), pri); }
  bool alt_store_local_ref() { return StoreThrough(LocalOperand(), alt); }
  bool pri_store_indirect() { return IsInUse(alt) && Store(alt, pri); }
  bool global_zero() { return Store(Operand(), 0); }
  bool local_zero() { return Store(LocalOperand(), 0); }

  bool pri_store_indirect_width() {
    const ucell mask = WidthMask(Operand());
    // Replaces the low bytes and keeps the rest: width 1 with 0xAABBCCDD in `pri` turns 0x11223344
    // into 0x112233DD. An unknown width writes the old value back. `At` reads the cell, so the
    // check of `alt` has to come first.
    return IsInUse(alt) && Store(alt, (At(alt) & ~mask) | (pri & mask));
  }

  // Constants, addresses and moves.
  bool pri_const() { return Set(pri, Operand()); }
  bool alt_const() { return Set(alt, Operand()); }
  bool pri_zero() { return Set(pri, 0); }
  bool alt_zero() { return Set(alt, 0); }
  bool pri_local_address() { return Set(pri, LocalOperand()); }
  bool alt_local_address() { return Set(alt, LocalOperand()); }
  // With `alt` at 100 and `pri` at 3 this gives 112. Nothing is read, so the address is not
  // checked here.
  bool pri_element_address() { return Set(pri, alt + pri * kCellSize); }
  bool pri_element_address_shift() { return Set(pri, alt + ShiftLeft(pri, Operand())); }
  bool pri_align_char() { return AlignCharacter(pri); }
  bool alt_align_char() { return AlignCharacter(alt); }
  bool pri_from_alt() { return Set(pri, alt); }
  bool alt_from_pri() { return Set(alt, pri); }
  // The exchange puts `pri` into `alt` and hands back the old `alt` before `Set` overwrites `pri`.
  bool swap_pri_alt() { return Set(pri, std::exchange(alt, pri)); }

  bool pri_read_register() {
    switch (static_cast<SpecialRegister>(Operand())) {
      case SpecialRegister::CodeStart:
        return Set(pri, ScriptImage(run_.machine.image).Header().cod);
      case SpecialRegister::DataStart:
        return Set(pri, ScriptImage(run_.machine.image).Header().dat);
      case SpecialRegister::Heap:
        return Set(pri, hea);
      case SpecialRegister::StackTop:
        return Set(pri, stackTop_);
      case SpecialRegister::Stack:
        return Set(pri, stk);
      case SpecialRegister::Frame:
        return Set(pri, frm);
      case SpecialRegister::Position:
        // The operand has been read by now, so this is the offset of the next instruction.
        return Set(pri, Position());
    }
    // An unknown register number leaves `pri` unchanged.
    return true;
  }

  bool pri_write_register() {
    switch (static_cast<SpecialRegister>(Operand())) {
      case SpecialRegister::Heap:
        return Set(hea, pri);
      case SpecialRegister::Stack:
        return Set(stk, pri);
      case SpecialRegister::Frame:
        return Set(frm, pri);
      case SpecialRegister::Position:
        return JumpToComputed(pri);
      // The starts of code and data and the top of the stack cannot be written. The attempt is
      // ignored, like an unknown number, and the run goes on.
      default:
        return true;
    }
  }

  // The stack and the heap.
  bool push_pri() { return Push(pri); }
  bool push_alt() { return Push(alt); }
  bool push_const() { return Push(Operand()); }
  bool push_global() { return PushFrom(Operand()); }
  bool push_local() { return PushFrom(LocalOperand()); }
  bool push_local_address() { return Push(LocalOperand()); }
  bool pop_pri() { return Pop(pri); }
  bool pop_alt() { return Pop(alt); }
  bool swap_pri_top() { return SwapWithTop(pri); }
  bool swap_alt_top() { return SwapWithTop(alt); }

  bool push_pri_repeat() {
    // Counted as signed, so zero or a negative operand pushes nothing.
    for (cell count = Signed(Operand()); count > 0; --count) {
      if (!Push(pri)) return false;
    }
    return true;
  }

  bool stack_adjust() {
    // `alt` keeps the position from before the change. The stack grows downwards: from 1000, an
    // operand of -16 reserves 16 bytes, leaving 984 in `stk` and 1000 in `alt`.
    alt = stk;
    stk += Operand();
    return RequireStackMargin() &&
           Require(Signed(stk) <= Signed(stackTop_), VM_RESULT_STACK_UNDERFLOW);
  }

  bool heap_adjust() {
    // The heap grows upwards, so the old top is the address of the block just reserved: from 200,
    // an operand of 32 leaves 200 in `alt` and 232 in `hea`.
    alt = hea;
    hea += Operand();
    return RequireStackMargin() &&
           Require(Signed(hea) >= run_.machine.heap_low, VM_RESULT_HEAP_UNDERFLOW);
  }

  // Functions.
  bool enter_frame() { return Push(frm) && Set(frm, stk) && RequireStackMargin(); }
  // The target is still unread, so `Position()` is the offset of that operand and one cell more is
  // the return address. For a call at 40 that is 48. The push must come before the jump, which
  // moves `cip`.
  bool call_function() { return Push(Position() + kCellSize) && JumpIf(true); }

  bool return_to_caller() {
    ucell position;
    // Undoes `enter_frame` and `call_function` in reverse: the frame was pushed last and comes off
    // first. The return position is a plain offset from the stack, not a decoded target, hence the
    // computed jump.
    return Pop(frm) && Pop(position) && JumpToComputed(position);
  }

  bool return_drop_args() {
    ucell argumentBytes;
    // The caller's count of argument bytes lies just above the return position. A count of 8 takes
    // off 12 bytes here, the count itself included.
    return return_to_caller() && Pop(argumentBytes) && Set(stk, stk + argumentBytes);
  }

  // Jumps.
  bool jump_always() { return JumpIf(true); }
  bool jump_if_zero() { return JumpIf(pri == 0); }
  bool jump_if_nonzero() { return JumpIf(pri != 0); }
  bool jump_if_equal() { return JumpIf(pri == alt); }
  bool jump_if_not_equal() { return JumpIf(pri != alt); }
  bool jump_if_below() { return JumpIf(pri < alt); }
  bool jump_if_below_or_equal() { return JumpIf(pri <= alt); }
  bool jump_if_above() { return JumpIf(pri > alt); }
  bool jump_if_above_or_equal() { return JumpIf(pri >= alt); }
  bool jump_if_less() { return JumpIf(Signed(pri) < Signed(alt)); }
  bool jump_if_less_or_equal() { return JumpIf(Signed(pri) <= Signed(alt)); }
  bool jump_if_greater() { return JumpIf(Signed(pri) > Signed(alt)); }
  bool jump_if_greater_or_equal() { return JumpIf(Signed(pri) >= Signed(alt)); }

  bool jump_relative() {
    // Read in a statement of its own, since reading moves `cip` and the distance counts from the
    // next instruction. For a jump at 40, a distance of -16 leads to 48 - 16 = 32; the unsigned
    // sum wraps to the same result.
    const ucell distance = Operand();
    return JumpToComputed(Position() + distance);
  }

  bool case_jump() {
    // Points at the opcode slot of a `case_table`: slot 1 is the count, slot 2 the default and the
    // pairs start at slot 3. Two pairs fill slots 3 to 6, so `end` is slot 7. The first pair with
    // the value wins.
    const CodeSlot* const table = cip->target;
    const CodeSlot* const end = table + 3 + 2 * size_t{table[1].value};
    const CodeSlot* match = table + 3;
    while (match != end && match->value != pri) match += 2;
    cip = match != end ? match[1].target : table[2].target;
    return true;
  }

  // Arithmetic.
  bool add() { return Set(pri, pri + alt); }
  bool add_const() { return Set(pri, pri + Operand()); }
  bool subtract() { return Set(pri, pri - alt); }
  bool subtract_reverse() { return Set(pri, alt - pri); }
  bool negate() { return Set(pri, -pri); }
  bool multiply_signed() { return Set(pri, pri * alt); }
  // Same as the signed form, because the low 32 bits of a product do not depend on the sign.
  bool multiply_unsigned() { return Set(pri, pri * alt); }
  bool multiply_const() { return Set(pri, pri * Operand()); }
  bool divide_signed() { return DivideFloored(Signed(pri), Signed(alt)); }
  bool divide_signed_alt() { return DivideFloored(Signed(alt), Signed(pri)); }
  bool divide_unsigned() { return DivideUnsigned(pri, alt); }
  bool divide_unsigned_alt() { return DivideUnsigned(alt, pri); }
  bool pri_increment() { return Set(pri, pri + 1); }
  bool alt_increment() { return Set(alt, alt + 1); }
  bool global_increment() { return AddTo(Operand(), 1); }
  bool local_increment() { return AddTo(LocalOperand(), 1); }
  bool indirect_increment() { return IsInUse(pri) && AddTo(pri, 1); }
  bool pri_decrement() { return Set(pri, pri - 1); }
  bool alt_decrement() { return Set(alt, alt - 1); }
  bool global_decrement() { return AddTo(Operand(), -1); }
  bool local_decrement() { return AddTo(LocalOperand(), -1); }
  bool indirect_decrement() { return IsInUse(pri) && AddTo(pri, -1); }

  // Bits.
  bool bit_and() { return Set(pri, pri & alt); }
  bool bit_or() { return Set(pri, pri | alt); }
  bool bit_xor() { return Set(pri, pri ^ alt); }
  bool complement() { return Set(pri, ~pri); }
  bool shift_left() { return Set(pri, ShiftLeft(pri, alt)); }
  bool shift_right_logical() { return Set(pri, ShiftRight(pri, alt)); }
  // Shifting the signed value copies the sign bit down, so -8 shifted by 1 gives -4.
  bool shift_right_arith() { return Set(pri, Signed(pri) >> (alt & kShiftMask)); }
  bool pri_shift_left_const() { return Set(pri, ShiftLeft(pri, Operand())); }
  bool alt_shift_left_const() { return Set(alt, ShiftLeft(alt, Operand())); }
  bool pri_shift_right_const() { return Set(pri, ShiftRight(pri, Operand())); }
  bool alt_shift_right_const() { return Set(alt, ShiftRight(alt, Operand())); }
  bool pri_sign_extend_byte() { return Set(pri, ExtendNegativeByte(pri)); }
  bool alt_sign_extend_byte() { return Set(alt, ExtendNegativeByte(alt)); }

  // Tests.
  bool logical_not() { return Set(pri, pri == 0); }
  bool test_equal() { return Set(pri, pri == alt); }
  bool test_not_equal() { return Set(pri, pri != alt); }
  bool test_below() { return Set(pri, pri < alt); }
  bool test_below_or_equal() { return Set(pri, pri <= alt); }
  bool test_above() { return Set(pri, pri > alt); }
  bool test_above_or_equal() { return Set(pri, pri >= alt); }
  bool test_less() { return Set(pri, Signed(pri) < Signed(alt)); }
  bool test_less_or_equal() { return Set(pri, Signed(pri) <= Signed(alt)); }
  bool test_greater() { return Set(pri, Signed(pri) > Signed(alt)); }
  bool test_greater_or_equal() { return Set(pri, Signed(pri) >= Signed(alt)); }
  bool pri_test_equal_const() { return Set(pri, pri == Operand()); }
  // The result goes to `pri` although `alt` is compared; `alt` keeps its value.
  bool alt_test_equal_const() { return Set(pri, alt == Operand()); }
  // The operand is the highest valid index, 9 for ten elements. As the comparison is unsigned, an
  // index of -1 counts as 0xFFFFFFFF and fails too.
  bool bounds_check() { return Require(pri <= Operand(), VM_RESULT_INDEX_OUT_OF_BOUNDS); }

  // Blocks.
  bool copy_block() {
    const ucell size = Operand();
    if (!IsInUse(pri, size) || !IsInUse(alt, size)) return false;
    // Copies from `pri` to `alt`. The two blocks may overlap, which `memcpy` would not allow.
    std::memmove(data_ + alt, data_ + pri, size);
    return true;
  }

  bool compare_block() {
    const ucell size = Operand();
    if (!IsInUse(pri, size) || !IsInUse(alt, size)) return false;
    const int order = std::memcmp(data_ + alt, data_ + pri, size);
    // Reduced to -1, 0 or 1, as `memcmp` promises no more than a sign. Bytes are compared, not
    // cells: on a little-endian host, 256 at `alt` against 1 at `pri` gives -1, because the first
    // bytes are 0 and 1.
    return Set(pri, (order > 0) - (order < 0));
  }

  bool fill_block() {
    const ucell size = Operand();
    if (!IsInUse(alt, size)) return false;
    // The size is in bytes and is rounded down to whole cells, so 10 bytes fill two cells.
    FillCells(&At(alt), size / kCellSize, Signed(pri));
    return true;
  }

  // Leaving the script.
  bool end_run() { return CallOut(&Run::End, Signed(Operand())); }
  bool native_call() { return CallOut(&Run::CallDispatcher, Signed(Operand())); }
  bool native_call_pri() { return CallOut(&Run::CallDispatcher, Signed(pri)); }
  // The slot holds the function pointer itself, so no lookup by index or id is needed. `cip` is
  // moved past it before the call out.
  bool native_call_direct() { return CallOut(&Run::CallDirectly, cip++->native); }
  bool debug_break() { return Likely(!run_.machine.debug_hook) || CallOut(&Run::CallDebugHook); }

  // Runs instructions that follow one another as one, stepping over the opcode slot of each but the
  // first.
  template <bool (Processor::*First)(), bool (Processor::*... Rest)()>
  bool Fused() {
    // Stops at the first function that returns false, with `cip` where that one left it. Every
    // function but the last must end on the next opcode slot, so a jump can only stand last.
    return (this->*First)() && (... && (++cip, (this->*Rest)()));
  }

  // Without effect.
  bool no_op() { return true; }
  bool debug_symbol_tag() { return Skip(1); }
  bool debug_line() { return Skip(2); }
  bool debug_range() { return Skip(2); }
  // Reading the count already steps over its slot; a count of 12 then skips three more.
  bool debug_symbol() { return Skip(Operand() / kCellSize); }

  // Refused when they are reached.
  bool invalid_op() { return run_.Abort(VM_RESULT_INVALID_INSTRUCTION); }
  bool call_pri() { return invalid_op(); }
  bool jump_pri() { return invalid_op(); }
  // `case_jump` reads the table as data, so running into one means that the code before it did not
  // jump away.
  bool case_table() { return invalid_op(); }
  bool debug_file() { return invalid_op(); }

 private:
  // C++ leaves a shift of a 32-bit value by 32 or more undefined. With the mask, a count of 33
  // shifts by 1 on every host.
  static constexpr ucell kShiftMask = 31;

  static ucell ShiftLeft(ucell value, ucell count) { return value << (count & kShiftMask); }
  static ucell ShiftRight(ucell value, ucell count) { return value >> (count & kShiftMask); }

  // Compiled code relies on a positive byte leaving the upper bits as they are.
  static ucell ExtendNegativeByte(ucell value) { return value & 0x80 ? value | ~0xFFu : value; }

  // The bits of a cell that an access of `width` bytes covers; none for an unknown width.
  static ucell WidthMask(ucell width) {
    return width == 1 ? 0xFF : width == 2 ? 0xFFFF : width == 4 ? 0xFFFFFFFF : 0;
  }

  // Every local array starts with a fill of zeroes.
  static void FillCells(StoredCell* cells, size_t count, cell value) {
    if (value == 0) {
      std::memset(static_cast<void*>(cells), 0, count * sizeof(cell));
    } else {
      for (size_t index = 0; index < count; ++index) cells[index] = value;
    }
  }

  bool Skip(ucell slots) {
    cip += slots;
    return true;
  }

  // Packed characters count from the most significant byte, addresses from the least.
  bool AlignCharacter(ucell& address) {
    const ucell width = Operand();
    // Mirrors the place within a cell: for width 1, address 100 becomes 103 and 101 becomes 102;
    // for width 2, 100 becomes 102. A whole cell or more needs no change.
    return Signed(width) >= kCellSize || Set(address, address ^ (kCellSize - width));
  }

  // The operands are copies, so the remainder is still right after `pri`, which is one of them,
  // has received the quotient.
  bool DivideUnsigned(ucell dividend, ucell divisor) {
    return Require(divisor != 0, VM_RESULT_DIVIDE_BY_ZERO) && Set(pri, dividend / divisor) &&
           Set(alt, dividend % divisor);
  }

  bool DivideFloored(cell dividend, cell divisor) {
    if (!Require(divisor != 0, VM_RESULT_DIVIDE_BY_ZERO)) return false;
    // The host would trap on the most negative cell.
    if (divisor == -1) return Set(pri, -static_cast<ucell>(dividend)) && Set(alt, 0);
    const cell quotient = dividend / divisor;
    const cell remainder = dividend % divisor;
    // C++ rounds towards zero, scripts expect rounding down. For -7 / 2 it yields -3 and -1,
    // corrected to -4 and 1; for 7 / -2 it yields -3 and 1, corrected to -4 and -1. A remainder
    // other than zero thus has the sign of the divisor.
    const bool wasRoundedUp = remainder != 0 && (remainder < 0) != (divisor < 0);
    return Set(pri, wasRoundedUp ? quotient - 1 : quotient) &&
           Set(alt, wasRoundedUp ? remainder + divisor : remainder);
  }
};
