// The natives that remove players, ban or block their addresses, and ask whether a player is a
// remote-console administrator.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> AdminNatives();
