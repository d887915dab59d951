// How both hosts put an event's arguments into one script and combine what the scripts return.
// Main thread only.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/scripting/script_call.h"
#include "server/world/event_table.h"
#include "vm/script_memory.h"

namespace event_dispatch {

// A rewritable text, with the length that it had when the dispatch began: a script may shorten
// or change the text but never make it longer than that.
struct EditableText {
  std::string* text;
  size_t maxLength;
};

template <typename Argument>
auto Prepare(Argument&& argument) {
  if constexpr (std::is_same_v<Argument, std::string&>) {
    return EditableText{&argument, argument.size()};
  } else {
    return argument;
  }
}

template <std::integral Argument>
void Push(ScriptCall& call, Argument value) {
  call.PushValue(static_cast<cell>(value));
}
inline void Push(ScriptCall& call, float value) { call.PushValue(FloatToCell(value)); }
inline void Push(ScriptCall& call, std::string_view text) { call.PushText(text); }
inline void Push(ScriptCall& call, const EditableText& text) {
  call.PushEditableText(*text.text, text.maxLength);
}

// The public's result; nothing when the script lacks the public or its call failed.
template <typename... Arguments>
std::optional<cell> CallEvent(ScriptMachine& machine, const char* name,
                              const Arguments&... arguments) {
  const std::optional<int> index = FindPublic(machine, name);
  if (!index) return std::nullopt;
  ScriptCall call(machine);
  if constexpr (sizeof...(Arguments) > 0) {
    // The last argument goes first: a right fold of assignments runs from its right end.
    int order = 0;
    static_cast<void>(((Push(call, arguments), order) = ... = order));
  }
  return call.Call(*index);
}

// The same for arguments that are cells already, in the order of the event's parameters.
std::optional<cell> CallEventWithCells(ScriptMachine& machine, const char* name,
                                       std::span<const cell> arguments);

// The filterscripts' results, combined by the event's rule.
class WalkResult {
 public:
  WalkResult(Walk walk, cell initial) : walk_(walk), result_(initial) {}

  // Whether the walk goes on after a script returned `value`.
  bool Add(cell value);
  cell Result() const;

 private:
  Walk walk_;
  cell result_;
  bool anyZero_ = false;
};

// The first parameter as a player id, for the events that need a connected player.
template <typename First, typename... Rest>
int FirstAsPlayer(const First& first, const Rest&...) {
  if constexpr (std::integral<First>) {
    return static_cast<int>(first);
  } else {
    return -1;
  }
}

}  // namespace event_dispatch
