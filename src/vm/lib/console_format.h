// The conversions of the console library's `printf`.
#pragma once

#include <string>

#include "vm/script_memory.h"

// Appends the format at `args[1]`, filled in from the addresses after it, to `output`. Stops and
// fails at a conversion that has no argument.
bool FormatConsoleText(const ScriptMemory& memory, NativeArgs args, std::string& output);
