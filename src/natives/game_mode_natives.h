// The natives with which a gamemode sets up its classes, tells each player where and as what he
// spawns, and ends itself so that the rotation starts the next one.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> GameModeNatives();

// What `GameModeExit` does when no gamemode can follow: it ends the process with the status. Tests
// put a recorder in its place; null restores the process's own.
using ProcessEnd = void (*)(int status);
void SetProcessEnd(ProcessEnd end);
