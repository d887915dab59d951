#include "server/scripting/script_call.h"

#include <algorithm>
#include <utility>

#include "vm/machine.h"
#include "vm/script_memory.h"

namespace {

// The calls under way, innermost first, linked through their `outer_`.
ScriptCall* g_innermost = nullptr;

struct IdleAction {
  const ScriptMachine* machine;
  std::function<void()> action;
};
std::vector<IdleAction> g_idleActions;

}  // namespace

MachineRegisters MachineRegisters::Of(const ScriptMachine& machine) {
  return {machine.cip,        machine.frame,       machine.error,    machine.primary,
          machine.alternate,  machine.stack_ptr,   machine.heap_top, machine.entry_stack,
          machine.entry_heap, machine.pushed_cells};
}

void MachineRegisters::RestoreTo(ScriptMachine& machine) const {
  machine.cip = cip;
  machine.frame = frame;
  machine.error = error;
  machine.primary = primary;
  machine.alternate = alternate;
  machine.stack_ptr = stackPtr;
  machine.heap_top = heapTop;
  machine.entry_stack = entryStack;
  machine.entry_heap = entryHeap;
  machine.pushed_cells = pushedCells;
}

ScriptCall::ScriptCall(ScriptMachine& machine)
    : machine_(machine), saved_(MachineRegisters::Of(machine)), outer_(g_innermost) {
  g_innermost = this;
}

ScriptCall::~ScriptCall() {
  saved_.RestoreTo(machine_);
  g_innermost = outer_;
  if (IsRunning(machine_)) return;
  // Taken out first: an action may unload scripts and so put off or forget others.
  std::vector<std::function<void()>> due;
  std::erase_if(g_idleActions, [&](IdleAction& idle) {
    if (idle.machine != &machine_) return false;
    due.push_back(std::move(idle.action));
    return true;
  });
  for (const std::function<void()>& action : due) action();
}

void ScriptCall::PushValue(cell value) {
  if (!failed_) failed_ = vm_PushValue(&machine_, value) != VM_RESULT_NONE;
}

void ScriptCall::PushText(std::string_view text) {
  if (failed_) return;
  // Up to the first NUL, as a C caller would pass it.
  const std::string terminated(text.substr(0, text.find('\0')));
  failed_ = vm_PushString(&machine_, nullptr, nullptr, terminated.c_str(), 0, 0) != VM_RESULT_NONE;
}

void ScriptCall::PushEditableText(std::string& text, size_t maxLength) {
  if (failed_) return;
  cell address = 0;
  const std::string terminated(text.substr(0, text.find('\0')));
  failed_ = vm_PushString(&machine_, &address, nullptr, terminated.c_str(), 0, 0) != VM_RESULT_NONE;
  if (!failed_) copyBacks_.push_back({address, &text, maxLength});
}

std::optional<cell> ScriptCall::PushCells(std::span<const cell> cells) {
  if (failed_) return std::nullopt;
  cell address = 0;
  failed_ = vm_PushArray(&machine_, &address, nullptr, cells.data(),
                         static_cast<int>(cells.size())) != VM_RESULT_NONE;
  if (failed_) return std::nullopt;
  return address;
}

ScriptRun ScriptCall::Exec(int index) {
  if (failed_) return {VM_RESULT_STACK_HEAP_COLLISION, 0};
  ScriptRun run;
  run.code = vm_Exec(&machine_, &run.value, index);
  if (run.code == VM_RESULT_NONE) CopyTextsBack();
  return run;
}

std::optional<cell> ScriptCall::Call(int index) {
  const ScriptRun run = Exec(index);
  if (run.code != VM_RESULT_NONE) return std::nullopt;
  return run.value;
}

std::optional<cell> ScriptCall::Call(const char* publicName) {
  const std::optional<int> index = FindPublic(machine_, publicName);
  if (!index) return std::nullopt;
  return Call(*index);
}

void ScriptCall::CopyTextsBack() {
  // The heap still holds the copies: only the restore gives them back.
  const ScriptMemory memory(&machine_);
  for (const CopyBack& copy : copyBacks_) {
    *copy.text = memory.String(copy.address).Text(copy.maxLength);
  }
}

bool ScriptCall::IsRunning(const ScriptMachine& machine) {
  for (const ScriptCall* call = g_innermost; call; call = call->outer_) {
    if (&call->machine_ == &machine) return true;
  }
  return false;
}

void ScriptCall::WhenIdle(const ScriptMachine& machine, std::function<void()> action) {
  if (!IsRunning(machine)) {
    action();
    return;
  }
  g_idleActions.push_back({&machine, std::move(action)});
}

void ScriptCall::ForgetIdleActions(const ScriptMachine& machine) {
  std::erase_if(g_idleActions, [&](const IdleAction& idle) { return idle.machine == &machine; });
}

std::optional<int> FindPublic(ScriptMachine& machine, const char* name) {
  int index = 0;
  if (vm_LookupPublic(&machine, name, &index) != VM_RESULT_NONE) return std::nullopt;
  return index;
}
