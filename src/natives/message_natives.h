// The natives that put text on players' screens: client messages, chat lines in a player's name,
// death messages and game texts.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> MessageNatives();
