// The running game of `WorldTest` with one real client, for the tests of the world's pools.
// The gamemode and one filterscript are built by the test; both may call a few natives that reach
// the pools, and "Note" records what they were called with, prefixed by the script's tag.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/script_hosts.h"
#include "server/world/actor_pool.h"
#include "server/world/object_pool.h"
#include "server/world/pickup_pool.h"
#include "server/world/player_pool.h"
#include "support/net/game_client.h"
#include "support/script/script_builder.h"
#include "support/world/payload_bytes.h"
#include "support/world/world_natives.h"
#include "support/world/world_test.h"
#include "vm/lib/library_native.h"

class PoolFixture : public WorldTest {
 protected:
  // The natives: Note(values...), DestroyObject(id), DestroyPlayerObject(player, id),
  // DestroyActor(id), CreateActor(skin), MoveObject(id, x, y, z, speed), Kick(player).
  PoolFixture() { SetNativeTable(kNatives); }

  // Starts the game with the scripts and connects the client as a player.
  void StartGame(const ScriptBuilder& gameMode, const ScriptBuilder* filterScript = nullptr) {
    std::vector<ScriptBuilder> filterScripts;
    if (filterScript) filterScripts.push_back(*filterScript);
    WorldTest::StartGame(&gameMode, filterScripts);
    ASSERT_TRUE(game_->playerPool && game_->objectPool && game_->pickupPool && game_->actorPool);
    ASSERT_TRUE(Join(client_, "Player"));
    player_ = client_.PlayerIndex();
    // What the join brought is no test's business.
    ReceivedIds();
  }

  // Players join for real, as the client does.
  using GameFixture::Join;

  // Adds a player; the tests' own have no client behind them.
  void ConnectPlayer(PlayerIndex id) {
    ASSERT_TRUE(
        game_->playerPool->AddPlayer(id, "P" + std::to_string(id), nullptr, nullptr, false));
  }

  // The next RPC of that id that the client receives.
  ReceivedRpc Await(uint8_t id) { return AwaitRpc(client_, id); }

  // The ids of every RPC that the client has received and not yet awaited, in order.
  std::vector<int> ReceivedIds() { return GameFixture::ReceivedIds(client_); }

  GameServer& Game() { return *game_; }
  static ObjectPool& Objects() { return *TheGame()->objectPool; }
  PickupPool& Pickups() { return *game_->pickupPool; }
  static ActorPool& Actors() { return *TheGame()->actorPool; }

  GameClient& client_ = AddClient("127.0.0.6");
  PlayerIndex player_ = 0;

 private:
  static cell DestroyObject(cell id) { return Objects().Destroy(id); }
  static cell DestroyPlayerObject(cell player, cell id) {
    return Objects().DestroyForPlayer(static_cast<PlayerIndex>(player), id);
  }
  static cell DestroyActor(cell id) { return Actors().Destroy(id); }
  static cell CreateActor(cell skin) { return Actors().Create(skin, {}, 0); }
  static cell MoveObject(cell id, float x, float y, float z, float speed) {
    GameObject* object = Objects().Get(id);
    return object ? static_cast<cell>(object->StartMove({x, y, z}, speed, {-1000, 0, 0}) * 1000)
                  : 0;
  }

  static constexpr ScriptNativeEntry kNatives[] = {
      LibraryNative<world_natives::KickPlayer>("Kick"),
      LibraryNative<world_natives::Note>("Note"),
      LibraryNative<DestroyObject>("DestroyObject"),
      LibraryNative<DestroyPlayerObject>("DestroyPlayerObject"),
      LibraryNative<DestroyActor>("DestroyActor"),
      LibraryNative<CreateActor>("CreateActor"),
      LibraryNative<MoveObject>("MoveObject"),
  };
};
