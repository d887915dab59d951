// The game's native table: every family of natives gives its own list, the table holds them in one
// fixed order, and a script is bound to all of them at each load. The table never changes while
// the process runs. Main thread only.
#pragma once

#include <cstddef>
#include <span>

#include "vm/machine.h"

// What a family of natives gives: its entries, in the order of its own file.
using NativeFamily = std::span<const ScriptNativeEntry> (*)();

// The families whose natives make the table.
std::span<const NativeFamily> GameNativeFamilies();

// How many entries the table has before its terminator.
inline constexpr size_t kGameNativeCount = 406;

// Every game native in the table's fixed order, then an entry whose name and function are null.
std::span<const ScriptNativeEntry> GameNativeTable();

// Binds the script's natives that the table offers and that are still unbound. 0 when none of the
// script's natives is left unbound, else `VM_RESULT_NOT_FOUND`, as `vm_Register` gives.
int RegisterGameNatives(ScriptMachine* machine);
