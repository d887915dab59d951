// The instruction set as images hold it: an opcode cell, then the operand cells. What each
// instruction does stands in "vm/processor.h".
#pragma once

#include <cstddef>
#include <iterator>

#include "vm/machine_types.h"

// The shape of what follows an opcode cell. It gives the length of an instruction and so the place
// of the next one: `None` takes one cell in all, `One` two and `Two` three. A wrong shape in a row
// would make a walk through the code take operands for opcodes from there on.
enum class Operands {
  None,
  One,
  // Used by `debug_line` and `debug_range`, which the processor steps over without reading either
  // cell.
  Two,
  // Kept apart from `One` because such an operand names a place in the code, which the processor
  // finds as a slot pointer and not as a number. `jump_relative` is a `One`, since its operand is
  // a distance.
  Target,  // A code offset.
  // The count is in bytes although code is made of cells: a `debug_symbol` with a count of 12 has
  // three cells of content and takes five cells with its opcode and its count.
  Bytes,   // A count, then that many bytes.
  // A table of n pairs takes 3 + 2n cells with its opcode, so two pairs make seven. `case_jump`
  // finds the count, the default and the pairs by these positions, and its target has to be the
  // opcode cell of such a table.
  Cases,   // A count, the default target, then that many pairs of a value and a target.
};

// ROW(opcode, mnemonic, operands), in the order of the opcodes.
#define VM_INSTRUCTIONS(ROW)                \
  ROW(0, invalid_op, None)                  \
  ROW(1, pri_load_global, One)              \
  ROW(2, alt_load_global, One)              \
  ROW(3, pri_load_local, One)               \
  ROW(4, alt_load_local, One)               \
  ROW(5, pri_load_global_ref, One)          \
  ROW(6, alt_load_global_ref, One)          \
  ROW(7, pri_load_local_ref, One)           \
  ROW(8, alt_load_local_ref, One)           \
  ROW(9, pri_load_indirect, None)           \
  ROW(10, pri_load_indirect_width, One)     \
  ROW(11, pri_const, One)                   \
  ROW(12, alt_const, One)                   \
  ROW(13, pri_local_address, One)           \
  ROW(14, alt_local_address, One)           \
  ROW(15, pri_store_global, One)            \
  ROW(16, alt_store_global, One)            \
  ROW(17, pri_store_local, One)             \
  ROW(18, alt_store_local, One)             \
  ROW(19, pri_store_global_ref, One)        \
  ROW(20, alt_store_global_ref, One)        \
  ROW(21, pri_store_local_ref, One)         \
  ROW(22, alt_store_local_ref, One)         \
  ROW(23, pri_store_indirect, None)         \
  ROW(24, pri_store_indirect_width, One)    \
  ROW(25, pri_load_element, None)           \
  ROW(26, pri_load_element_shift, One)      \
  ROW(27, pri_element_address, None)        \
  ROW(28, pri_element_address_shift, One)   \
  ROW(29, pri_align_char, One)              \
  ROW(30, alt_align_char, One)              \
  ROW(31, pri_read_register, One)           \
  ROW(32, pri_write_register, One)          \
  ROW(33, pri_from_alt, None)               \
  ROW(34, alt_from_pri, None)               \
  ROW(35, swap_pri_alt, None)               \
  ROW(36, push_pri, None)                   \
  ROW(37, push_alt, None)                   \
  ROW(38, push_pri_repeat, One)             \
  ROW(39, push_const, One)                  \
  ROW(40, push_global, One)                 \
  ROW(41, push_local, One)                  \
  ROW(42, pop_pri, None)                    \
  ROW(43, pop_alt, None)                    \
  ROW(44, stack_adjust, One)                \
  ROW(45, heap_adjust, One)                 \
  ROW(46, enter_frame, None)                \
  ROW(47, return_to_caller, None)           \
  ROW(48, return_drop_args, None)           \
  ROW(49, call_function, Target)            \
  ROW(50, call_pri, None)                   \
  ROW(51, jump_always, Target)              \
  ROW(52, jump_relative, One)               \
  ROW(53, jump_if_zero, Target)             \
  ROW(54, jump_if_nonzero, Target)          \
  ROW(55, jump_if_equal, Target)            \
  ROW(56, jump_if_not_equal, Target)        \
  ROW(57, jump_if_below, Target)            \
  ROW(58, jump_if_below_or_equal, Target)   \
  ROW(59, jump_if_above, Target)            \
  ROW(60, jump_if_above_or_equal, Target)   \
  ROW(61, jump_if_less, Target)             \
  ROW(62, jump_if_less_or_equal, Target)    \
  ROW(63, jump_if_greater, Target)          \
  ROW(64, jump_if_greater_or_equal, Target) \
  ROW(65, shift_left, None)                 \
  ROW(66, shift_right_logical, None)        \
  ROW(67, shift_right_arith, None)          \
  ROW(68, pri_shift_left_const, One)        \
  ROW(69, alt_shift_left_const, One)        \
  ROW(70, pri_shift_right_const, One)       \
  ROW(71, alt_shift_right_const, One)       \
  ROW(72, multiply_signed, None)            \
  ROW(73, divide_signed, None)              \
  ROW(74, divide_signed_alt, None)          \
  ROW(75, multiply_unsigned, None)          \
  ROW(76, divide_unsigned, None)            \
  ROW(77, divide_unsigned_alt, None)        \
  ROW(78, add, None)                        \
  ROW(79, subtract, None)                   \
  ROW(80, subtract_reverse, None)           \
  ROW(81, bit_and, None)                    \
  ROW(82, bit_or, None)                     \
  ROW(83, bit_xor, None)                    \
  ROW(84, logical_not, None)                \
  ROW(85, negate, None)                     \
  ROW(86, complement, None)                 \
  ROW(87, add_const, One)                   \
  ROW(88, multiply_const, One)              \
  ROW(89, pri_zero, None)                   \
  ROW(90, alt_zero, None)                   \
  ROW(91, global_zero, One)                 \
  ROW(92, local_zero, One)                  \
  ROW(93, pri_sign_extend_byte, None)       \
  ROW(94, alt_sign_extend_byte, None)       \
  ROW(95, test_equal, None)                 \
  ROW(96, test_not_equal, None)             \
  ROW(97, test_below, None)                 \
  ROW(98, test_below_or_equal, None)        \
  ROW(99, test_above, None)                 \
  ROW(100, test_above_or_equal, None)       \
  ROW(101, test_less, None)                 \
  ROW(102, test_less_or_equal, None)        \
  ROW(103, test_greater, None)              \
  ROW(104, test_greater_or_equal, None)     \
  ROW(105, pri_test_equal_const, One)       \
  ROW(106, alt_test_equal_const, One)       \
  ROW(107, pri_increment, None)             \
  ROW(108, alt_increment, None)             \
  ROW(109, global_increment, One)           \
  ROW(110, local_increment, One)            \
  ROW(111, indirect_increment, None)        \
  ROW(112, pri_decrement, None)             \
  ROW(113, alt_decrement, None)             \
  ROW(114, global_decrement, One)           \
  ROW(115, local_decrement, One)            \
  ROW(116, indirect_decrement, None)        \
  ROW(117, copy_block, One)                 \
  ROW(118, compare_block, One)              \
  ROW(119, fill_block, One)                 \
  ROW(120, end_run, One)                    \
  ROW(121, bounds_check, One)               \
  ROW(122, native_call_pri, None)           \
  ROW(123, native_call, One)                \
  ROW(124, debug_file, Bytes)               \
  ROW(125, debug_line, Two)                 \
  ROW(126, debug_symbol, Bytes)             \
  ROW(127, debug_range, Two)                \
  ROW(128, jump_pri, None)                  \
  ROW(129, case_jump, Target)               \
  ROW(130, case_table, Cases)               \
  ROW(131, swap_pri_top, None)              \
  ROW(132, swap_alt_top, None)              \
  ROW(133, push_local_address, One)         \
  ROW(134, no_op, None)                     \
  ROW(135, native_call_direct, One)         \
  ROW(136, debug_symbol_tag, One)           \
  ROW(137, debug_break, None)

// Each value is the number written in its row, and its name is also the name of the `Processor`
// function that carries it out. With `cell` as the underlying type, every opcode converts to what
// an image holds without loss.
enum class Opcode : cell {
// The row macro is defined anew for each expansion of the list and removed after it, so one list
// feeds both the enum and the operand table and the two cannot name different instructions.
#define VM_ROW(opcode, mnemonic, operands) mnemonic = opcode,
  VM_INSTRUCTIONS(VM_ROW)
#undef VM_ROW
};

// Filled by position, without a look at the number in the row. The rows must therefore run from 0
// upwards without a gap: if rows 10 and 11 changed places, `Opcode` would stay right but each of
// the two would get the operands of the other.
inline constexpr Operands kOperandsByOpcode[] = {
#define VM_ROW(opcode, mnemonic, operands) Operands::operands,
    VM_INSTRUCTIONS(VM_ROW)
#undef VM_ROW
};

// One more than the highest opcode: the rows run from 0 to 137, so this is 138. It follows the
// list by itself when a row is added at the end.
inline constexpr cell kOpcodeCount = std::size(kOperandsByOpcode);

constexpr cell ToCell(Opcode opcode) { return static_cast<cell>(opcode); }
// Does not check its argument. A cell read from an image has to be known to lie from 0 to
// `kOpcodeCount - 1` before it is cast to `Opcode` and passed here, since a larger or negative one
// would index outside the table.
constexpr Operands OperandsOf(Opcode opcode) { return kOperandsByOpcode[ToCell(opcode)]; }

// The operand of `pri_read_register` and `pri_write_register`.
enum class SpecialRegister : cell { CodeStart, DataStart, Heap, StackTop, Stack, Frame, Position };
