#include "server/scripting/script_timer_manager.h"

#include <algorithm>
#include <limits>

#include "server/scripting/script_game.h"

ScriptTimerManager::ScriptTimerManager(ScriptGame& game) : game_(game) {}

int32_t ScriptTimerManager::New(std::string_view name, int32_t interval, bool repeating,
                                ScriptMachine* owner) {
  auto timer = std::make_unique<ScriptTimer>();
  timer->name = name.substr(0, ScriptTimer::kMaxNameLength);
  timer->interval = interval;
  timer->remaining = interval;
  timer->repeating = repeating;
  timer->owner = owner;
  timer->serial = ++made_;
  const int32_t id = NextId();
  timers_.emplace(id, std::move(timer));
  return id;
}

// Scripts hold ids in a cell, and a server that runs for months can give out every one of them.
int32_t ScriptTimerManager::NextId() {
  do {
    lastId_ = lastId_ == std::numeric_limits<int32_t>::max() ? 1 : lastId_ + 1;
  } while (timers_.contains(lastId_));
  return lastId_;
}

int32_t ScriptTimerManager::NewEx(std::string_view name, int32_t interval, bool repeating,
                                  NativeArgs args, int formatArgument, ScriptMachine& owner) {
  std::optional<std::vector<ScriptArgument>> arguments =
      ReadScriptArguments(owner, args, formatArgument, formatArgument + 1);
  if (!arguments) return 0;
  const int32_t id = New(name, interval, repeating, &owner);
  timers_.at(id)->arguments = std::move(*arguments);
  return id;
}

void ScriptTimerManager::Kill(int32_t id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  ScriptTimer& timer = *found->second;
  timer.remaining = 0;
  timer.killed = true;
  timer.repeating = false;
}

void ScriptTimerManager::Delete(int32_t id) { timers_.erase(id); }

void ScriptTimerManager::KillTimersOfScript(const ScriptMachine* script) {
  std::erase_if(timers_, [&](const auto& entry) { return entry.second->owner == script; });
}

const ScriptTimer* ScriptTimerManager::Find(int32_t id) const {
  const auto found = timers_.find(id);
  return found == timers_.end() ? nullptr : found->second.get();
}

void ScriptTimerManager::Tick(int32_t ms) {
  // Timers made during the pass wait for the next one: two that re-create themselves could
  // otherwise keep a pass going for ever.
  const uint64_t lastOfPass = made_;
  auto next = timers_.begin();
  while (next != timers_.end()) {
    const int32_t id = next->first;
    ScriptTimer& timer = *next->second;
    if (timer.serial > lastOfPass) {
      ++next;
      continue;
    }
    const int64_t remaining = int64_t{timer.remaining} - ms;
    timer.remaining =
        static_cast<int32_t>(std::max<int64_t>(remaining, std::numeric_limits<int32_t>::min()));
    if (timer.remaining > 0) {
      ++next;
      continue;
    }
    if (!timer.killed && timer.owner && game_.GameModeHost()) Fire(id);
    // The callback may have removed this timer and the next: find both again by id.
    if (const auto fired = timers_.find(id); fired != timers_.end()) {
      if (fired->second->repeating) {
        // What the countdown overshot is dropped: the next call is a whole interval away.
        fired->second->remaining = fired->second->interval;
      } else {
        timers_.erase(fired);
      }
    }
    next = timers_.upper_bound(id);
  }
}

void ScriptTimerManager::Fire(int32_t id) {
  ScriptTimer& timer = *timers_.at(id);
  ScriptMachine& owner = *timer.owner;
  const std::optional<int> index = FindPublic(owner, timer.name.c_str());
  if (!index) return;
  ScriptCall call(owner);
  std::vector<cell> copies;
  if (!PushScriptArguments(call, timer.arguments, &copies)) return;
  call.Exec(*index);
  // Read back while the heap still holds the copies, into the record if the callback left it.
  const auto fired = timers_.find(id);
  if (fired == timers_.end()) return;
  const ScriptMemory memory(&owner);
  std::vector<ScriptArgument>& arguments = fired->second->arguments;
  for (size_t number = 0; number < arguments.size(); ++number) {
    ScriptArgument& argument = arguments[number];
    if (!argument.isCopy) continue;
    const auto cells = memory.Cells(copies[number], static_cast<int64_t>(argument.cells.size()));
    if (cells) std::copy(cells->begin(), cells->end(), argument.cells.begin());
  }
}
