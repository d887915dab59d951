// The scripts of the game: the gamemode host, made when a gamemode starts and destroyed when it
// ends, the filterscripts, which outlive gamemodes, and the timers and web requests of both. It
// answers the game object on one side and the hosts on the other. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "server/game_scripts.h"
#include "server/scripting/filter_scripts.h"
#include "server/scripting/game_mode.h"
#include "server/scripting/script_game.h"
#include "server/scripting/script_http_requests.h"
#include "server/scripting/script_timer_manager.h"

class GameServer;

class ScriptHosts final : public GameScripts, public ScriptGame {
 public:
  // What a script meets at load and at unload, from the layers above the game.
  struct Hooks {
    std::function<void(ScriptMachine&)> registerNatives;
    std::function<void(ScriptMachine&)> scriptLoaded;
    std::function<void(ScriptMachine&)> scriptUnloading;
    std::function<void(ScriptMachine&)> scriptFreed;
  };

  // The game must outlive the hosts. They are the scripts' game while they live.
  ScriptHosts(GameServer& game, Hooks hooks);
  // The gamemode goes first, then the filterscripts, then the timers and the web requests.
  ~ScriptHosts() override;

  ScriptHosts(const ScriptHosts&) = delete;
  ScriptHosts& operator=(const ScriptHosts&) = delete;

  void StartGameMode(const std::string& path) override;
  void EndGameMode() override;
  bool HasGameModeHost() const override { return gameMode_ != nullptr; }
  void TickGameMode(float seconds) override;
  void TickTimers(int elapsedMs) override { timers_.Tick(elapsedMs); }
  void ProcessHttpRequests() override { httpRequests_.ProcessHttpRequests(); }
  bool LoadFilterScript(const std::string& name) override;
  bool UnloadFilterScript(const std::string& name) override;
  void FilterScriptsOnPlayerConnect(PlayerIndex player) override;
  void GameModeOnPlayerConnect(PlayerIndex player) override;
  int CallFilterScriptPublic(const char* name) override;
  int CallGameModePublic(const char* name) override;
  bool LoadFilterScriptFromMemory(const char* name, const void* image) override;
  int FilterScriptsOnRconCommand(std::string_view line) override;
  std::optional<int> GameModeOnRconCommand(std::string_view line) override;

  GameMode* GameModeHost() override { return gameMode_.get(); }
  FilterScripts* FilterScriptHost() override { return filterScripts_.get(); }
  ScriptTimerManager* TimerManager() override { return &timers_; }
  ScriptHttpRequests* HttpRequests() override { return &httpRequests_; }
  void RegisterServerNatives(ScriptMachine& machine) override;
  void ScriptLoaded(ScriptMachine& machine) override;
  void ScriptUnloading(ScriptMachine& machine) override;
  void ScriptFreed(ScriptMachine& machine) override;
  bool IsPlayerConnected(int playerId) override;
  void SendPlayerText(int playerId, std::string_view text) override;

 private:
  GameServer& game_;
  const Hooks hooks_;
  // In the order opposite to their destruction. Requests in flight outlive the table.
  ScriptHttpRequests httpRequests_;
  ScriptTimerManager timers_;
  std::unique_ptr<FilterScripts> filterScripts_;
  std::unique_ptr<GameMode> gameMode_;
};
