// The natives of menus: create and fill them, show and hide them for a player, disable the menu or
// single rows, and tell which menu a player was last shown. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> MenuNatives();
