// The natives that place and change actors: characters that stand where a script puts them. The
// actors live in the gamemode's pool; without it every native fails. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> ActorNatives();
