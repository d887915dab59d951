// The natives of the ten models that each player can wear: fill, empty and query his slots, and
// open the client's editor on one. The slots live in the player's record, so that players who
// stream him in later get them too. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> AttachedObjectNatives();
