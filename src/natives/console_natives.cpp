// The scripts' hold on the server console: running a line as an administrator would, and reading
// variables. Scripts may run any line and read any variable, passwords included; there is no
// reader for float variables, so a float variable reads as 0 everywhere.
#include "natives/console_natives.h"

#include <string_view>

#include "natives/binding.h"
#include "server/console/variable_store.h"

namespace {

cell SendRconCommand(std::string_view line) {
  if (!line.empty()) Console().RunConsoleLine(line);
  return 1;
}

// A missing variable, or one of another type, leaves the destination as it was.
cell GetConsoleVarAsString(std::string_view name, StringRef destination, cell size) {
  const char* text = Console().GetStringVariable(name);
  return text ? destination.Store(text, size) : 0;
}

cell GetConsoleVarAsInt(std::string_view name) { return Console().GetIntVariable(name); }

bool GetConsoleVarAsBool(std::string_view name) { return Console().GetBoolVariable(name); }

constexpr ScriptNativeEntry kConsoleNatives[] = {
    Native<SendRconCommand>("SendRconCommand"),
    Native<GetConsoleVarAsString>("GetServerVarAsString"),
    Native<GetConsoleVarAsInt>("GetServerVarAsInt"),
    Native<GetConsoleVarAsBool>("GetServerVarAsBool"),
    Native<GetConsoleVarAsString>("GetConsoleVarAsString"),
    Native<GetConsoleVarAsInt>("GetConsoleVarAsInt"),
    Native<GetConsoleVarAsBool>("GetConsoleVarAsBool"),
};

}  // namespace

std::span<const ScriptNativeEntry> ConsoleNatives() { return kConsoleNatives; }
