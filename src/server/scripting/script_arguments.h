// The argument format that timers and calls between scripts share: one letter per argument, read
// through the references that the native was passed. `a` is an array whose size in cells is the
// value of the next argument, `s` a string, and any other letter a single value. Only lower-case
// `a` and `s` are special, which scripts that pass `S` for a value rely on.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "server/scripting/script_call.h"
#include "vm/script_memory.h"

// A value, or the cells of an array or an unpacked string, of which the callee gets a heap copy.
struct ScriptArgument {
  bool isCopy = false;
  cell value = 0;
  std::vector<cell> cells;
};

// The format's arguments in its order, with argument p at `args[firstArgument + p]`. Nothing when
// the format names more arguments than were passed, ends in `a`, gives an `a` size that is
// negative or reaches beyond the caller's memory, or refers to memory that the caller lacks.
std::optional<std::vector<ScriptArgument>> ReadScriptArguments(ScriptMachine& caller,
                                                               NativeArgs args, int formatArgument,
                                                               int firstArgument);

// Pushes them last first, so the public gets them in the format's order. The address of each
// copy, in the arguments' order, goes into `copyAddresses` when it is given. False when a copy
// does not fit: the call then does not run.
bool PushScriptArguments(ScriptCall& call, std::span<const ScriptArgument> arguments,
                         std::vector<cell>* copyAddresses = nullptr);

// Argument `number` as a text; empty when it was not passed.
std::string TextArgument(ScriptMachine& machine, NativeArgs args, int number);

// Whether the native got `minimum` to `maximum` parameters. Logs the count when not.
bool HasParameterCount(NativeArgs args, int minimum, int maximum);
