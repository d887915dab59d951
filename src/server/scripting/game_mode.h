// The gamemode host: the one gamemode script, its `main` that may sleep across ticks, and the
// gamemode's half of every event. The game server makes one when a gamemode starts and destroys it
// when the gamemode ends. Main thread only.
#pragma once

#include <string>
#include <type_traits>

#include "server/scripting/event_dispatch.h"
#include "server/scripting/script_game.h"
#include "server/world/event_receiver.h"
#include "server/world/event_table.h"

class GameMode final : public EventReceiver {
 public:
  explicit GameMode(ScriptGame& game);
  ~GameMode();

  GameMode(const GameMode&) = delete;
  GameMode& operator=(const GameMode&) = delete;

  // Unloads any script first. Runs `OnGameModeInit` here and in the filterscripts, then `main`.
  bool Load(const std::string& path);
  // `OnGameModeExit` here and in the filterscripts, then the script's timers and the script.
  void Unload();
  // Resumes a sleeping `main` in the first tick that finds its time used up.
  void Tick(float seconds);
  // 0 when nothing is loaded or the script lacks the public; no arguments. For plug-ins.
  cell CallPublic(const char* name);

  // The gamemode's half of an event: 0 while nothing is loaded, the event's initial result when
  // the script does not answer.
  template <typename... Parameters>
  cell Raise(const Event<Parameters...>& event, std::type_identity_t<Parameters>... arguments);
  // Sends the line, as the script left it, when the script lets it pass.
  cell OnPlayerText(EventId playerId, std::string& text);

  bool IsLoaded() const { return loaded_; }
  bool IsSleeping() const { return sleeping_; }
  float SleepLeft() const { return sleepLeft_; }
  // Valid only while loaded.
  ScriptMachine& Machine() { return machine_; }

 private:
  cell RaiseWithCells(const EventRule& event, std::span<const cell> arguments) override;
  // What the gamemode's half of the event gives for the public's result.
  static cell Answer(const EventRule& event, std::optional<cell> result);

  // Runs `main` or its continuation and notes whether it sleeps again.
  void RunMain(int entry);

  ScriptGame& game_;
  ScriptMachine machine_{};
  bool loaded_ = false;
  bool sleeping_ = false;
  float sleepLeft_ = 0;
  // A sleeping `main`'s own record, since anyone may run the machine while it sleeps.
  MachineRegisters sleepingMain_;
};

// The path last given to `GameMode::Load`, by which run-time errors name the script.
const std::string& CurrentGameModePath();

template <typename... Parameters>
cell GameMode::Raise(const Event<Parameters...>& event,
                     std::type_identity_t<Parameters>... arguments) {
  if (!loaded_) return 0;
  if constexpr (sizeof...(Parameters) > 0) {
    if (event.needsConnectedPlayer &&
        !game_.IsPlayerConnected(event_dispatch::FirstAsPlayer(arguments...))) {
      return event.gameModeInitial;
    }
  }
  return Answer(
      event,
      event_dispatch::CallEvent(
          machine_, event.name,
          event_dispatch::Prepare(std::forward<std::type_identity_t<Parameters>>(arguments))...));
}
