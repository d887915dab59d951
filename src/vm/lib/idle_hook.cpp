#include "vm/lib/idle_hook.h"

#include "vm/machine.h"

std::optional<int> FindPublicIndex(ScriptMachine* machine, const char* name) {
  int index = 0;
  if (vm_LookupPublic(machine, name, &index) != VM_RESULT_NONE) return std::nullopt;
  return index;
}

int RunPublicToItsEnd(ScriptMachine* machine, int index) {
  int result = vm_Exec(machine, nullptr, index);
  while (result == VM_RESULT_SLEEP_MODE) result = vm_Exec(machine, nullptr, VM_RUN_CONTINUE);
  return result;
}

void IdleHook::Install(ScriptMachine* machine) {
  void* stored = nullptr;
  vm_GetUserData(machine, VM_IDLE_TAG, &stored);
  const auto current = reinterpret_cast<ScriptIdleFunction>(stored);
  if (current == function_) return;
  previous_ = current;
  vm_SetUserData(machine, VM_IDLE_TAG, reinterpret_cast<void*>(function_));
}

bool IdleHook::CallPrevious(ScriptMachine* machine) {
  if (isInPrevious_) return false;
  if (previous_ != nullptr) {
    isInPrevious_ = true;
    previous_(machine);
    isInPrevious_ = false;
  }
  return true;
}
