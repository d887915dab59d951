// The natives that reach the server console: `SendRconCommand` and the readers of console
// variables, each under its two names.
#pragma once

#include <span>

#include "vm/machine_types.h"

std::span<const ScriptNativeEntry> ConsoleNatives();
