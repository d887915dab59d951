// The natives that record a player's reports into a file, hide a map building for him, ask his
// client to report on its own memory, and play a sound for him.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> PlayerClientNatives();
