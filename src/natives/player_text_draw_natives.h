// The natives of the text draws that one player alone sees: `CreatePlayerTextDraw` and the
// PlayerTextDraw family, which mirror the global ones with the player in front. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> PlayerTextDrawNatives();
