// The native with which scripts start web requests: `HTTP`(index, type, url[], data[],
// callback[]).
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> HttpNatives();
