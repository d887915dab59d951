// The natives of the world's shared settings (hour, weather, gravity, name tags, markers, radii,
// stunt bonus and the rest), a player's own time, clock and weather, and the server's clock. Most
// settings reach only players who join afterwards, in the game settings that each is sent.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> WorldSettingsNatives();
