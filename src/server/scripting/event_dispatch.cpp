/*
 * Folds the return values of several scripts into one by the event's walk rule, and calls a public
 * whose arguments are already cells.
 */
#include "server/scripting/event_dispatch.h"

namespace event_dispatch {

bool WalkResult::Add(cell value) {
  switch (walk_) {
    case Walk::StopAtZero:
      result_ = value;
      return value != 0;
    case Walk::StopAtNonZero:
      // A return of 5 ends the walk with 1, and a 0 lets it go on.
      result_ = value != 0 ? 1 : value;
      return value == 0;
    case Walk::All:
      result_ = value;
      return true;
    case Walk::And:
      // One zero sticks: returns of 1, 0 and 1 give 0, though the walk never stops early.
      anyZero_ = anyZero_ || value == 0;
      result_ = anyZero_ ? 0 : 1;
      return true;
    case Walk::Ignore:
      return true;
  }
  return true;
}

cell WalkResult::Result() const { return walk_ == Walk::Ignore ? 1 : result_; }

std::optional<cell> CallEventWithCells(ScriptMachine& machine, const char* name,
                                       std::span<const cell> arguments) {
  const std::optional<int> index = FindPublic(machine, name);
  if (!index) return std::nullopt;
  ScriptCall call(machine);
  // The last argument goes first.
  for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
    call.PushValue(*argument);
  }
  return call.Call(*index);
}

}  // namespace event_dispatch
