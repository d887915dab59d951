/*
 * Turns the argument cells of the timer natives into calls on the game's timer manager. The
 * calling machine becomes the new timer's owner, and the timer's function is looked up in that
 * machine when the time is up. Without a manager the two makers give 0, which is no timer's id.
 */
#include "server/scripting/script_timer_natives.h"

#include "server/scripting/script_arguments.h"
#include "server/scripting/script_game.h"
#include "server/scripting/script_timer_manager.h"

namespace {

constexpr int kNameArgument = 1;
constexpr int kIntervalArgument = 2;
constexpr int kRepeatingArgument = 3;
constexpr int kFormatArgument = 4;
constexpr int kMinExParameters = 4;
// Less the four fixed arguments, this leaves 256 for the values that follow the format.
constexpr int kMaxExParameters = 260;

ScriptTimerManager* TimersOf(ScriptGame* game) { return game ? game->TimerManager() : nullptr; }

}  // namespace

cell SetScriptTimer(ScriptGame* game, ScriptMachine& caller, NativeArgs args) {
  ScriptTimerManager* const timers = TimersOf(game);
  if (!timers) return 0;
  return timers->New(TextArgument(caller, args, kNameArgument), args[kIntervalArgument],
                     args[kRepeatingArgument] != 0, &caller);
}

cell SetScriptTimerEx(ScriptGame* game, ScriptMachine& caller, NativeArgs args) {
  // Comes before any argument is read, since a shorter call has no format.
  if (!HasParameterCount(args, kMinExParameters, kMaxExParameters)) return 0;
  ScriptTimerManager* const timers = TimersOf(game);
  if (!timers) return 0;
  return timers->NewEx(TextArgument(caller, args, kNameArgument), args[kIntervalArgument],
                       args[kRepeatingArgument] != 0, args, kFormatArgument, caller);
}

cell KillScriptTimer(ScriptGame* game, NativeArgs args) {
  // An unknown id changes nothing, and the result does not show it.
  if (ScriptTimerManager* const timers = TimersOf(game)) timers->Kill(args[1]);
  return 1;
}
