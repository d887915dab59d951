// The natives that write to the log and make formatted texts: `print`, `printf`, `format`.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> PrintNatives();
