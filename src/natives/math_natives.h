// Vector length and inverse trigonometry in degrees for scripts. Main thread only.
#pragma once

#include <span>

#include "vm/machine_types.h"

// `VectorSize`, `asin`, `acos`, `atan2`, `atan`.
std::span<const ScriptNativeEntry> MathNatives();
