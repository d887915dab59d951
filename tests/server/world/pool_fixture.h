// A running game with real script hosts and one real client, for the tests of the world's pools.
// The gamemode and one filterscript are built by the test; both may call a few natives that reach
// the pools, and "Note" records what they were called with, prefixed by the script's tag.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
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
#include "support/world/game_fixture.h"
#include "vm/lib/library_native.h"

class PoolFixture : public GameFixture, public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;

  // The natives: Note(values...), DestroyObject(id), DestroyPlayerObject(player, id),
  // DestroyActor(id), CreateActor(skin), MoveObject(id, x, y, z, speed), Kick(player).
  static inline PoolFixture* current = nullptr;

  ~PoolFixture() override { current = nullptr; }

  // Starts the game with the scripts and connects the client as a player.
  void StartGame(const ScriptBuilder& gameMode, const ScriptBuilder* filterScript = nullptr) {
    current = this;
    folder_.Write("gamemodes/alpha.amx", gameMode.FileContents());
    if (filterScript) folder_.Write("filterscripts/fs.amx", filterScript->FileContents());
    GameServer::Parts parts;
    parts.makeScripts = [](GameServer& game) {
      ScriptHosts::Hooks hooks;
      hooks.registerNatives = [](ScriptMachine& machine) {
        vm_Register(&machine, kNatives, static_cast<int>(std::size(kNatives)));
      };
      return std::make_unique<ScriptHosts>(game, std::move(hooks));
    };
    MakeGame(std::move(parts));
    ASSERT_TRUE(game_->IsReady());
    if (filterScript) {
      ASSERT_TRUE(game_->LoadFilterScript("fs"));
    }
    game_->StartGameMode(false);
    ASSERT_TRUE(game_->playerPool && game_->objectPool && game_->pickupPool && game_->actorPool);
    ASSERT_TRUE(Join(client_, "Player"));
    player_ = client_.PlayerIndex();
    // What the join brought is no test's business.
    ReceivedIds();
  }

  // Adds a player; the tests' own have no client behind them.
  void ConnectPlayer(PlayerIndex id) {
    ASSERT_TRUE(
        game_->playerPool->AddPlayer(id, "P" + std::to_string(id), nullptr, nullptr, false));
  }

  // The next RPC of that id that the client receives.
  ReceivedRpc Await(uint8_t id) {
    std::optional<ReceivedRpc> rpc = client_.AwaitRpc(id);
    EXPECT_TRUE(rpc) << "RPC " << int{id};
    return rpc.value_or(ReceivedRpc{});
  }

  // The ids of every RPC that the client has received and not yet awaited, in order; a marker sent
  // last on the world's channel shows that nothing more is on its way.
  std::vector<int> ReceivedIds() {
    game_->SendRpcToPlayer(static_cast<RpcId>(kMarkerRpc), net::BitStream(), player_, 2);
    EXPECT_TRUE(client_.AwaitRpc(kMarkerRpc));
    std::vector<int> ids;
    for (const ReceivedRpc& rpc : client_.Rpcs()) ids.push_back(rpc.id);
    client_.Rpcs().clear();
    return ids;
  }

  GameServer& Game() { return *game_; }
  ObjectPool& Objects() { return *game_->objectPool; }
  PickupPool& Pickups() { return *game_->pickupPool; }
  ActorPool& Actors() { return *game_->actorPool; }

  static constexpr uint8_t kMarkerRpc = 254;

  GameClient client_{static_cast<uint16_t>(Config().port), "127.0.0.6"};
  PlayerIndex player_ = 0;
  std::vector<std::vector<cell>> noted;

 private:
  static cell Note(const LibraryCall& call) {
    std::vector<cell> values;
    for (int number = 1; number <= call.args.Count(); ++number) {
      values.push_back(call.args[number]);
    }
    current->noted.push_back(values);
    return 0;
  }
  static cell DestroyObject(cell id) { return current->Objects().Destroy(id); }
  static cell DestroyPlayerObject(cell player, cell id) {
    return current->Objects().DestroyForPlayer(static_cast<PlayerIndex>(player), id);
  }
  static cell DestroyActor(cell id) { return current->Actors().Destroy(id); }
  static cell CreateActor(cell skin) { return current->Actors().Create(skin, {}, 0); }
  static cell MoveObject(cell id, float x, float y, float z, float speed) {
    GameObject* object = current->Objects().Get(id);
    return object ? static_cast<cell>(object->StartMove({x, y, z}, speed, {-1000, 0, 0}) * 1000)
                  : 0;
  }

  static cell Kick(cell player) {
    current->Game().KickPlayer(player);
    return 1;
  }

  static constexpr ScriptNativeEntry kNatives[] = {
      LibraryNative<Kick>("Kick"),
      LibraryNative<Note>("Note"),
      LibraryNative<DestroyObject>("DestroyObject"),
      LibraryNative<DestroyPlayerObject>("DestroyPlayerObject"),
      LibraryNative<DestroyActor>("DestroyActor"),
      LibraryNative<CreateActor>("CreateActor"),
      LibraryNative<MoveObject>("MoveObject"),
  };
};

// Little-endian bytes of a value, for literal payloads.
template <typename T>
std::vector<uint8_t> LittleEndian(T value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
