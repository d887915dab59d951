// What the natives `SetTimer`, `SetTimerEx` and `KillTimer` do, given the script that calls them
// and its arguments. With no game, nothing is made. Main thread only.
#pragma once

#include "vm/script_memory.h"

class ScriptGame;

// Function name, interval in ms, repeating. The new timer's id.
cell SetScriptTimer(ScriptGame* game, ScriptMachine& caller, NativeArgs args);
// As `SetScriptTimer`, then a format and its arguments. 0 for a refused count or format.
cell SetScriptTimerEx(ScriptGame* game, ScriptMachine& caller, NativeArgs args);
// Timer id. Any script may kill any timer; always 1.
cell KillScriptTimer(ScriptGame* game, NativeArgs args);
