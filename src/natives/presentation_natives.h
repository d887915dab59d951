// The natives that make one player's client show or play something: a dialog box, an audio
// stream, a police crime report, a shop name, a skill level, and the switch of collisions with
// other players' vehicles.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> PresentationNatives();
