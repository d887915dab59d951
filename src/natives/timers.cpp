/*
 * Exposes the script timer functions as natives: each wrapper adds the current game to the call's
 * arguments and hands back the resulting cell unchanged.
 */
#include "natives/timers.h"

#include "server/scripting/script_game.h"
#include "server/scripting/script_timer_natives.h"
#include "vm/lib/library_native.h"

namespace {

cell SetTimer(const LibraryCall& call) {
  return SetScriptTimer(CurrentScriptGame(), *call.machine, call.args);
}

cell SetTimerEx(const LibraryCall& call) {
  return SetScriptTimerEx(CurrentScriptGame(), *call.machine, call.args);
}

// Unlike the two natives that set timers, this one doesn't pass on the calling machine.
cell KillTimer(const LibraryCall& call) { return KillScriptTimer(CurrentScriptGame(), call.args); }

constexpr ScriptNativeEntry kTimerNatives[] = {
    LibraryNative<SetTimer>("SetTimer"),
    LibraryNative<SetTimerEx>("SetTimerEx"),
    LibraryNative<KillTimer>("KillTimer"),
};

}  // namespace

std::span<const ScriptNativeEntry> TimerNatives() { return kTimerNatives; }
