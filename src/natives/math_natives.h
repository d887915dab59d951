// Vector length and inverse trigonometry in degrees for scripts, and the natives that start bot
// players and tell them apart. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

// `VectorSize`, `asin`, `acos`, `atan2`, `atan`.
std::span<const ScriptNativeEntry> MathNatives();
// `ConnectNPC`, `IsPlayerNPC`.
std::span<const ScriptNativeEntry> NpcNatives();

// The bot program, looked for in the server's working directory.
inline constexpr char kNpcProgram[] = "ombr-npc";
