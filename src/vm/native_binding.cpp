// Binds the names in an image's natives table to functions, and dispatches calls of them.

#include "vm/image.h"
#include "vm/machine.h"
#include "vm/native_ids.h"
#include "vm/opcodes.h"
#include "vm/program.h"

namespace {

// Stands for a list of unknown length, which ends at its first entry with a null name.
constexpr int kUpToNullName = -1;

// The first entry with the name wins. A null name ends the search even before `count` is reached,
// and a null list finds nothing.
ScriptNative FindNative(const ScriptNativeEntry* list, int count, std::string_view name) {
  if (!list) return nullptr;
  for (int index = 0; (index < count || count == kUpToNullName) && list[index].name; ++index) {
    if (name == list[index].name) return list[index].function;
  }
  return nullptr;
}

// A plug-in may call the dispatcher with any `cip`, so the site must prove to be this very call.
void PatchCallSite(const ScriptMachine& machine, cell index, cell id, ScriptNative native) {
  const std::span<StoredCell> code = ScriptImage(machine.image).Code();
  // `cip` is already past the call, so the call starts two cells back: 48 gives site 40, opcode
  // cell 10 and operand cell 11. A `cip` below 8 wraps to a huge offset, which the size check
  // turns away.
  const ucell site = static_cast<ucell>(machine.cip) - 2 * sizeof(cell);
  const size_t opcode = site / sizeof(cell);
  const size_t operand = opcode + 1;
  if (operand >= code.size()) return;
  if (code[opcode] != ToCell(Opcode::native_call) || code[operand] != index) return;

  const std::shared_ptr<Program> program = Program::Of(machine.image);
  // Two operand cells can look like a call by chance, so the program's map must also have an
  // instruction at this offset.
  if (!program || !program->Map().InstructionAt(site)) return;
  code[opcode] = ToCell(Opcode::native_call_direct);
  code[operand] = id;
  program->PatchDirectCall(site, native);
}

}  // namespace

// May be called once for each of several lists: entries bound earlier keep their function, and
// `VM_RESULT_NOT_FOUND` comes back until the last name is bound.
int vm_Register(ScriptMachine* machine, const ScriptNativeEntry* list, int count) {
  const std::optional<ScriptImage> image = ScriptImage::Of(machine);
  if (!image) return VM_RESULT_PARAMETER_ERROR;
  const ScriptTable natives = image->Table(TableKind::Natives);
  bool allBound = true;
  for (int index = 0; index < natives.Count(); ++index) {
    StoredCell& id = natives.Value(index);
    if (id == kUnboundNative) id = IdOfNative(FindNative(list, count, natives.Name(index)));
    if (id == kUnboundNative) allBound = false;
  }
  if (!allBound) return VM_RESULT_NOT_FOUND;
  machine->flags |= VM_STATE_NATIVES_BOUND;
  return VM_RESULT_NONE;
}

// The next call overwrites the returned entry, and `name` is kept as a pointer, so the text must
// outlive its use.
ScriptNativeEntry* vm_MakeNativeEntry(const char* name, ScriptNative function) {
  static ScriptNativeEntry entry;
  entry = {name, function};
  return &entry;
}

int vm_Callback(ScriptMachine* machine, cell index, cell* result, cell* params) {
  const std::optional<ScriptImage> image = ScriptImage::Of(machine);
  if (!image || !result || !params) return VM_RESULT_PARAMETER_ERROR;
  const ScriptTable natives = image->Table(TableKind::Natives);
  if (!natives.Has(index)) return VM_RESULT_BAD_ENTRY_POINT;
  const cell id = natives.Value(index);
  const ScriptNative native = NativeOfId(id);
  if (!native) return VM_RESULT_NOT_FOUND;

  // Before the call, since a native that runs this machine leaves another `cip` behind.
  if (machine->direct_call_op != 0) PatchCallSite(*machine, index, id, native);
  // Cleared first, so that an error left by an earlier native is not returned as this one's.
  machine->error = VM_RESULT_NONE;
  *result = native(machine, params);
  return machine->error;
}
