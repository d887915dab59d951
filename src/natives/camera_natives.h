// The natives of a player's camera and of spectating: the setters send one RPC to the player, the
// getters read what his client last reported, and spectating moves his streaming to the target.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> CameraNatives();
