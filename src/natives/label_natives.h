// The natives of 3D text labels, the gamemode's global ones and each player's own, and the chat
// bubble over a player's head. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> LabelNatives();
