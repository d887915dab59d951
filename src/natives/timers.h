// The natives that let scripts call their publics later: `SetTimer`, `SetTimerEx`, `KillTimer`.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> TimerNatives();
