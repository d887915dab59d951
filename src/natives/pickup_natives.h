// The natives of pickups and explosions, and two of features that the game no longer has. A
// pickup is only put in the pool: the players' streaming tells each player of it when he comes
// near. An explosion goes out at once. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> PickupNatives();
