// The pending timers of every loaded script, gamemode and filterscripts alike. Owned by the game
// server, so ids keep growing across gamemodes. Main thread only.
//
// A timer keeps its arguments, the copies of arrays and strings included, in its own record: the
// creating script's heap is given back when its public returns, so a copy there would not outlive
// it. Each call puts fresh copies on the owner's heap and reads them back afterwards, so that a
// repeating timer sees what its last call changed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/scripting/script_arguments.h"

class ScriptGame;

struct ScriptTimer {
  static constexpr size_t kMaxNameLength = 254;

  std::string name;
  int32_t interval = 0;
  int32_t remaining = 0;
  bool repeating = false;
  bool killed = false;
  ScriptMachine* owner = nullptr;
  std::vector<ScriptArgument> arguments;
  // Counts every timer ever made: a pass visits only those made before it began.
  uint64_t serial = 0;
};

class ScriptTimerManager {
 public:
  explicit ScriptTimerManager(ScriptGame& game);

  // Both give the new id. Ids start at 1 and grow by one across gamemodes; after the greatest id
  // the numbering starts again at 1, passing over the timers still pending.
  int32_t New(std::string_view name, int32_t interval, bool repeating, ScriptMachine* owner);
  // The format is argument `formatArgument` of `args` and its arguments follow it. 0, and no
  // timer, when the format is refused (see `ReadScriptArguments`).
  int32_t NewEx(std::string_view name, int32_t interval, bool repeating, NativeArgs args,
                int formatArgument, ScriptMachine& owner);
  // Marks the timer, which the next pass removes without calling it. Any id is accepted.
  void Kill(int32_t id);
  void Delete(int32_t id);
  // Removes every timer of the script at once, the one whose callback runs included.
  void KillTimersOfScript(const ScriptMachine* script);

  // Counts every timer that existed when the pass began down by `ms` and calls those whose time
  // is up, in id order. Callbacks may create, kill and remove timers and unload scripts.
  void Tick(int32_t ms);

  const ScriptTimer* Find(int32_t id) const;
  size_t Count() const { return timers_.size(); }
  // For tests of the wrap of the numbering: the next id follows `id`.
  void ContinueNumberingAfter(int32_t id) { lastId_ = id; }

 private:
  int32_t NextId();
  void Fire(int32_t id);

  ScriptGame& game_;
  std::map<int32_t, std::unique_ptr<ScriptTimer>> timers_;
  int32_t lastId_ = 0;
  uint64_t made_ = 0;
};
