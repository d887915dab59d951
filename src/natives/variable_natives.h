// Named values that every script shares: per player (`SetPVarInt` and its family), kept in the
// player's record until he leaves or the gamemode ends, and for the whole server (`SetSVarInt` and
// its family), kept for the life of the process. Main thread only.
#pragma once

#include <span>

#include "server/world/variable_store.h"
#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> ServerVariableNatives();
std::span<const ScriptNativeEntry> PlayerVariableNatives();

// The one server store: made before `main` runs, untouched by gamemode changes.
ServerVarStore& ServerVariables();
