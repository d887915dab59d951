// The running game of `WorldTest`, with real clients on loopback whose slots the tests fill with
// players of their own names. The scripts reach the game through four natives:
//   Note(...)         notes its values
//   Kick(player)      kicks the player, as the native of that name does
//   PoolSize()        the highest connected id, as scripts read it
//   Setting(n)        what the test put in `settings[n]`
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "net/wire/bit_stream.h"
#include "server/world/player_pool.h"
#include "support/net/game_client.h"
#include "support/script/script_builder.h"
#include "support/world/world_natives.h"
#include "support/world/world_test.h"
#include "vm/lib/library_native.h"
#include "vm/machine.h"

class PlayerWorldFixture : public WorldTest {
 protected:
  PlayerWorldFixture() { SetNativeTable(kNatives); }

  // Starts the game with this gamemode and, when given, one filterscript.
  GameServer& StartGame(const ScriptBuilder& gameMode,
                        const ScriptBuilder* filterScript = nullptr) {
    settings.fill(0);
    std::vector<ScriptBuilder> filterScripts;
    if (filterScript) filterScripts.push_back(*filterScript);
    WorldTest::StartGame(&gameMode, filterScripts);
    if (!game_->playerPool) game_->playerPool = std::make_unique<PlayerPool>(*game_);
    noted.clear();
    return *game_;
  }

  PlayerPool& Pool() { return *game_->playerPool; }
  Player& PlayerAt(PlayerIndex id) { return *Pool().Get(id); }

  // A client on its own loopback address whose slot holds a player of that name.
  GameClient& Join(const char* address, const std::string& name) {
    GameClient& client = AddClient(address);
    EXPECT_TRUE(client.Connect());
    // The network thread may not have marked the link connected yet.
    const PlayerIndex slot = client.PlayerIndex();
    // The game knows the link, and may send to its slot, only once it has taken the link's notice;
    // these players come from the test, so the packets are not handled.
    EXPECT_TRUE(client.PumpUntil([&] {
      while (Packet* packet = game_->Net().PopPacket()) game_->Net().FreePacket(packet);
      return game_->Net().GetPlayerIDFromIndex(slot) != UNASSIGNED_PLAYER_ID;
    }));
    const std::string serial = "serial";
    const std::string version = "0.3";
    EXPECT_TRUE(Pool().AddPlayer(slot, name, &serial, &version, false));
    return client;
  }

  // Waits for the oldest message of that id, or fails.
  static ClientMessage AwaitMessage(GameClient& client, uint8_t id) {
    std::optional<ClientMessage> message = client.AwaitMessage(id);
    EXPECT_TRUE(message) << "message " << int{id};
    return message.value_or(ClientMessage{});
  }
  // Takes every message of that id that the game sent the client until now: a client message sent
  // after them marks the end, and arrives after them on loopback.
  std::vector<ClientMessage> TakeMessagesSoFar(GameClient& client, uint8_t id) {
    game_->SendMessageTextToPlayer(client.PlayerIndex(), 0, "mark");
    EXPECT_TRUE(client.AwaitRpc(SendClientMessageRpc));
    std::vector<ClientMessage> taken;
    std::erase_if(client.Messages(), [&](ClientMessage& message) {
      if (message.bytes.empty() || message.bytes[0] != id) return false;
      taken.push_back(std::move(message));
      return true;
    });
    return taken;
  }
  // The same for the RPCs; the marker is taken out too.
  std::vector<ReceivedRpc> TakeRpcsSoFar(GameClient& client, uint8_t id) {
    game_->SendMessageTextToPlayer(client.PlayerIndex(), 0, "mark");
    EXPECT_TRUE(client.PumpUntil([&] {
      return std::any_of(client.Rpcs().begin(), client.Rpcs().end(),
                         [](const ReceivedRpc& rpc) { return rpc.id == SendClientMessageRpc; });
    }));
    std::vector<ReceivedRpc> taken;
    std::erase_if(client.Rpcs(), [&](ReceivedRpc& rpc) {
      if (rpc.id == SendClientMessageRpc) return true;
      if (rpc.id != id) return false;
      taken.push_back(std::move(rpc));
      return true;
    });
    return taken;
  }

  GameClient* FindClient(PlayerIndex id) {
    for (const std::unique_ptr<GameClient>& client : clients_) {
      if (client->PlayerIndex() == id) return client.get();
    }
    ADD_FAILURE() << "no client in slot " << id;
    return clients_.front().get();
  }

  inline static std::array<cell, 4> settings{};

 private:
  static cell PoolSize() { return TheGame()->playerPool->HighestId(); }
  static cell Setting(const LibraryCall& call) {
    return settings.at(static_cast<size_t>(call.args[1]));
  }

  static constexpr ScriptNativeEntry kNatives[] = {
      LibraryNative<world_natives::Note>("Note"),
      LibraryNative<world_natives::KickPlayer>("Kick"),
      LibraryNative<PoolSize>("PoolSize"),
      LibraryNative<Setting>("Setting"),
  };
};
