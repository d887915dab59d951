#include "server/scripting/calls_between_scripts.h"

#include <string>

#include "server/scripting/filter_scripts.h"
#include "server/scripting/game_mode.h"
#include "server/scripting/script_game.h"

namespace {

constexpr int kNameArgument = 1;
constexpr int kFormatArgument = 2;
constexpr int kFirstFormatArgument = 3;
constexpr int kMinParameters = 2;
constexpr int kMaxParameters = 258;

// The public's result in `callee`; nothing when it lacks the public, the format is refused, a copy
// does not fit or the run fails. The caller's memory is read anew for each callee, since an
// earlier one may have been the caller itself.
std::optional<cell> CallIn(ScriptMachine& callee, const std::string& name, ScriptMachine& caller,
                           NativeArgs args) {
  const std::optional<int> index = FindPublic(callee, name.c_str());
  if (!index) return std::nullopt;
  const std::optional<std::vector<ScriptArgument>> arguments =
      ReadScriptArguments(caller, args, kFormatArgument, kFirstFormatArgument);
  if (!arguments) return std::nullopt;
  ScriptCall call(callee);
  if (!PushScriptArguments(call, *arguments)) return std::nullopt;
  return call.Call(*index);
}

// The name, or nothing when the call is refused as a whole.
std::optional<std::string> CalledName(ScriptMachine& caller, NativeArgs args) {
  if (!HasParameterCount(args, kMinParameters, kMaxParameters)) return std::nullopt;
  std::string name = TextArgument(caller, args, kNameArgument);
  if (name.empty()) return std::nullopt;
  // A refused format calls nothing anywhere.
  if (!ReadScriptArguments(caller, args, kFormatArgument, kFirstFormatArgument)) {
    return std::nullopt;
  }
  return name;
}

}  // namespace

cell CallRemoteFunction(ScriptGame* game, ScriptMachine& caller, NativeArgs args) {
  const std::optional<std::string> name = CalledName(caller, args);
  if (!name || !game) return 0;
  cell result = 0;
  if (GameMode* const gameMode = game->GameModeHost(); gameMode && gameMode->IsLoaded()) {
    if (const std::optional<cell> value = CallIn(gameMode->Machine(), *name, caller, args)) {
      result = *value;
    }
  }
  for (int slot = 0; slot < FilterScripts::kMaxFilterScripts; ++slot) {
    // Read afresh: a public may have loaded or unloaded filterscripts.
    FilterScripts* const filterScripts = game->FilterScriptHost();
    ScriptMachine* const script = filterScripts ? filterScripts->Slot(slot) : nullptr;
    if (!script) continue;
    if (const std::optional<cell> value = CallIn(*script, *name, caller, args)) result = *value;
  }
  return result;
}

cell CallLocalFunction(ScriptMachine& caller, NativeArgs args) {
  const std::optional<std::string> name = CalledName(caller, args);
  if (!name) return 0;
  return CallIn(caller, *name, caller, args).value_or(0);
}
