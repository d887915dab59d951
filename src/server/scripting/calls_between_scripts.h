// A public called by name at once, with arguments in the argument format: in every loaded script
// that has it, or in the calling script alone. Each called script gets its own copies of arrays
// and strings on its own heap, which are given back when its public returns. Main thread only.
#pragma once

#include "server/scripting/script_arguments.h"

class ScriptGame;

// The arguments of both: function name, format, then the format's arguments.
// The gamemode, then the filterscripts in slot order. The last result, or 0 when none ran.
cell CallRemoteFunction(ScriptGame* game, ScriptMachine& caller, NativeArgs args);
cell CallLocalFunction(ScriptMachine& caller, NativeArgs args);
