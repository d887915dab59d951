// A game object in a folder of its own, with scripts that record what the game asks of them. The
// network server is real, on a free port, and players join it as real clients do.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "net/wire/bit_stream.h"
#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/game_server.h"
#include "server/script_hosts.h"
#include "server/world/player_pool.h"
#include "support/base/temp_folder.h"
#include "support/net/free_port.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "support/world/world_natives.h"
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

// Runs in the folder, with the console made and `gamemode0` set to an existing "alpha". The game's
// scripts record what the game asks of them, or run in real hosts; the fixture keeps the clients
// and can settle what each has received.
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
    noted.clear();
  }
  ~GameFixture() {
    clients_.clear();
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

  // A game whose scripts run in real hosts, which register `natives` with every script and then
  // let `attach` add its own.
  GameServer& MakeScriptedGame(std::span<const ScriptNativeEntry> natives,
                               std::function<void(ScriptMachine&)> attach = {}) {
    GameServer::Parts parts;
    parts.makeScripts = [natives, attach = std::move(attach)](GameServer& game) {
      ScriptHosts::Hooks hooks;
      hooks.registerNatives = [natives, attach](ScriptMachine& machine) {
        vm_Register(&machine, natives.data(), static_cast<int>(natives.size()));
        if (attach) attach(machine);
      };
      return std::make_unique<ScriptHosts>(game, std::move(hooks));
    };
    return MakeGame(std::move(parts));
  }

  GameServer& MakeGame(GameServer::Parts parts) {
    if (!parts.drivenTransport) parts.drivenTransport = drivenTransport;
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

  // Set before the game is made: its network then runs on the caller's thread, through this.
  DatagramTransport* drivenTransport = nullptr;

  PlayerIndex IdOf(const GameClient& client) const { return client.PlayerIndex(); }
  // The player in the client's slot, who must be there.
  Player& PlayerOf(const GameClient& client) const {
    Player* const player = game_->playerPool->Get(IdOf(client));
    EXPECT_NE(player, nullptr) << "no player in slot " << IdOf(client);
    return *player;
  }

  // A client from the address to the game's port, not yet connected; the fixture keeps it until
  // the game is gone.
  GameClient& AddClient(const std::string& address) {
    return *clients_.emplace_back(
        std::make_unique<GameClient>(static_cast<uint16_t>(Config().port), address.c_str()));
  }

  // Waits for the client's oldest RPC of that id and takes it out, or fails.
  static ReceivedRpc AwaitRpc(GameClient& client, uint8_t id) {
    std::optional<ReceivedRpc> rpc = client.AwaitRpc(id);
    EXPECT_TRUE(rpc) << "RPC " << int{id};
    return rpc.value_or(ReceivedRpc{});
  }

  // Waits until the client has everything sent to it on the world's channel so far: a marker
  // sent last arrives last. False, with no failure, when the game has no link to him.
  bool Settle(GameClient& client) {
    if (!game_->SendRpcToPlayer(kSettleRpc, net::BitStream(), client.PlayerIndex(), 2)) {
      return false;
    }
    EXPECT_TRUE(client.AwaitRpc(kSettleRpc)) << "the settling marker did not arrive";
    return true;
  }

  // Once settled, the payloads of the RPCs of that id that have arrived, oldest first, taken out.
  std::vector<std::vector<uint8_t>> PayloadsSoFar(GameClient& client, uint8_t id) {
    EXPECT_TRUE(Settle(client));
    std::vector<std::vector<uint8_t>> payloads;
    std::erase_if(client.Rpcs(), [&](ReceivedRpc& rpc) {
      if (rpc.id != id) return false;
      payloads.push_back(std::move(rpc.payload));
      return true;
    });
    return payloads;
  }

  // Once settled, the ids of every RPC that has arrived, in order, all taken out.
  std::vector<int> ReceivedIds(GameClient& client) {
    EXPECT_TRUE(Settle(client));
    std::vector<int> ids;
    for (const ReceivedRpc& rpc : client.Rpcs()) ids.push_back(rpc.id);
    client.Rpcs().clear();
    return ids;
  }

 protected:
  TempFolder folder_;
  std::filesystem::path previous_;
  ConsoleVariableStore console_;
  Settings settings_;
  std::vector<std::string> calls_;
  std::unique_ptr<GameServer> game_;
  // Declared after the game, so that they leave before it.
  std::vector<std::unique_ptr<GameClient>> clients_;
  // Under a manual clock, what moves it on while a client waits.
  std::function<void()> advanceClock;
  // What the scripts' `Note` recorded.
  std::vector<std::vector<cell>>& noted = world_natives::Noted();

 private:
  // No client knows this id, so it only ever marks a place in the stream.
  static constexpr auto kSettleRpc = static_cast<RpcId>(254);
};
