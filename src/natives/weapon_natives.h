// The natives that give, take and read a player's weapons, ammunition and money. Weapons live on
// the client: the server reads back what the client last reported. Money the server keeps as well.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> WeaponNatives();
