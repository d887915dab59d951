// What both hosts do to every script they load and unload, in one fixed order. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "vm/machine_types.h"

class ScriptGame;

// Whether the file opens for reading: a host refuses a script whose file does not.
bool FileOpens(const std::string& path);

// The machine's libraries, the server's natives, then the plug-ins. A native binds to the first
// list that names it, so the order decides clashes.
void AttachScriptNatives(ScriptMachine& machine, ScriptGame& game);
// Logs "<script> cannot run without the natives: a, b" when any native stayed unbound, since the
// machine refuses every run of such a script with an error that names none of them.
void ReportUnboundNatives(const ScriptMachine& machine, std::string_view script);

// The plug-ins while the image is intact, the image, then every clean-up. Leaves the machine all
// zero. The caller has already removed the script's timers.
void ReleaseScript(ScriptMachine& machine, ScriptGame& game);
