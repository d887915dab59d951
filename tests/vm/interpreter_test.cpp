/*
 * Runs short pieces of bytecode in the script machine and compares the result code and value with
 * what is expected. `Snippet` wraps a piece in a public "f" over known data, and the final return
 * hands back whatever PRI holds. A large table covers the instructions one by one, while
 * comparisons and divisions have tables of their own that pair opcodes with operands. The
 * remaining tests look at the machine itself: its registers, the memory a script may reach, the
 * stack and heap after a run, and the entry points it refuses. Where a test needs the machine or
 * the data after the run, it keeps a `LoadedScript` instead of calling `RunSnippet`.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "support/script/loaded_script.h"
#include "vm/image.h"

namespace {

using enum Opcode;
using Code = std::function<void(ScriptBuilder&)>;

// The data every snippet sees: v[0..3] at addresses 0 to 12, a pointer to v[1] at 16, a cell of
// four distinct bytes at 20 and two spare cells.
const std::vector<cell> kData = {10, 20, 30, 40, 4, 0x12345678, 0, 0};
// The cell here holds 4, so a load through it gives v[1], which is 20.
constexpr cell kPointer = 16;
// The low byte comes first: reading one byte here gives 0x78 and two give 0x5678.
constexpr cell kBytes = 20;
// Where the only parameter, 8, lies in the frame.
constexpr cell kParam = 12;

// `v` is the first variable, so it starts at address 0 and snippets can name its cells by plain
// numbers. The return pops the saved frame and the return address from the stack, so a snippet
// that is to end normally must leave the stack pointer where it found it.
ScriptBuilder Snippet(const Code& code) {
  ScriptBuilder script;
  script.Variable("v", CellArray(kData));
  script.Public("f");
  code(script);
  script.Emit(return_drop_args);
  return script;
}

// The parameter 8 serves as a number and as the address of v[2], so a load through it gives 30. A
// fresh script for every run keeps one snippet's stores out of the next.
RunOutcome RunSnippet(const Code& code) { return LoadedScript(Snippet(code)).Run("f", 8); }

// `what` is the text shown when the case fails; `expected` holds both the result code and the
// value.
struct Case {
  const char* what;
  Code code;
  RunOutcome expected;
};

// Each instruction that ends without a value of its own loads one back into PRI.
const Case kCases[] = {
    {"pri_load_global", [](auto& s) { s.Emit(pri_load_global, 4); }, Returned(20)},
    {"alt_load_global", [](auto& s) { s.Emit(alt_load_global, 4).Emit(pri_from_alt); },
     Returned(20)},
    {"pri_load_local", [](auto& s) { s.Emit(pri_load_local, kParam); }, Returned(8)},
    {"alt_load_local", [](auto& s) { s.Emit(alt_load_local, kParam).Emit(pri_from_alt); },
     Returned(8)},
    {"pri_load_global_ref", [](auto& s) { s.Emit(pri_load_global_ref, kPointer); }, Returned(20)},
    {"alt_load_global_ref",
     [](auto& s) { s.Emit(alt_load_global_ref, kPointer).Emit(pri_from_alt); }, Returned(20)},
    {"pri_load_local_ref", [](auto& s) { s.Emit(pri_load_local_ref, kParam); }, Returned(30)},
    {"alt_load_local_ref", [](auto& s) { s.Emit(alt_load_local_ref, kParam).Emit(pri_from_alt); },
     Returned(30)},
    {"pri_load_indirect", [](auto& s) { s.Emit(pri_const, 12).Emit(pri_load_indirect); },
     Returned(40)},
    {"pri_load_indirect_width 1",
     [](auto& s) { s.Emit(pri_const, kBytes).Emit(pri_load_indirect_width, 1); }, Returned(0x78)},
    {"pri_load_indirect_width 2",
     [](auto& s) { s.Emit(pri_const, kBytes).Emit(pri_load_indirect_width, 2); }, Returned(0x5678)},
    {"pri_load_indirect_width 4",
     [](auto& s) { s.Emit(pri_const, kBytes).Emit(pri_load_indirect_width, 4); },
     Returned(0x12345678)},
    {"pri_load_indirect_width 3",
     [](auto& s) { s.Emit(pri_const, kBytes).Emit(pri_load_indirect_width, 3); }, Returned(kBytes)},
    {"pri_const", [](auto& s) { s.Emit(pri_const, -5); }, Returned(-5)},
    {"alt_const", [](auto& s) { s.Emit(alt_const, -5).Emit(pri_from_alt); }, Returned(-5)},
    {"local addresses",
     [](auto& s) { s.Emit(pri_local_address, kParam).Emit(alt_local_address, 8).Emit(subtract); },
     Returned(4)},
    {"pri_store_global",
     [](auto& s) { s.Emit(pri_const, 7).Emit(pri_store_global, 0).Emit(pri_load_global, 0); },
     Returned(7)},
    {"alt_store_global",
     [](auto& s) { s.Emit(alt_const, 7).Emit(alt_store_global, 0).Emit(pri_load_global, 0); },
     Returned(7)},
    {"pri_store_local",
     [](auto& s) {
       // PRI is cleared between the store and the load; otherwise the 7 left in it would pass even
       // if nothing had been stored.
       s.Emit(pri_const, 7)
           .Emit(pri_store_local, kParam)
           .Emit(pri_zero)
           .Emit(pri_load_local, kParam);
     },
     Returned(7)},
    {"alt_store_local",
     [](auto& s) {
       s.Emit(alt_const, 7).Emit(alt_store_local, kParam).Emit(pri_load_local, kParam);
     },
     Returned(7)},
    {"pri_store_global_ref",
     [](auto& s) {
       // The cell at 16 holds 4, so the 7 lands in v[1] and the pointer itself stays as it was.
       s.Emit(pri_const, 7).Emit(pri_store_global_ref, kPointer).Emit(pri_load_global, 4);
     },
     Returned(7)},
    {"alt_store_global_ref",
     [](auto& s) {
       s.Emit(alt_const, 7).Emit(alt_store_global_ref, kPointer).Emit(pri_load_global, 4);
     },
     Returned(7)},
    {"pri_store_local_ref",
     [](auto& s) {
       // The parameter holds 8, so the 7 goes to v[2], not into the parameter.
       s.Emit(pri_const, 7).Emit(pri_store_local_ref, kParam).Emit(pri_load_global, 8);
     },
     Returned(7)},
    {"alt_store_local_ref",
     [](auto& s) {
       s.Emit(alt_const, 7).Emit(alt_store_local_ref, kParam).Emit(pri_load_global, 8);
     },
     Returned(7)},
    {"pri_store_indirect",
     [](auto& s) {
       // ALT gives the address and PRI the value; the indirect load takes its address from PRI
       // instead.
       s.Emit(alt_const, 8).Emit(pri_const, 7).Emit(pri_store_indirect).Emit(pri_load_global, 8);
     },
     Returned(7)},
    {"pri_store_indirect_width 1",
     [](auto& s) {
       // One byte is written: of 0x1AB only 0xAB is kept, and 0x12345678 becomes 0x123456AB.
       s.Emit(alt_const, kBytes).Emit(pri_const, 0x1AB).Emit(pri_store_indirect_width, 1);
       s.Emit(pri_load_global, kBytes);
     },
     Returned(0x123456AB)},
    {"pri_store_indirect_width 2",
     [](auto& s) {
       // Two bytes are written, so 0x00AB replaces 0x5678 and the upper half stays.
       s.Emit(alt_const, kBytes).Emit(pri_const, 0xAB).Emit(pri_store_indirect_width, 2);
       s.Emit(pri_load_global, kBytes);
     },
     Returned(0x123400AB)},
    {"pri_store_indirect_width 3",
     [](auto& s) {
       // Width 3 is neither an error nor a store: the cell keeps its value. The load of that width
       // likewise leaves PRI alone, still holding the address.
       s.Emit(alt_const, kBytes).Emit(pri_const, 0xAB).Emit(pri_store_indirect_width, 3);
       s.Emit(pri_load_global, kBytes);
     },
     Returned(0x12345678)},
    {"pri_load_element",
     [](auto& s) { s.Emit(alt_const, 0).Emit(pri_const, 2).Emit(pri_load_element); }, Returned(30)},
    {"pri_load_element_shift, count masked",
     [](auto& s) { s.Emit(alt_const, 0).Emit(pri_const, 3).Emit(pri_load_element_shift, 34); },
     Returned(40)},
    {"pri_element_address",
     [](auto& s) { s.Emit(alt_const, 4).Emit(pri_const, 3).Emit(pri_element_address); },
     Returned(16)},
    {"pri_element_address_shift",
     [](auto& s) { s.Emit(alt_const, 4).Emit(pri_const, 3).Emit(pri_element_address_shift, 3); },
     Returned(28)},
    {"pri_align_char", [](auto& s) { s.Emit(pri_const, 8).Emit(pri_align_char, 1); }, Returned(11)},
    {"pri_align_char 4", [](auto& s) { s.Emit(pri_const, 8).Emit(pri_align_char, 4); },
     Returned(8)},
    {"alt_align_char",
     [](auto& s) { s.Emit(alt_const, 8).Emit(alt_align_char, 2).Emit(pri_from_alt); },
     Returned(10)},
    {"pri_write_register heap",
     [](auto& s) {
       // Register 2 is the heap top. Its old value waits on the stack while the raised one is
       // written and read back, and new minus old gives 16. The heap is left raised, which the end
       // of the run undoes.
       s.Emit(pri_read_register, 2).Emit(push_pri).Emit(add_const, 16).Emit(pri_write_register, 2);
       s.Emit(pri_read_register, 2).Emit(pop_alt).Emit(subtract);
     },
     Returned(16)},
    {"pri_write_register stack",
     [](auto& s) {
       // Register 4 is the stack pointer. The old value stays in ALT, and the lowered one minus it
       // gives -8.
       s.Emit(pri_read_register, 4).Emit(alt_from_pri).Emit(add_const, -8);
       s.Emit(pri_write_register, 4).Emit(pri_read_register, 4).Emit(subtract);
       // Puts the old pointer back before the return pops from the stack; the two swaps bring the
       // -8 back into PRI.
       s.Emit(swap_pri_alt).Emit(pri_write_register, 4).Emit(swap_pri_alt);
     },
     Returned(-8)},
    {"pri_write_register frame",
     [](auto& s) {
       // Register 5 is the frame. Raised by 4, it makes offset 8 reach the parameter that usually
       // lies at 12; unraised, that offset holds the argument size, 4.
       s.Emit(pri_read_register, 5).Emit(alt_from_pri).Emit(add_const, 4);
       s.Emit(pri_write_register, 5).Emit(pri_load_local, kParam - 4);
       // Restores the frame from ALT and keeps the loaded 8 in PRI for the return.
       s.Emit(swap_pri_alt).Emit(pri_write_register, 5).Emit(swap_pri_alt);
     },
     Returned(8)},
    {"pri_write_register position",
     [](auto& s) {
       // Register 6 reads as the position of the instruction after the read, here `add_const`.
       // That one, the write and `pri_const 1` take 8 bytes each, so adding 24 continues at
       // `pri_const 2`.
       s.Emit(pri_read_register, 6).Emit(add_const, 24).Emit(pri_write_register, 6);
       s.Emit(pri_const, 1).Emit(pri_const, 2);
     },
     Returned(2)},
    {"pri_write_register position inside an instruction",
     [](auto& s) {
       // Adding 20 points at the operand of `pri_const 1`, 4 bytes into that instruction, and the
       // machine refuses to go on from there.
       s.Emit(pri_read_register, 6).Emit(add_const, 20).Emit(pri_write_register, 6);
       s.Emit(pri_const, 1).Emit(pri_const, 2);
     },
     Aborted(VM_RESULT_INVALID_MEMORY_ACCESS)},
    {"pri_write_register other", [](auto& s) { s.Emit(pri_const, 3).Emit(pri_write_register, 7); },
     Returned(3)},
    {"swap_pri_alt", [](auto& s) { s.Emit(pri_const, 1).Emit(alt_const, 3).Emit(swap_pri_alt); },
     Returned(3)},
    {"push_pri and pop_pri",
     [](auto& s) { s.Emit(pri_const, 5).Emit(push_pri).Emit(pri_zero).Emit(pop_pri); },
     Returned(5)},
    {"push_alt", [](auto& s) { s.Emit(alt_const, 6).Emit(push_alt).Emit(pop_pri); }, Returned(6)},
    {"push_pri_repeat",
     [](auto& s) {
       // Pops all three copies: 5 + 5 gives 10, and the third makes 15. That also leaves the stack
       // balanced for the return.
       s.Emit(pri_const, 5).Emit(push_pri_repeat, 3).Emit(pop_alt).Emit(pop_pri).Emit(add);
       s.Emit(pop_alt).Emit(add);
     },
     Returned(15)},
    {"push_const", [](auto& s) { s.Emit(push_const, 7).Emit(pop_pri); }, Returned(7)},
    {"push_global", [](auto& s) { s.Emit(push_global, 4).Emit(pop_pri); }, Returned(20)},
    {"push_local", [](auto& s) { s.Emit(push_local, kParam).Emit(pop_pri); }, Returned(8)},
    {"pop_alt", [](auto& s) { s.Emit(push_const, 7).Emit(pop_alt).Emit(pri_from_alt); },
     Returned(7)},
    {"push_local_address",
     [](auto& s) {
       // Both instructions work out the same address, so their difference is 0 wherever the frame
       // lies.
       s.Emit(push_local_address, kParam).Emit(pop_pri).Emit(alt_local_address, kParam);
       s.Emit(subtract);
     },
     Returned(0)},
    {"swap_pri_top",
     [](auto& s) {
       // After the swap PRI holds 5 and the top 6, so the result is 5 - 6. Without the swap it
       // would be 1.
       s.Emit(push_const, 5).Emit(pri_const, 6).Emit(swap_pri_top).Emit(pop_alt).Emit(subtract);
     },
     Returned(-1)},
    {"swap_alt_top",
     [](auto& s) {
       // The swap leaves 5 in ALT and 6 on top; the 6 is popped into PRI, and 6 - 5 gives 1.
       s.Emit(push_const, 5).Emit(alt_const, 6).Emit(swap_alt_top).Emit(pop_pri).Emit(subtract);
     },
     Returned(1)},
    {"stack_adjust",
     [](auto& s) {
       // `stack_adjust` leaves the former stack pointer in ALT, so the new one minus ALT is -8.
       // The second adjustment takes the space back before the return. `heap_adjust` does the same
       // with the heap top.
       s.Emit(stack_adjust, -8).Emit(pri_read_register, 4).Emit(subtract).Emit(stack_adjust, 8);
     },
     Returned(-8)},
    {"stack_adjust above the top", [](auto& s) { s.Emit(stack_adjust, 1024); },
     Aborted(VM_RESULT_STACK_UNDERFLOW)},
    {"stack_adjust into the heap", [](auto& s) { s.Emit(stack_adjust, -16 * 1024); },
     Aborted(VM_RESULT_STACK_HEAP_COLLISION)},
    {"heap_adjust",
     [](auto& s) { s.Emit(heap_adjust, 16).Emit(pri_read_register, 2).Emit(subtract); },
     Returned(16)},
    {"heap_adjust below its start", [](auto& s) { s.Emit(heap_adjust, -4); },
     Aborted(VM_RESULT_HEAP_UNDERFLOW)},
    {"heap_adjust into the stack", [](auto& s) { s.Emit(heap_adjust, 16 * 1024); },
     Aborted(VM_RESULT_STACK_HEAP_COLLISION)},
    {"call_function and return_to_caller",
     [](auto& s) {
       // The pushed 0 is the size of the arguments in bytes. `return_to_caller` leaves it on the
       // stack, so the caller removes that cell itself.
       s.Emit(push_const, 0)
           .Emit(call_function, "g")
           .Emit(stack_adjust, 4)
           .Emit(jump_always, "end");
       // The function's body stands inside "f", which is why the caller jumps over it to "end".
       s.Label("g").Emit(enter_frame).Emit(pri_const, 9).Emit(return_to_caller).Label("end");
     },
     Returned(9)},
    {"return_drop_args",
     [](auto& s) {
       // One argument, 5, and then its size, 4 bytes. `return_drop_args` removes both cells, so no
       // adjustment follows the call.
       s.Emit(push_const, 5).Emit(push_const, 4).Emit(call_function, "g").Emit(jump_always, "end");
       s.Label("g").Emit(enter_frame).Emit(pri_load_local, kParam).Emit(return_drop_args);
       s.Label("end");
     },
     Returned(5)},
    {"return into an instruction",
     [](auto& s) { s.Emit(push_const, 4).Emit(push_const, 0).Emit(return_to_caller); },
     Aborted(VM_RESULT_INVALID_MEMORY_ACCESS)},
    {"return beyond the code",
     [](auto& s) { s.Emit(push_const, 0x10000).Emit(push_const, 0).Emit(return_drop_args); },
     Aborted(VM_RESULT_INVALID_MEMORY_ACCESS)},
    {"jump_always",
     [](auto& s) { s.Emit(jump_always, "to").Emit(pri_const, 1).Label("to").Emit(pri_const, 2); },
     Returned(2)},
    {"jump_relative",
     [](auto& s) { s.Emit(jump_relative, 8).Emit(pri_const, 1).Emit(pri_const, 2); }, Returned(2)},
    {"jump_relative into an instruction",
     [](auto& s) { s.Emit(jump_relative, 4).Emit(pri_const, 1).Emit(pri_const, 2); },
     Aborted(VM_RESULT_INVALID_MEMORY_ACCESS)},
    {"jump_relative backward out of the code", [](auto& s) { s.Emit(jump_relative, -0x1000); },
     Aborted(VM_RESULT_INVALID_MEMORY_ACCESS)},
    {"jump_if_zero",
     [](auto& s) {
       // The jump skips `pri_const 1`, so 0 + 2 gives 2; falling through would give 3.
       s.Emit(pri_zero).Emit(jump_if_zero, "to").Emit(pri_const, 1).Label("to").Emit(add_const, 2);
     },
     Returned(2)},
    {"jump_if_nonzero not taken",
     [](auto& s) {
       // PRI is 0, so the run falls through to `pri_const 1`, and 1 + 2 gives 3. A jump taken by
       // mistake would give 2.
       s.Emit(pri_zero)
           .Emit(jump_if_nonzero, "to")
           .Emit(pri_const, 1)
           .Label("to")
           .Emit(add_const, 2);
     },
     Returned(3)},
    {"shift_left, count masked",
     [](auto& s) { s.Emit(pri_const, INT_MIN + 1).Emit(alt_const, 33).Emit(shift_left); },
     Returned(2)},
    {"shift_right_logical",
     [](auto& s) { s.Emit(pri_const, INT_MIN).Emit(alt_const, 33).Emit(shift_right_logical); },
     Returned(0x40000000)},
    {"shift_right_arith",
     [](auto& s) { s.Emit(pri_const, INT_MIN).Emit(alt_const, 33).Emit(shift_right_arith); },
     Returned(INT_MIN / 2)},
    {"pri_shift_left_const",
     [](auto& s) { s.Emit(pri_const, 0x10).Emit(pri_shift_left_const, 36); }, Returned(0x100)},
    {"alt_shift_left_const",
     [](auto& s) { s.Emit(alt_const, 0x10).Emit(alt_shift_left_const, 4).Emit(pri_from_alt); },
     Returned(0x100)},
    {"pri_shift_right_const",
     [](auto& s) { s.Emit(pri_const, -16).Emit(pri_shift_right_const, 36); }, Returned(0x0FFFFFFF)},
    {"alt_shift_right_const",
     [](auto& s) { s.Emit(alt_const, -16).Emit(alt_shift_right_const, 4).Emit(pri_from_alt); },
     Returned(0x0FFFFFFF)},
    {"multiply_signed",
     [](auto& s) { s.Emit(pri_const, -3).Emit(alt_const, 7).Emit(multiply_signed); },
     Returned(-21)},
    {"multiply_unsigned wraps",
     [](auto& s) { s.Emit(pri_const, 0x10001).Emit(alt_const, 0x10000).Emit(multiply_unsigned); },
     Returned(0x10000)},
    {"add", [](auto& s) { s.Emit(pri_const, INT_MAX).Emit(alt_const, 1).Emit(add); },
     Returned(INT_MIN)},
    {"subtract", [](auto& s) { s.Emit(pri_const, 3).Emit(alt_const, 5).Emit(subtract); },
     Returned(-2)},
    {"subtract_reverse",
     [](auto& s) { s.Emit(pri_const, 3).Emit(alt_const, 5).Emit(subtract_reverse); }, Returned(2)},
    {"bit_and", [](auto& s) { s.Emit(pri_const, 0b1100).Emit(alt_const, 0b1010).Emit(bit_and); },
     Returned(0b1000)},
    {"bit_or", [](auto& s) { s.Emit(pri_const, 0b1100).Emit(alt_const, 0b1010).Emit(bit_or); },
     Returned(0b1110)},
    {"bit_xor", [](auto& s) { s.Emit(pri_const, 0b1100).Emit(alt_const, 0b1010).Emit(bit_xor); },
     Returned(0b0110)},
    {"logical_not", [](auto& s) { s.Emit(pri_const, 5).Emit(logical_not); }, Returned(0)},
    {"logical_not of 0", [](auto& s) { s.Emit(pri_zero).Emit(logical_not); }, Returned(1)},
    {"negate", [](auto& s) { s.Emit(pri_const, INT_MIN).Emit(negate); }, Returned(INT_MIN)},
    {"complement", [](auto& s) { s.Emit(pri_const, 0).Emit(complement); }, Returned(-1)},
    {"add_const", [](auto& s) { s.Emit(pri_const, 5).Emit(add_const, -7); }, Returned(-2)},
    {"multiply_const", [](auto& s) { s.Emit(pri_const, 5).Emit(multiply_const, -7); },
     Returned(-35)},
    {"alt_zero", [](auto& s) { s.Emit(alt_const, 5).Emit(alt_zero).Emit(pri_from_alt); },
     Returned(0)},
    {"global_zero", [](auto& s) { s.Emit(global_zero, 4).Emit(pri_load_global, 4); }, Returned(0)},
    {"local_zero", [](auto& s) { s.Emit(local_zero, kParam).Emit(pri_load_local, kParam); },
     Returned(0)},
    {"pri_sign_extend_byte below 0x80",
     [](auto& s) { s.Emit(pri_const, 0x1234).Emit(pri_sign_extend_byte); }, Returned(0x1234)},
    {"pri_sign_extend_byte", [](auto& s) { s.Emit(pri_const, 0x1280).Emit(pri_sign_extend_byte); },
     Returned(-0x80)},
    {"alt_sign_extend_byte",
     [](auto& s) { s.Emit(alt_const, 0x80).Emit(alt_sign_extend_byte).Emit(pri_from_alt); },
     Returned(-0x80)},
    {"pri_test_equal_const", [](auto& s) { s.Emit(pri_const, 5).Emit(pri_test_equal_const, 5); },
     Returned(1)},
    {"alt_test_equal_const",
     [](auto& s) { s.Emit(alt_const, 5).Emit(pri_const, 5).Emit(alt_test_equal_const, 4); },
     Returned(0)},
    {"pri_increment", [](auto& s) { s.Emit(pri_const, 5).Emit(pri_increment); }, Returned(6)},
    {"alt_increment", [](auto& s) { s.Emit(alt_const, 5).Emit(alt_increment).Emit(pri_from_alt); },
     Returned(6)},
    {"global_increment", [](auto& s) { s.Emit(global_increment, 4).Emit(pri_load_global, 4); },
     Returned(21)},
    {"local_increment",
     [](auto& s) { s.Emit(local_increment, kParam).Emit(pri_load_local, kParam); }, Returned(9)},
    {"indirect_increment",
     [](auto& s) { s.Emit(pri_const, 4).Emit(indirect_increment).Emit(pri_load_global, 4); },
     Returned(21)},
    {"pri_decrement", [](auto& s) { s.Emit(pri_const, 5).Emit(pri_decrement); }, Returned(4)},
    {"alt_decrement", [](auto& s) { s.Emit(alt_const, 5).Emit(alt_decrement).Emit(pri_from_alt); },
     Returned(4)},
    {"global_decrement", [](auto& s) { s.Emit(global_decrement, 4).Emit(pri_load_global, 4); },
     Returned(19)},
    {"local_decrement",
     [](auto& s) { s.Emit(local_decrement, kParam).Emit(pri_load_local, kParam); }, Returned(7)},
    {"indirect_decrement",
     [](auto& s) { s.Emit(pri_const, 4).Emit(indirect_decrement).Emit(pri_load_global, 4); },
     Returned(19)},
    {"copy_block",
     [](auto& s) {
       // PRI is the source and ALT the target: 10 and 20 go to v[2] and v[3], and address 12 then
       // reads 20.
       s.Emit(pri_const, 0).Emit(alt_const, 8).Emit(copy_block, 8).Emit(pri_load_global, 12);
     },
     Returned(20)},
    {"copy_block overlapping",
     [](auto& s) {
       // Source and target share 8 bytes. v[3] must get the 30 that v[2] held before the copy;
       // copying cell by cell from the start would spread the 10 instead.
       s.Emit(pri_const, 0).Emit(alt_const, 4).Emit(copy_block, 12).Emit(pri_load_global, 12);
     },
     Returned(30)},
    {"copy_block of a negative size",
     [](auto& s) { s.Emit(pri_const, 0).Emit(alt_const, 4).Emit(copy_block, -4); },
     Aborted(VM_RESULT_INVALID_MEMORY_ACCESS)},
    {"copy_block whose end wraps",
     [](auto& s) { s.Emit(pri_const, 8).Emit(alt_const, 0).Emit(copy_block, -8); },
     Aborted(VM_RESULT_INVALID_MEMORY_ACCESS)},
    {"compare_block smaller",
     [](auto& s) { s.Emit(alt_const, 0).Emit(pri_const, 8).Emit(compare_block, 8); }, Returned(-1)},
    {"compare_block greater",
     [](auto& s) { s.Emit(alt_const, 8).Emit(pri_const, 0).Emit(compare_block, 8); }, Returned(1)},
    {"compare_block of nothing",
     [](auto& s) { s.Emit(alt_const, 0).Emit(pri_const, 8).Emit(compare_block, 0); }, Returned(0)},
    {"fill_block",
     [](auto& s) {
       // The size counts bytes, and 7 of them cover one whole cell. So v[1] becomes 7 and v[2]
       // keeps its 30, which the sum of the two shows.
       s.Emit(alt_const, 4).Emit(pri_const, 7).Emit(fill_block, 7).Emit(pri_load_global, 4);
       s.Emit(alt_from_pri).Emit(pri_load_global, 8).Emit(add);
     },
     Returned(7 + 30)},
    {"end_run", [](auto& s) { s.Emit(pri_const, 5).Emit(end_run, VM_RESULT_ASSERTION_FAILED); },
     RunOutcome{VM_RESULT_ASSERTION_FAILED, 5}},
    {"bounds_check at the bound", [](auto& s) { s.Emit(pri_const, 9).Emit(bounds_check, 9); },
     Returned(9)},
    {"bounds_check above", [](auto& s) { s.Emit(pri_const, 10).Emit(bounds_check, 9); },
     Aborted(VM_RESULT_INDEX_OUT_OF_BOUNDS)},
    {"bounds_check of a negative index",
     [](auto& s) { s.Emit(pri_const, -1).Emit(bounds_check, 9); },
     Aborted(VM_RESULT_INDEX_OUT_OF_BOUNDS)},
    {"debug information has no effect",
     [](auto& s) {
       // The operands are written out as raw cells. If the machine skipped too few of them, it
       // would go on to run an operand as an instruction.
       s.Emit(pri_const, 3).EmitCells({ToCell(debug_line), 1, 2, ToCell(debug_range), 1, 2});
       // `debug_symbol` has a variable length: the 8 counts the bytes after it, here the cells 11
       // and 12.
       s.EmitCells({ToCell(debug_symbol), 8, 11, 12, ToCell(debug_symbol_tag), 5}).Emit(no_op);
       s.Emit(debug_break);
     },
     Returned(3)},
    {"debug_file",
     [](auto& s) {
       // Unlike the other debug instructions, this one ends the run when it is reached.
       s.EmitCells({ToCell(debug_file), 4, 0});
     },
     Aborted(VM_RESULT_INVALID_INSTRUCTION)},
    {"call_pri", [](auto& s) { s.Emit(call_pri); }, Aborted(VM_RESULT_INVALID_INSTRUCTION)},
    {"jump_pri", [](auto& s) { s.Emit(jump_pri); }, Aborted(VM_RESULT_INVALID_INSTRUCTION)},
    {"case_table",
     [](auto& s) {
       // The table is data for `case_jump` to search; running into it as an instruction is an
       // error.
       s.Emit(jump_always, "table").Label("table").EmitCells({ToCell(case_table), 0, 0});
     },
     Aborted(VM_RESULT_INVALID_INSTRUCTION)},
    {"a jump into the middle of a sequence that runs as one",
     [](auto& s) {
       // The jump passes over `pri_load_local`, the start of a load, constant and compare
       // sequence. PRI must still be 1, so 1 < 5 leads to "less" and 7. Running the whole sequence
       // would load 8 into PRI and end with 0.
       s.Emit(pri_const, 1).Emit(jump_always, "middle").Emit(pri_load_local, kParam);
       s.Label("middle").Emit(alt_const, 5).Emit(jump_if_less, "less").Emit(pri_zero);
       s.Emit(jump_always, "end").Label("less").Emit(pri_const, 7).Label("end");
     },
     Returned(7)},
    {"case_jump takes the first equal case",
     [](auto& s) {
       // The value 2 stands in the table twice. The run goes to "two" and gives 20; "other" would
       // give 30.
       s.Emit(pri_const, 2).Switch({{1, "one"}, {2, "two"}, {2, "other"}}, "none");
       s.Label("one").Emit(pri_const, 10).Emit(jump_always, "end");
       s.Label("two").Emit(pri_const, 20).Emit(jump_always, "end");
       s.Label("other").Emit(pri_const, 30).Emit(jump_always, "end");
       s.Label("none").Emit(pri_const, 40).Label("end");
     },
     Returned(20)},
    {"case_jump without a match",
     [](auto& s) {
       // No case equals 3, so the run goes to the default label and gives 40.
       s.Emit(pri_const, 3).Switch({{1, "one"}}, "none");
       s.Label("one").Emit(pri_const, 10).Emit(jump_always, "end");
       s.Label("none").Emit(pri_const, 40).Label("end");
     },
     Returned(40)},
};

// The failure text carries the case's name, since every case goes through the same expectation.
TEST(Interpreter, RunsEveryInstruction) {
  for (const auto& [what, code, expected] : kCases) {
    EXPECT_EQ(RunSnippet(code), expected) << what;
  }
}

// Each conditional jump and each test with its own comparison.
struct Comparison {
  Opcode jump;
  Opcode test;
  // What C++ says of the two values, with PRI as the first and ALT as the second.
  std::function<bool(cell, cell)> holds;
};

TEST(Interpreter, ComparesWithAndWithoutSign) {
  // As unsigned values -1 is the largest, so below(-1, 1) is false although -1 < 1 is true. The
  // other unsigned comparisons are built from this one by swapping or negating.
  const auto below = [](cell a, cell b) { return ucell(a) < ucell(b); };
  const Comparison comparisons[] = {
      {jump_if_equal, test_equal, [](cell a, cell b) { return a == b; }},
      {jump_if_not_equal, test_not_equal, [](cell a, cell b) { return a != b; }},
      {jump_if_below, test_below, below},
      {jump_if_below_or_equal, test_below_or_equal, [&](cell a, cell b) { return !below(b, a); }},
      {jump_if_above, test_above, [&](cell a, cell b) { return below(b, a); }},
      {jump_if_above_or_equal, test_above_or_equal, [&](cell a, cell b) { return !below(a, b); }},
      {jump_if_less, test_less, [](cell a, cell b) { return a < b; }},
      {jump_if_less_or_equal, test_less_or_equal, [](cell a, cell b) { return a <= b; }},
      {jump_if_greater, test_greater, [](cell a, cell b) { return a > b; }},
      {jump_if_greater_or_equal, test_greater_or_equal, [](cell a, cell b) { return a >= b; }},
  };
  // The pairs of -1 and 1 tell signed comparisons from unsigned ones, the equal pair tells strict
  // from non-strict, and {1, 2} is a plain case on which both kinds agree.
  const std::pair<cell, cell> operands[] = {{-1, 1}, {1, -1}, {2, 2}, {1, 2}};
  for (const auto& [jump, test, holds] : comparisons) {
    for (const auto& [pri, alt] : operands) {
      // True becomes 1 and false 0. The test instructions leave that in PRI by themselves, and the
      // jump snippet builds the same two values by hand.
      const RunOutcome expected = Returned(holds(pri, alt));
      // From a local, as the fused forms take it, and from constants.
      EXPECT_EQ(RunSnippet([&, pri = pri, alt = alt, jump = jump](auto& s) {
                  // The operand goes through the parameter's cell, so that a local load, a
                  // constant load and the jump stand directly in a row.
                  s.Emit(pri_const, pri).Emit(pri_store_local, kParam).Emit(pri_load_local, kParam);
                  // When the jump is not taken, PRI becomes 0 and the run skips the "yes" branch.
                  s.Emit(alt_const, alt).Emit(jump, "yes").Emit(pri_zero).Emit(jump_always, "end");
                  s.Label("yes").Emit(pri_const, 1).Label("end");
                }),
                expected)
          << ToCell(jump) << ": " << pri << ", " << alt;
      // Here both operands are constants, so the same comparison is also run without a local load
      // before it.
      EXPECT_EQ(RunSnippet([pri = pri, alt = alt, test = test](auto& s) {
                  s.Emit(pri_const, pri).Emit(alt_const, alt).Emit(test);
                }),
                expected)
          << ToCell(test) << ": " << pri << ", " << alt;
    }
  }
}

// Signed quotients round down, and the remainder takes the divisor's sign: -7 by 2 gives -4 and 1,
// since -4 * 2 + 1 is -7, while 7 by -2 gives -4 and -1. INT_MIN by -1 wraps to INT_MIN. The
// `_alt` forms divide ALT by PRI, so their operands are listed the other way round. Without sign,
// -1 is 0xFFFFFFFF, and half of it is 0x7FFFFFFF with 1 left over.
TEST(Interpreter, DividesFlooredAndWithoutSign) {
  struct Division {
    Opcode opcode;
    cell pri, alt;
    RunOutcome quotient;
    // Not looked at in the rows that divide by zero.
    cell remainder;
  };
  const Division divisions[] = {
      {divide_signed, -7, 2, Returned(-4), 1},
      {divide_signed, 7, -2, Returned(-4), -1},
      {divide_signed, 7, 2, Returned(3), 1},
      {divide_signed, INT_MIN, -1, Returned(INT_MIN), 0},
      {divide_signed_alt, 2, -7, Returned(-4), 1},
      {divide_signed_alt, -1, INT_MIN, Returned(INT_MIN), 0},
      {divide_unsigned, -1, 2, Returned(0x7FFFFFFF), 1},
      {divide_unsigned_alt, 2, -1, Returned(0x7FFFFFFF), 1},
      {divide_signed, 1, 0, Aborted(VM_RESULT_DIVIDE_BY_ZERO), 0},
      {divide_signed_alt, 0, 1, Aborted(VM_RESULT_DIVIDE_BY_ZERO), 0},
      {divide_unsigned, 1, 0, Aborted(VM_RESULT_DIVIDE_BY_ZERO), 0},
      {divide_unsigned_alt, 0, 1, Aborted(VM_RESULT_DIVIDE_BY_ZERO), 0},
  };
  for (const auto& [opcode, pri, alt, quotient, remainder] : divisions) {
    LoadedScript script(Snippet([pri = pri, alt = alt, opcode = opcode](auto& s) {
      // The quotient stays in PRI as the result; the remainder arrives in ALT and is kept in v[0],
      // to be read after the run.
      s.Emit(pri_const, pri).Emit(alt_const, alt).Emit(opcode).Emit(alt_store_global, 0);
    }));
    // Taken before the run, so the comparison below also covers runs that a division by zero cuts
    // short.
    const cell stackBefore = script.Machine()->stack_ptr;
    EXPECT_EQ(script.Run("f", 8), quotient) << ToCell(opcode) << ": " << pri << ", " << alt;
    EXPECT_EQ(script.Machine()->stack_ptr, stackBefore);
    // A failed division ends the run before the store, so v[0] holds a remainder only after
    // success.
    if (quotient.code == VM_RESULT_NONE) {
      EXPECT_EQ(script.Cell("v"), remainder);
    }
  }
}

TEST(Interpreter, ReadsTheSpecialRegisters) {
  cell nextPosition = 0;
  LoadedScript script(Snippet([&](auto& s) {
    // Register n goes to v[n], which overwrites the first seven of the eight data cells.
    for (cell which = 0; which <= 6; ++which) {
      s.Emit(pri_read_register, which);
      // Register 6 gives the position just after the instruction that reads it. Every round
      // overwrites this, and the last one, which reads register 6, leaves the value that counts.
      nextPosition = s.Position();
      s.Emit(pri_store_global, which * kCellSize);
    }
    // The address of local 0 is the frame itself, so the difference, and with it the result, is 0.
    s.Emit(pri_read_register, 5).Emit(alt_local_address, 0).Emit(subtract);
  }));
  ASSERT_EQ(script.Run("f", 8), Returned(0));
  const ScriptMachine& machine = *script.Machine();
  // Registers 0 and 1 are compared with the code and data offsets in the loaded image's header.
  const ScriptFileHeader& header = ScriptImage(machine.image).Header();
  // Inside the call, after its two pushed cells, its argument and the frame.
  const cell stack = machine.stack_top - 4 * kCellSize;
  // Stack pointer and frame are equal here because "f" has pushed nothing of its own when they are
  // read.
  EXPECT_THAT(script.Cells("v", 7),
              testing::ElementsAre(header.cod, header.dat, machine.heap_low, machine.stack_top,
                                   stack, stack, nextPosition));
}

// The memory that guarded accesses may reach: the data and heap, then the stack from STK on.
TEST(Interpreter, KeepsComputedAccessesOutOfTheGapAndTheBlock) {
  // Run for nothing but its layout; the snippets below have the same data, so these limits hold
  // for them too.
  LoadedScript probe(Snippet([](auto&) {}));
  const cell stackTop = probe.Machine()->stack_top;
  const cell heapLow = probe.Machine()->heap_low;
  // The heap is empty, so the gap starts right at `heapLow`. The list takes both ends of the gap,
  // the stack top and the cell above it, and two addresses below the data.
  const cell refused[] = {heapLow,      heapLow + 64, stackTop - 64, stackTop,
                          stackTop + 4, -4,           INT_MIN};
  for (const cell address : refused) {
    const auto load = [&](auto& s) { s.Emit(pri_const, address).Emit(pri_load_indirect); };
    // Stores take their address from ALT, loads and increments from PRI.
    const auto store = [&](auto& s) { s.Emit(alt_const, address).Emit(pri_store_indirect); };
    const auto increment = [&](auto& s) { s.Emit(pri_const, address).Emit(indirect_increment); };
    const auto copy = [&](auto& s) {
      // The source at 0 is valid, so the target alone can cause the refusal.
      s.Emit(pri_const, 0).Emit(alt_const, address).Emit(copy_block, 4);
    };
    // Wrapped in `Code`, since each lambda has a type of its own and the list needs one.
    for (const Code& code : {Code(load), Code(store), Code(increment), Code(copy)}) {
      EXPECT_EQ(RunSnippet(code), Aborted(VM_RESULT_INVALID_MEMORY_ACCESS)) << address;
    }
  }
  // The cell at the stack pointer is in use; a block may end at the heap top.
  EXPECT_EQ(RunSnippet([](auto& s) {
              // Register 4 gives the address of the 6 just pushed, the lowest cell of the stack
              // that may be read.
              s.Emit(push_const, 6).Emit(pri_read_register, 4).Emit(pri_load_indirect);
              // Removes the pushed cell, or the return would take it for the saved frame.
              s.Emit(stack_adjust, 4);
            }),
            Returned(6));
  EXPECT_EQ(RunSnippet([&](auto& s) {
              // Copies the last 8 bytes of the data, so the block ends exactly at `heapLow`, which
              // is also the heap top. The copy leaves PRI alone, and the source address comes
              // back.
              s.Emit(pri_const, heapLow - 8).Emit(alt_const, 0).Emit(copy_block, 8);
            }),
            Returned(heapLow - 8));
  // Addresses in operands may reach the top cell of the block, and no further.
  EXPECT_EQ(RunSnippet([&](auto& s) { s.Emit(pri_load_global, stackTop); }), Returned(0));
  // One byte above `stackTop` is already refused, because a four-byte cell there would reach past
  // the top cell.
  for (const cell address : {stackTop + 1, stackTop + 4, -1}) {
    EXPECT_EQ(RunSnippet([&](auto& s) { s.Emit(pri_load_global, address); }),
              Aborted(VM_RESULT_INVALID_MEMORY_ACCESS));
    // The same limits hold for a store through an operand.
    EXPECT_EQ(RunSnippet([&](auto& s) { s.Emit(pri_zero).Emit(pri_store_global, address); }),
              Aborted(VM_RESULT_INVALID_MEMORY_ACCESS));
    EXPECT_EQ(RunSnippet([&](auto& s) {
                // A stack pointer set outside the block must end the run by the next push; the
                // expectation holds whichever of the two instructions refuses it.
                s.Emit(pri_const, address).Emit(pri_write_register, 4).Emit(push_const, 1);
              }),
              Aborted(VM_RESULT_INVALID_MEMORY_ACCESS));
  }
}

// With no return, the run reaches the end of the code after one instruction and must stop there
// with an error.
TEST(Interpreter, StopsAtTheEndOfTheCode) {
  ScriptBuilder script;
  script.BarePublic("f").Emit(pri_const, 1);
  EXPECT_EQ(LoadedScript(script).Run("f"), Aborted(VM_RESULT_INVALID_MEMORY_ACCESS));
}

TEST(Interpreter, LeavesStackAndHeapAsFoundAfterEveryEnd) {
  ScriptBuilder script;
  // Every call takes more stack and 4 more bytes of heap and none returns, so the two grow towards
  // each other until they meet.
  script.Public("recurse").Emit(heap_adjust, 4).CallFunction("recurse");
  // The index 1 is above the bound 0, so the run fails while its 8 bytes of heap are still taken.
  script.Public("fail").Emit(heap_adjust, 8).Emit(pri_const, 1).Emit(bounds_check, 0);
  // Returns normally without giving its 8 bytes of heap back.
  script.Public("ok").Emit(heap_adjust, 8).Return(Param(0));
  LoadedScript loaded(script);
  const ScriptMachine& machine = *loaded.Machine();
  // The second round starts from whatever the first left, and must give the same results.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(loaded.Run("recurse"), Aborted(VM_RESULT_STACK_HEAP_COLLISION));
    EXPECT_EQ(loaded.Run("fail", 1), Aborted(VM_RESULT_INDEX_OUT_OF_BOUNDS));
    EXPECT_EQ(loaded.Run("ok", 4), Returned(4));
    // Both regions are empty again: the stack pointer is at its top and the heap top at its start.
    EXPECT_EQ(machine.stack_ptr, machine.stack_top);
    EXPECT_EQ(machine.heap_top, machine.heap_low);
  }
}

TEST(Interpreter, RefusesBadEntryPoints) {
  ScriptBuilder script;
  script.Public("f").Return(1);
  LoadedScript loaded(script);
  cell value = 0;
  // The script has one public, at index 0, so 1 is the first index past the end.
  EXPECT_EQ(vm_Exec(loaded.Machine(), &value, 1), VM_RESULT_BAD_ENTRY_POINT);
  EXPECT_EQ(vm_Exec(loaded.Machine(), &value, -3), VM_RESULT_BAD_ENTRY_POINT);
  // This script has no main function to run.
  EXPECT_EQ(vm_Exec(loaded.Machine(), &value, VM_RUN_MAIN), VM_RESULT_BAD_ENTRY_POINT);
  // A refused call must leave nothing pushed.
  EXPECT_EQ(loaded.Machine()->stack_ptr, loaded.Machine()->stack_top);

  // Loaded by hand and given no natives, so the call to "missing" has nothing to go to.
  ScriptMachine unbound{};
  ScriptBuilder calling;
  calling.Main().Call("missing");
  // An assertion, since the runs below make no sense on a machine without an image.
  ASSERT_EQ(vm_LoadImageMemory(&unbound, calling.Build().data()), VM_RESULT_NONE);
  EXPECT_EQ(vm_Exec(&unbound, &value, VM_RUN_MAIN), VM_RESULT_NOT_FOUND);
  // The same program now fails for a different reason: the absent callback is reported instead of
  // the unbound native.
  unbound.callback = nullptr;
  EXPECT_EQ(vm_Exec(&unbound, &value, VM_RUN_MAIN), VM_RESULT_NO_NATIVE_CALLBACK);
  // This machine is not held by a `LoadedScript`, so the test frees its image itself.
  vm_FreeImage(&unbound);
}

}  // namespace
