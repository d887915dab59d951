// The natives that drive vehicles, in three families: creation and the vehicle's world (model,
// virtual world, interior, plate, the two world switches), where it is and how it moves (position,
// heading, velocity, health, damage, trailers), and its parameter bytes, components, colours and
// paint jobs. Without a vehicle pool, between gamemodes, every one of them returns 0 and does
// nothing. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> VehicleNatives();
std::span<const ScriptNativeEntry> VehicleMotionNatives();
std::span<const ScriptNativeEntry> VehicleModNatives();
