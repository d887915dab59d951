// The natives that name a player, tell what the server knows of his client, and set or read his
// simple attributes: colour, score, world, interior, wanted level, fighting style, drunk level and
// state.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> PlayerIdentityNatives();
