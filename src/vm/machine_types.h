// The script machine's value type, record, function types and result codes. Plug-ins are built
// against these, so every number and the order of every field is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

// The only value type of scripts. An address is a byte offset from the start of the script's data.
using cell = int32_t;
using ucell = uint32_t;

struct ScriptMachine;

// params[0] holds the number of argument bytes; the arguments follow from params[1] on.
using ScriptNative = cell (*)(ScriptMachine* machine, cell* params);

// Runs entry `index` of the image's natives table and returns a result code.
using ScriptNativeDispatcher = int (*)(ScriptMachine* machine, cell index, cell* result,
                                       cell* params);

// Called at each `debug_break`: 0 continues, `VM_RESULT_SLEEP_MODE` suspends, others abort.
using ScriptDebugHook = int (*)(ScriptMachine* machine);

// An entry with a null name ends a list.
struct ScriptNativeEntry {
  const char* name;
  ScriptNative function;
};

inline constexpr int VM_USER_DATA_SLOTS = 4;

// One script instance. All zero is the state without a script.
struct ScriptMachine {
  uint8_t* image;  // The block that holds the image, the heap and the stack.
  uint8_t* data;   // A clone's own data, heap and stack; null when they lie in `image`.
  ScriptNativeDispatcher callback;
  ScriptDebugHook debug_hook;
  cell cip;  // Code offset of the next instruction, as of the last native call or end of a run.
  cell frame;
  cell heap_top;
  cell heap_low;
  cell stack_ptr;
  cell stack_top;
  int32_t flags;
  int32_t user_tags[VM_USER_DATA_SLOTS];  // 0 marks a free slot.
  void* user_data[VM_USER_DATA_SLOTS];
  int32_t error;         // What the running native has raised.
  int32_t pushed_cells;  // Arguments pushed for the next run.
  cell primary;
  cell alternate;
  cell entry_stack;  // What a suspended run sets `stack_ptr` and `heap_top` back to at its end.
  cell entry_heap;
  cell direct_call_op;  // The opcode that call sites are patched to; 0 turns patching off.
};

// Plug-ins of the 32-bit build read the record at these offsets.
static_assert(
    sizeof(void*) != 4 ||
    (sizeof(ScriptNativeEntry) == 8 && sizeof(ScriptMachine) == 104 &&
     offsetof(ScriptMachine, image) == 0 && offsetof(ScriptMachine, data) == 4 &&
     offsetof(ScriptMachine, callback) == 8 && offsetof(ScriptMachine, debug_hook) == 12 &&
     offsetof(ScriptMachine, cip) == 16 && offsetof(ScriptMachine, frame) == 20 &&
     offsetof(ScriptMachine, heap_top) == 24 && offsetof(ScriptMachine, heap_low) == 28 &&
     offsetof(ScriptMachine, stack_ptr) == 32 && offsetof(ScriptMachine, stack_top) == 36 &&
     offsetof(ScriptMachine, flags) == 40 && offsetof(ScriptMachine, user_tags) == 44 &&
     offsetof(ScriptMachine, user_data) == 60 && offsetof(ScriptMachine, error) == 76 &&
     offsetof(ScriptMachine, pushed_cells) == 80 && offsetof(ScriptMachine, primary) == 84 &&
     offsetof(ScriptMachine, alternate) == 88 && offsetof(ScriptMachine, entry_stack) == 92 &&
     offsetof(ScriptMachine, entry_heap) == 96 && offsetof(ScriptMachine, direct_call_op) == 100));

// Bits of `ScriptMachine::flags`.
inline constexpr int VM_STATE_NATIVES_BOUND = 0x1000;
inline constexpr int VM_STATE_JIT_COMPILED = 0x2000;
inline constexpr int VM_STATE_BROWSING = 0x4000;
inline constexpr int VM_STATE_RELOCATED = 0x8000;

// Entry points of `vm_Exec` besides the indexes of publics.
inline constexpr int VM_RUN_MAIN = -1;
inline constexpr int VM_RUN_CONTINUE = -2;

// The user-data tag under which libraries keep their idle function: "Idle" in little-endian.
inline constexpr cell VM_IDLE_TAG = 0x656C6449;

inline constexpr int VM_RESULT_NONE = 0;
inline constexpr int VM_RESULT_FORCED_EXIT = 1;
inline constexpr int VM_RESULT_ASSERTION_FAILED = 2;
inline constexpr int VM_RESULT_STACK_HEAP_COLLISION = 3;
inline constexpr int VM_RESULT_INDEX_OUT_OF_BOUNDS = 4;
inline constexpr int VM_RESULT_INVALID_MEMORY_ACCESS = 5;
inline constexpr int VM_RESULT_INVALID_INSTRUCTION = 6;
inline constexpr int VM_RESULT_STACK_UNDERFLOW = 7;
inline constexpr int VM_RESULT_HEAP_UNDERFLOW = 8;
inline constexpr int VM_RESULT_NO_NATIVE_CALLBACK = 9;
inline constexpr int VM_RESULT_NATIVE_FAILED = 10;
inline constexpr int VM_RESULT_DIVIDE_BY_ZERO = 11;
inline constexpr int VM_RESULT_SLEEP_MODE = 12;
inline constexpr int VM_RESULT_OUT_OF_MEMORY = 16;
inline constexpr int VM_RESULT_BAD_FILE_FORMAT = 17;
inline constexpr int VM_RESULT_NEWER_VERSION = 18;
inline constexpr int VM_RESULT_NOT_FOUND = 19;
inline constexpr int VM_RESULT_BAD_ENTRY_POINT = 20;
inline constexpr int VM_RESULT_NO_DEBUGGER = 21;
inline constexpr int VM_RESULT_NOT_INITIALIZED = 22;
inline constexpr int VM_RESULT_USER_DATA_FULL = 23;
inline constexpr int VM_RESULT_NO_JIT = 24;
inline constexpr int VM_RESULT_PARAMETER_ERROR = 25;
inline constexpr int VM_RESULT_DOMAIN_ERROR = 26;
