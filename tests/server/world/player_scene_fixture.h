// A running game with real script hosts and real clients who have joined it, for the tests of what
// a player does in the world. The gamemode notes what each event brought with
// `Note(text, values...)` ("gm OnPlayerSpawn 0"), and the test reads the noted lines; it may call
// `RemovePlayer(id)`, which removes the player at once, as a kick does, and `DestroyVehicle(id)`.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/wire/bit_stream.h"
#include "server/game_server.h"
#include "server/log.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "support/script/script_builder.h"
#include "support/world/game_fixture.h"
#include "support/world/world_natives.h"
#include "vm/lib/library_native.h"
#include "vm/machine.h"

class PlayerSceneTest : public GameFixture, public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;

  ~PlayerSceneTest() override {
    clients_.clear();
    SetTheGame(nullptr);
    game_.reset();
    echo_.reset();
  }

  // Starts the game, with every pool, and the gamemode.
  void StartGame(const ScriptBuilder& gameMode) {
    echo_ = std::make_unique<LogEcho>(LogEcho::Route::InGame,
                                      [this](std::string_view line) { log_.emplace_back(line); });
    folder_.Write("gamemodes/alpha.amx", gameMode.FileContents());
    MakeScriptedGame(kNatives);
    ASSERT_TRUE(game_->IsReady());
    game_->StartGameMode(/*loadFilterScripts=*/false);
    ASSERT_TRUE(game_->playerPool && game_->vehiclePool && game_->textLabelPool &&
                game_->pickupPool && game_->actorPool);
    noted_.clear();
  }

  // A client from the address who has joined as "Player<id>", with nothing left to read.
  GameClient& Join(const char* address = "127.0.0.1") {
    GameClient& client = AddClient(address);
    client.SetWhileWaiting([this] { game_->Tick(); });
    EXPECT_TRUE(client.Connect());
    EXPECT_TRUE(GameFixture::Join(client, "Player" + std::to_string(client.PlayerIndex())));
    Forget();
    return client;
  }

  // What the joins brought, to the newcomer and to those already in, is no test's business.
  void Forget() {
    for (auto& each : clients_) {
      Settle(*each);
      each->Rpcs().clear();
      each->Messages().clear();
    }
    noted_.clear();
  }

  // A client from the address who has joined as the bot "Bot<id>".
  GameClient& JoinBot(const char* address) {
    console_.RunConsoleLine("maxnpc 10");
    GameClient& client = AddClient(address);
    client.SetWhileWaiting([this] { game_->Tick(); });
    EXPECT_TRUE(client.Connect({.answer = "NPC"}));
    const std::string name = "Bot" + std::to_string(client.PlayerIndex());
    EXPECT_TRUE(GameFixture::Join(client, name, [&](JoinRequest& join) {
      join = JoinRequest::ForBot(client.StartupValue(), name);
    }));
    Forget();
    return client;
  }

  PlayerIndex IdOf(const GameClient& client) const { return client.PlayerIndex(); }
  Player& PlayerOf(const GameClient& client) const {
    Player* player = game_->playerPool->Get(IdOf(client));
    EXPECT_NE(player, nullptr);
    return *player;
  }

  // The lines that the scripts noted since the last call, taken out.
  std::vector<std::string> Printed() { return std::exchange(noted_, {}); }
  const std::vector<std::string>& Logged() const { return log_; }

 private:
  static cell Note(const LibraryCall& call) {
    std::string line = call.memory.Text(call.args[1]);
    for (int number = 2; number <= call.args.Count(); ++number) {
      line += " " + std::to_string(call.args[number]);
    }
    noted_.push_back(std::move(line));
    return 0;
  }

  static constexpr ScriptNativeEntry kNatives[] = {
      LibraryNative<Note>("Note"),
      LibraryNative<world_natives::RemovePlayer>("RemovePlayer"),
      LibraryNative<world_natives::DestroyVehicle>("DestroyVehicle"),
  };

  static inline std::vector<std::string> noted_;
  std::unique_ptr<LogEcho> echo_;
  std::vector<std::string> log_;
};
