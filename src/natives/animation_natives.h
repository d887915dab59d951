// The natives of a player's animations and special actions: playing and clearing an animation for
// him and those who see him, reading what his client last reported, and naming an animation by
// its index.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> AnimationNatives();
