// The natives that start bot players and tell them apart. A bot is a program of its own, which
// joins as a player; the server only starts it. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

// `ConnectNPC`, `IsPlayerNPC`.
std::span<const ScriptNativeEntry> NpcNatives();

// The bot program, looked for in the server's working directory.
inline constexpr char kNpcProgram[] = "ombr-npc";
