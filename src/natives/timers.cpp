#include "natives/timers.h"

#include "server/scripting/script_arguments.h"
#include "server/scripting/script_game.h"
#include "server/scripting/script_timer_manager.h"
#include "vm/lib/library_native.h"

namespace {

constexpr int kMinExParameters = 4;
constexpr int kMaxExParameters = 260;
constexpr int kExFormatArgument = 4;

ScriptTimerManager* Timers() {
  ScriptGame* const game = CurrentScriptGame();
  return game ? game->TimerManager() : nullptr;
}

// Function name, interval in ms, repeating.
cell SetTimer(const LibraryCall& call) {
  ScriptTimerManager* const timers = Timers();
  if (!timers) return 0;
  return timers->New(TextArgument(*call.machine, call.args, 1), call.args[2], call.args[3] != 0,
                     call.machine);
}

// As `SetTimer`, then a format and its arguments.
cell SetTimerEx(const LibraryCall& call) {
  if (!HasParameterCount(call.args, kMinExParameters, kMaxExParameters)) return 0;
  ScriptTimerManager* const timers = Timers();
  if (!timers) return 0;
  return timers->NewEx(TextArgument(*call.machine, call.args, 1), call.args[2], call.args[3] != 0,
                       call.args, kExFormatArgument, *call.machine);
}

// Any script may kill any timer.
cell KillTimer(const LibraryCall& call) {
  if (ScriptTimerManager* const timers = Timers()) timers->Kill(call.args[1]);
  return 1;
}

const ScriptNativeEntry kTimerNatives[] = {
    LibraryNative<SetTimer>("SetTimer"),
    LibraryNative<SetTimerEx>("SetTimerEx"),
    LibraryNative<KillTimer>("KillTimer"),
};

}  // namespace

std::span<const ScriptNativeEntry> TimerNatives() { return kTimerNatives; }
