// What both hosts do to every script they load and unload, in one fixed order. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "vm/machine_types.h"

class ScriptGame;

// Whether the file opens for reading: a host refuses a script whose file does not.
bool FileOpens(const std::string& path);

// The machine's libraries, the server's natives, then the plug-ins. A native binds to the first
// list that names it, so the order decides clashes.
void AttachScriptNatives(ScriptMachine& machine, ScriptGame& game);
// The names that no list bound: a script with any cannot run.
std::vector<std::string> UnboundNatives(const ScriptMachine& machine);
// "a, b, c".
std::string JoinNames(const std::vector<std::string>& names);

// The plug-ins while the image is intact, the image, then every clean-up. Leaves the machine all
// zero. The caller has already removed the script's timers.
void ReleaseScript(ScriptMachine& machine, ScriptGame& game);
