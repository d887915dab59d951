// Instruction sequences that the interpreter runs with one dispatch. A program gives the first
// instruction of such a sequence the fused handler; the other instructions keep their own slots, so
// a jump into the middle of a sequence still runs what follows it, and the code, the positions
// and every result stay exactly those of the instructions one by one. Constant tables only, which
// any thread may read.
#pragma once

#include <cstddef>
#include <iterator>
#include <span>

#include "vm/opcodes.h"

// Chosen from the code that a simple compiler emits for expressions, loops and calls.
#define VM_FUSED_PAIRS(PAIR)           \
  PAIR(pri_load_local, alt_const)      \
  PAIR(pri_load_local, alt_load_local) \
  PAIR(pri_load_local, add_const)      \
  PAIR(pri_load_local, multiply_const) \
  PAIR(pri_load_local, push_pri)       \
  PAIR(pri_load_local, bounds_check)   \
  PAIR(pri_load_global, alt_const)     \
  PAIR(push_pri, pri_load_local)       \
  PAIR(push_pri, push_const)           \
  PAIR(push_const, call_function)      \
  PAIR(pop_alt, add)                   \
  PAIR(pop_alt, pri_store_indirect)    \
  PAIR(add_const, push_pri)            \
  PAIR(alt_const, pri_element_address) \
  PAIR(alt_const, pri_load_element)    \
  PAIR(add, pri_store_local)           \
  PAIR(local_increment, jump_always)   \
  PAIR(pri_store_local, jump_always)   \
  PAIR(enter_frame, pri_load_local)

#define VM_FUSED_TRIPLES(TRIPLE)                                   \
  TRIPLE(pri_load_local, alt_const, jump_if_less)                  \
  TRIPLE(pri_load_local, alt_const, jump_if_less_or_equal)         \
  TRIPLE(pri_load_local, alt_const, jump_if_greater)               \
  TRIPLE(pri_load_local, alt_const, jump_if_greater_or_equal)      \
  TRIPLE(pri_load_local, alt_const, jump_if_equal)                 \
  TRIPLE(pri_load_local, alt_const, jump_if_not_equal)             \
  TRIPLE(pri_load_local, alt_load_local, jump_if_less)             \
  TRIPLE(pri_load_local, alt_load_local, jump_if_less_or_equal)    \
  TRIPLE(pri_load_local, alt_load_local, jump_if_greater)          \
  TRIPLE(pri_load_local, alt_load_local, jump_if_greater_or_equal) \
  TRIPLE(pri_load_local, alt_load_local, jump_if_equal)            \
  TRIPLE(pri_load_local, alt_load_local, jump_if_not_equal)        \
  TRIPLE(push_pri, pri_load_local, pop_alt)                        \
  TRIPLE(push_pri, pri_const, pop_alt)                             \
  TRIPLE(pri_load_local, bounds_check, alt_const)                  \
  TRIPLE(pri_load_local, push_pri, pri_load_local)                 \
  TRIPLE(pri_element_address, push_pri, pri_const)                 \
  TRIPLE(bounds_check, alt_const, pri_element_address)             \
  TRIPLE(bounds_check, alt_const, pri_load_element)                \
  TRIPLE(alt_const, bit_and, pri_store_local)                      \
  TRIPLE(pop_alt, add, pri_store_local)                            \
  TRIPLE(pri_const, pop_alt, pri_store_indirect)                   \
  TRIPLE(pri_store_local, local_increment, jump_always)

inline constexpr size_t kMaxFusedLength = 3;

struct FusedSequence {
  Opcode steps[kMaxFusedLength];
  size_t length;

  std::span<const Opcode> Steps() const { return {steps, length}; }
};

// In the order of the fused handlers, which follow those of the opcodes.
inline constexpr FusedSequence kFusedSequences[] = {
#define VM_FUSED_PAIR(first, second) {{Opcode::first, Opcode::second}, 2},
#define VM_FUSED_TRIPLE(first, second, third) {{Opcode::first, Opcode::second, Opcode::third}, 3},
    VM_FUSED_PAIRS(VM_FUSED_PAIR) VM_FUSED_TRIPLES(VM_FUSED_TRIPLE)
#undef VM_FUSED_PAIR
#undef VM_FUSED_TRIPLE
};

inline constexpr size_t kFusedCount = std::size(kFusedSequences);

// An instruction that a sequence continues after must go on to the next instruction and must not
// leave the loop; the last one may jump anywhere, but must not call out, since a native call site
// can be patched under it.
constexpr bool CanLead(Opcode opcode) {
  switch (OperandsOf(opcode)) {
    case Operands::None:
    case Operands::One:
      break;
    default:
      return false;
  }
  switch (opcode) {
    case Opcode::invalid_op:
    case Opcode::pri_write_register:
    case Opcode::return_to_caller:
    case Opcode::return_drop_args:
    case Opcode::call_pri:
    case Opcode::jump_relative:
    case Opcode::end_run:
    case Opcode::native_call_pri:
    case Opcode::native_call:
    case Opcode::jump_pri:
    case Opcode::native_call_direct:
    case Opcode::debug_break:
      return false;
    default:
      return true;
  }
}

constexpr bool CanEnd(Opcode opcode) {
  switch (opcode) {
    case Opcode::end_run:
    case Opcode::native_call_pri:
    case Opcode::native_call:
    case Opcode::native_call_direct:
    case Opcode::debug_break:
      return false;
    default:
      return true;
  }
}

constexpr bool IsSoundSequence(const FusedSequence& sequence) {
  for (size_t step = 0; step + 1 < sequence.length; ++step) {
    if (!CanLead(sequence.steps[step])) return false;
  }
  return CanEnd(sequence.steps[sequence.length - 1]);
}

static_assert([] {
  for (const FusedSequence& sequence : kFusedSequences) {
    if (!IsSoundSequence(sequence)) return false;
  }
  return true;
}());
