// A game object in a folder of its own, with scripts that record what the game asks of them. The
// network server is real, on a free port, and players join it as real clients do.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/game_server.h"
#include "server/script_hosts.h"
#include "support/base/temp_folder.h"
#include "support/net/free_port.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "vm/machine.h"

class RecordingScripts final : public GameScripts {
 public:
  explicit RecordingScripts(std::vector<std::string>& calls) : calls_(calls) {}

  void StartGameMode(const std::string& path) override {
    calls_.push_back("start " + path);
    hasHost_ = true;
  }
  void EndGameMode() override {
    calls_.push_back("end");
    hasHost_ = false;
  }
  bool HasGameModeHost() const override { return hasHost_; }
  GameMode* GameModeHost() override { return nullptr; }
  FilterScripts* FilterScriptHost() override { return nullptr; }
  void TickGameMode(float) override {}
  void TickTimers(int elapsedMs) override { timerMs += elapsedMs; }
  void ProcessHttpRequests() override { ++httpPasses; }
  bool LoadFilterScript(const std::string& name) override {
    calls_.push_back("load " + name);
    return name != "broken";
  }
  bool UnloadFilterScript(const std::string& name) override {
    calls_.push_back("unload " + name);
    return true;
  }
  void FilterScriptsOnPlayerConnect(PlayerIndex player) override {
    calls_.push_back("fs connect " + std::to_string(player));
  }
  void GameModeOnPlayerConnect(PlayerIndex player) override {
    calls_.push_back("gm connect " + std::to_string(player));
  }
  int CallFilterScriptPublic(const char*) override { return 0; }
  int CallGameModePublic(const char*) override { return 0; }
  bool LoadFilterScriptFromMemory(const char*, const void*) override { return false; }
  int FilterScriptsOnRconCommand(std::string_view) override { return 0; }
  std::optional<int> GameModeOnRconCommand(std::string_view) override { return std::nullopt; }

  inline static int64_t timerMs = 0;
  inline static int httpPasses = 0;

 private:
  std::vector<std::string>& calls_;
  bool hasHost_ = false;
};

// Runs in the folder, with the console made and `gamemode0` set to an existing "alpha".
class GameFixture {
 public:
  GameFixture() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.Path());
    folder_.Write("gamemodes/alpha.amx", "");
    folder_.Write("gamemodes/beta.amx", "");
    console_.RunConsoleLine("port " + std::to_string(FreePort()));
    console_.RunConsoleLine("gamemode0 alpha");
    RecordingScripts::timerMs = 0;
    RecordingScripts::httpPasses = 0;
  }
  ~GameFixture() {
    SetConsoleGame(nullptr);
    SetTheGame(nullptr);
    game_.reset();
    std::filesystem::current_path(previous_);
  }

  GameServer& MakeGame() {
    GameServer::Parts parts;
    parts.makeScripts = [this](GameServer&) { return std::make_unique<RecordingScripts>(calls_); };
    return MakeGame(std::move(parts));
  }

  // A game whose scripts run in real hosts, which register `natives` with every script.
  GameServer& MakeScriptedGame(std::span<const ScriptNativeEntry> natives) {
    GameServer::Parts parts;
    parts.makeScripts = [natives](GameServer& game) {
      ScriptHosts::Hooks hooks;
      hooks.registerNatives = [natives](ScriptMachine& machine) {
        vm_Register(&machine, natives.data(), static_cast<int>(natives.size()));
      };
      return std::make_unique<ScriptHosts>(game, std::move(hooks));
    };
    return MakeGame(std::move(parts));
  }

  GameServer& MakeGame(GameServer::Parts parts) {
    game_ = std::make_unique<GameServer>(std::move(parts));
    // The handlers of what clients send find the game as the process does.
    SetTheGame(game_.get());
    SetConsoleGame(game_.get());
    return *game_;
  }

  // Connects the client and joins it, ticking the game while it waits; true once the game has the
  // player and he has its settings, which the join takes out of what he received. `edit` may
  // change the request first.
  bool Join(GameClient& client, const std::string& name,
            const std::function<void(JoinRequest&)>& edit = {}) {
    client.SetWhileWaiting([this] {
      if (advanceClock) advanceClock();
      game_->Tick();
    });
    if (client.State() != ClientState::Connected && !client.Connect()) return false;
    JoinRequest join = JoinRequest::ForPlayer(client.StartupValue(), name);
    if (edit) edit(join);
    client.SendRpc(join.isBot ? JoinRequest::kBotRpc : JoinRequest::kPlayerRpc, join.Payload());
    return client.PumpUntil([&] { return game_->IsPlayerConnected(client.PlayerIndex()); }) &&
           client.AwaitRpc(GameSettingsRpc).has_value();
  }

 protected:
  TempFolder folder_;
  std::filesystem::path previous_;
  ConsoleVariableStore console_;
  Settings settings_;
  std::vector<std::string> calls_;
  std::unique_ptr<GameServer> game_;
  // Under a manual clock, what moves it on while a client waits.
  std::function<void()> advanceClock;
};
