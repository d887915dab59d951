/*
 * Carries out one call of `vm_Exec`: it checks the machine's state, finds the entry offset and
 * runs the interpreter from there. A new run starts from the pushed arguments, a suspended one
 * from what the machine's record kept. Calls to natives and the debug hook first publish registers
 * to the record, and their result code decides whether the loop goes on. At the end the stack and
 * heap go back to their entry values unless the run sleeps.
 */
#include "vm/run.h"

#include "vm/image.h"
#include "vm/interpreter.h"
#include "vm/machine.h"

namespace {

// Every nested run costs stack of the host, which a script with a large stack of its own could
// otherwise exhaust by calling itself through a native.
constexpr int kMaxNestedRuns = 512;
thread_local int g_nestedRuns = 0;

// The code offset at which `index` enters the image.
std::optional<cell> EntryPoint(const ScriptMachine& machine, int index) {
  if (index == VM_RUN_CONTINUE) return machine.cip;
  const ScriptImage image(machine.image);
  if (index == VM_RUN_MAIN) {
    const cell position = image.Header().main_entry;
    return position >= 0 ? std::optional(position) : std::nullopt;
  }
  const ScriptTable publics = image.Table(TableKind::Publics);
  return publics.Has(index) ? std::optional(cell{publics.Value(index)}) : std::nullopt;
}

}  // namespace

int vm_Exec(ScriptMachine* machine, cell* result, int index) {
  if (!machine) return VM_RESULT_PARAMETER_ERROR;
  if (machine->flags & VM_STATE_BROWSING) {
    if (!result) return VM_RESULT_PARAMETER_ERROR;
    // As much of the address as a cell holds.
    *result = static_cast<cell>(reinterpret_cast<uintptr_t>(HandlerTable()));
    return VM_RESULT_NONE;
  }
  if (!machine->callback) return VM_RESULT_NO_NATIVE_CALLBACK;
  if (!(machine->flags & VM_STATE_NATIVES_BOUND)) return VM_RESULT_NOT_FOUND;
  if (!(machine->flags & VM_STATE_RELOCATED)) return VM_RESULT_NOT_INITIALIZED;
  if (!ScriptImage::Of(machine)) return VM_RESULT_PARAMETER_ERROR;

  const std::optional<cell> position = EntryPoint(*machine, index);
  if (!position) return VM_RESULT_BAD_ENTRY_POINT;
  if (machine->stack_ptr > machine->stack_top) return VM_RESULT_STACK_UNDERFLOW;
  if (machine->heap_top < machine->heap_low) return VM_RESULT_HEAP_UNDERFLOW;

  // Held to the end, since a native may drop it.
  const std::shared_ptr<const Program> program = Program::Of(machine->image);
  if (!program) return VM_RESULT_BAD_FILE_FORMAT;
  Run run(*machine, *program, result);
  return index == VM_RUN_CONTINUE ? run.Resume(*position) : run.Start(*position);
}

Run::Run(ScriptMachine& runningMachine, const Program& program, cell* result)
    : machine(runningMachine), data(DataOf(machine)), code(program.Map()), result_(result) {
  registers.stk = machine.stack_ptr;
  registers.hea = machine.heap_top;
}

int Run::Start(cell position) {
  const ucell argumentBytes = static_cast<ucell>(machine.pushed_cells) * kCellSize;
  // Cleared before anything can fail, so that neither a nested run nor the next call counts these
  // arguments again.
  machine.pushed_cells = 0;
  // With `stk` at 1000 and two arguments pushed, this is 1008, so ending the run also removes the
  // arguments. The loop below stores the 8 at 996 and the return offset 0 at 992.
  entryStack_ = registers.stk + argumentBytes;
  entryHeap_ = registers.hea;
  if (!HasStackMargin(machine.heap_top, int64_t{machine.stack_ptr} - 2 * kCellSize)) {
    return Finish(VM_RESULT_STACK_HEAP_COLLISION);
  }
  // The function returns to code offset 0, where the compiler has put an `end_run`.
  for (const ucell pushed : {argumentBytes, ucell{0}}) {
    registers.stk -= kCellSize;
    *StoredCell::At(data + registers.stk) = pushed;
  }
  return Finish(ExecuteFrom(position));
}

// The registers come from `StopWithResult`, the entry values from `Finish`. Nothing is pushed
// here, so the margin is measured from the stack pointer itself.
int Run::Resume(cell position) {
  registers.pri = machine.primary;
  registers.alt = machine.alternate;
  registers.frm = machine.frame;
  entryStack_ = machine.entry_stack;
  entryHeap_ = machine.entry_heap;
  if (!HasStackMargin(machine.heap_top, machine.stack_ptr)) {
    return Finish(VM_RESULT_STACK_HEAP_COLLISION);
  }
  return Finish(ExecuteFrom(position));
}

int Run::ExecuteFrom(cell position) {
  // Both tests come before the count goes up, so these early returns have nothing to undo.
  if (g_nestedRuns == kMaxNestedRuns) return VM_RESULT_STACK_HEAP_COLLISION;
  registers.cip = code.InstructionAt(position);
  if (!registers.cip) return VM_RESULT_INVALID_MEMORY_ACCESS;
  ++g_nestedRuns;
  Interpret(*this);
  --g_nestedRuns;
  return resultCode_;
}

int Run::Finish(int resultCode) {
  if (resultCode == VM_RESULT_SLEEP_MODE) {
    // Kept for `Resume`, which carries the same run on later. The current stack and heap pointers
    // already stand in the record.
    machine.entry_stack = entryStack_;
    machine.entry_heap = entryHeap_;
  } else {
    machine.stack_ptr = entryStack_;
    machine.heap_top = entryHeap_;
  }
  return resultCode;
}

bool Run::CallDispatcher(cell index) {
  cell* const params = Params();
  if (!params) return Abort(VM_RESULT_INVALID_MEMORY_ACCESS);
  if (!machine.callback) return Abort(VM_RESULT_NO_NATIVE_CALLBACK);
  PublishRegisters();
  // A callback that writes no value leaves `pri` as it was.
  cell value = registers.pri;
  const int resultCode = machine.callback(&machine, index, &value, params);
  registers.pri = value;
  return GoOnAfter(resultCode);
}

bool Run::CallDirectly(ScriptNative native) {
  cell* const params = Params();
  if (!params) return Abort(VM_RESULT_INVALID_MEMORY_ACCESS);
  PublishRegisters();
  // The native's return value goes to `pri`, so a failure is reported through this field, and one
  // left from an earlier call must not stop the run.
  machine.error = VM_RESULT_NONE;
  registers.pri = native(&machine, params);
  return GoOnAfter(machine.error);
}

bool Run::CallDebugHook() {
  PublishRegisters();
  return GoOnAfter(machine.debug_hook(&machine));
}

bool Run::End(int resultCode) {
  PublishRegisters();
  return StopWithResult(resultCode);
}

cell* Run::Params() const {
  const ucell top = machine.stack_top;
  if (registers.stk > top) return nullptr;
  const ucell argumentBytes = *StoredCell::At(data + registers.stk);
  // Unsigned, so a negative count is refused as too large. With `top` at 1000 and `stk` at 980, 20
  // bytes just pass: the fifth argument then lies at `top` itself.
  if (argumentBytes > top - registers.stk) return nullptr;
  return reinterpret_cast<cell*>(data + registers.stk);
}

void Run::PublishRegisters() {
  machine.cip = code.OffsetOf(registers.cip);
  machine.frame = registers.frm;
  machine.stack_ptr = registers.stk;
  machine.heap_top = registers.hea;
}

// A run that sleeps must store its registers to be resumed. Other codes go through `Abort`, which
// leaves the caller's result unwritten.
bool Run::GoOnAfter(int resultCode) {
  if (resultCode == VM_RESULT_NONE) [[likely]] {
    return true;
  }
  return resultCode == VM_RESULT_SLEEP_MODE ? StopWithResult(resultCode) : Abort(resultCode);
}

// `cip` and `frame` are written once more because a nested run may have overwritten them.
bool Run::StopWithResult(int resultCode) {
  machine.cip = code.OffsetOf(registers.cip);
  machine.frame = registers.frm;
  machine.primary = registers.pri;
  machine.alternate = registers.alt;
  if (result_) *result_ = registers.pri;
  resultCode_ = resultCode;
  return false;
}
