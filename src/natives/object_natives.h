// The natives of the world's objects: global ones, which every player sees, and a player's own,
// which he alone sees. Both kinds share one id space and one set of messages; a message about a
// global object goes to every player, one about a player's own object to him alone. Without the
// object pool (between gamemodes) every object native does nothing and returns 0, unless its
// comment says otherwise. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> ObjectNatives();
