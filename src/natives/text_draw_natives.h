// The natives of the gamemode's global text draws: create, edit, show, hide and destroy them, and
// put a player into and out of text draw selection. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> TextDrawNatives();
