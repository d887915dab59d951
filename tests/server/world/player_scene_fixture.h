// The running game of `WorldTest`, for the tests of what a player does in the world, with players
// who join as real clients do. The gamemode notes what each event brought with
// `Note(text, values...)` ("gm OnPlayerSpawn 0"), and the test reads the noted lines; it may call
// `RemovePlayer(id)`, which removes the player at once, as a kick does, `CreateVehicle(model)`,
// which puts one at the origin, and `DestroyVehicle(id)`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/net/game_client.h"
#include "support/net/join_request.h"
#include "support/script/script_builder.h"
#include "support/world/world_natives.h"
#include "support/world/world_test.h"
#include "vm/lib/library_native.h"
#include "vm/machine.h"

class PlayerSceneTest : public WorldTest {
 protected:
  PlayerSceneTest() { SetNativeTable(kNatives); }

  // Starts the game, with every pool, and the gamemode.
  void StartGame(const ScriptBuilder& gameMode) {
    WorldTest::StartGame(&gameMode);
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

  // The lines that the scripts noted since the last call, taken out.
  std::vector<std::string> Printed() { return std::exchange(noted_, {}); }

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
      LibraryNative<world_natives::CreateVehicle>("CreateVehicle"),
      LibraryNative<world_natives::DestroyVehicle>("DestroyVehicle"),
  };

  static inline std::vector<std::string> noted_;
};
