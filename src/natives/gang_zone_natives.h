// The natives of gang zones: create and destroy them, and show, hide and flash each one for a
// player or for everybody. Nothing remembers who sees a zone. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> GangZoneNatives();
