// The settings that a machine's record holds, and the texts of the result codes.

#include "vm/machine.h"

#include <bit>
#include <iterator>

#include "vm/image.h"

static_assert(std::endian::native == std::endian::little, "Images are read without swapping");

namespace {

// A cleared record has all its slots free, since its tags are 0. That is why 0 is refused as a tag
// below.
constexpr cell kFreeSlotTag = 0;

// The result code is the index, so the order must follow the codes, and the reserved ones need an
// entry too.
constexpr const char* kErrorTexts[] = {
    "(none)",
    "Forced exit",
    "Assertion failed",
    "Stack/heap collision (insufficient stack size)",
    "Array index out of bounds",
    "Invalid memory access",
    "Invalid instruction",
    "Stack underflow",
    "Heap underflow",
    "No (valid) native function callback",
    "Native function failed",
    "Divide by zero",
    "(sleep mode)",
    "(reserved)",
    "(reserved)",
    "(reserved)",
    "Out of memory",
    "Invalid/unsupported P-code file format",
    "File is for a newer version of the script machine",
    "File or function is not found",
    "Invalid index parameter (bad entry point)",
    "Debugger cannot run",
    "Script machine not initialized (or doubly initialized)",
    "Unable to set user data field (table full)",
    "Cannot initialize the JIT",
    "Parameter error",
};
// Catches a missing or surplus text, but not two that are swapped.
static_assert(std::size(kErrorTexts) == VM_RESULT_PARAMETER_ERROR + 1);

// Gives the first match, and serves to find a free slot as well as a tag.
std::optional<int> FindUserSlot(const ScriptMachine& machine, cell tag) {
  for (int slot = 0; slot < VM_USER_DATA_SLOTS; ++slot) {
    if (machine.user_tags[slot] == tag) return slot;
  }
  return std::nullopt;
}

}  // namespace

int vm_SetCallback(ScriptMachine* machine, ScriptNativeDispatcher dispatcher) {
  if (!ScriptImage::Of(machine) || !dispatcher) return VM_RESULT_PARAMETER_ERROR;
  machine->callback = dispatcher;
  return VM_RESULT_NONE;
}

int vm_SetDebugHook(ScriptMachine* machine, ScriptDebugHook hook) {
  // Unlike the dispatcher, the hook may be null.
  if (!ScriptImage::Of(machine)) return VM_RESULT_PARAMETER_ERROR;
  machine->debug_hook = hook;
  return VM_RESULT_NONE;
}

int vm_RaiseError(ScriptMachine* machine, int code) {
  if (!ScriptImage::Of(machine)) return VM_RESULT_PARAMETER_ERROR;
  // A later code replaces an earlier one that is still pending.
  if (code > 0) machine->error = code;
  return VM_RESULT_NONE;
}

// The two failure codes read as if they were swapped, but plug-ins test for exactly these.
int vm_GetUserData(ScriptMachine* machine, cell tag, void** value) {
  if (!ScriptImage::Of(machine) || tag == kFreeSlotTag || !value) return VM_RESULT_PARAMETER_ERROR;
  const std::optional<int> slot = FindUserSlot(*machine, tag);
  // The output is left untouched here.
  if (!slot) return VM_RESULT_USER_DATA_FULL;
  *value = machine->user_data[*slot];
  return VM_RESULT_NONE;
}

int vm_SetUserData(ScriptMachine* machine, cell tag, void* value) {
  if (!ScriptImage::Of(machine) || tag == kFreeSlotTag) return VM_RESULT_PARAMETER_ERROR;
  std::optional<int> slot = FindUserSlot(*machine, tag);
  // A free slot is taken only when the tag has none yet; otherwise one tag could fill several
  // slots. Storing a null value does not free the slot, because the tag stays.
  if (!slot) slot = FindUserSlot(*machine, kFreeSlotTag);
  if (!slot) return VM_RESULT_BAD_ENTRY_POINT;
  machine->user_tags[*slot] = tag;
  machine->user_data[*slot] = value;
  return VM_RESULT_NONE;
}

const char* vm_ErrorText(int code) {
  // `std::ssize` is signed, so the comparison does not turn a negative code into a large number.
  // With 26 texts, both -1 and 26 give "(unknown)".
  return code >= 0 && code < std::ssize(kErrorTexts) ? kErrorTexts[code] : "(unknown)";
}

// The assertion at the top stops any build in which this would be false, so the two functions
// below can return their argument as it is.
bool check_endian() { return std::endian::native == std::endian::little; }
uint16_t vm_Align16(uint16_t value) { return value; }
uint32_t vm_Align32(uint32_t value) { return value; }
