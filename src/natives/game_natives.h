// The game's native table: every family of natives adds its own list, and a script is bound to all
// of them at each load. The table never changes while the process runs. Main thread only.
#pragma once

#include <span>

#include "vm/machine.h"

// Every game native, then an entry whose name and function are null.
std::span<const ScriptNativeEntry> GameNativeTable();

// Binds the script's natives that the table offers and that are still unbound. 0 when none of the
// script's natives is left unbound, else `VM_RESULT_NOT_FOUND`, as `vm_Register` gives.
int RegisterGameNatives(ScriptMachine* machine);
