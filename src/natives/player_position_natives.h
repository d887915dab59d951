// The natives that read and set where a player is and how he moves, and seat him in vehicles:
// `GetPlayerPos` through `GetVehicleDistanceFromPoint`. The setters only tell the client; the
// server's copy follows his next report, except for `PutPlayerInVehicle` and
// `TogglePlayerControllable`, which change it at once.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> PlayerPositionNatives();
