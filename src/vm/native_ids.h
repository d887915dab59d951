// A cell cannot hold a 64-bit pointer, so an image names a bound native by a small id. The ids are
// process-wide and never change. Any thread may use them.
#pragma once

#include "vm/machine_types.h"

inline constexpr cell kUnboundNative = 0;

// `kUnboundNative` for null.
cell IdOfNative(ScriptNative function);
// Null for an id that was never handed out.
ScriptNative NativeOfId(cell id);
