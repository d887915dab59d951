// A real game on a free port with real clients joined to it, for what the world puts on players'
// screens. `Settle` makes sure that everything sent to a client so far has arrived, so that a test
// can also see what was not sent.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "net/wire/bit_stream.h"
#include "support/net/game_client.h"
#include "support/world/game_fixture.h"

class ScreenFixture : public GameFixture, public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;

  void SetUp() override {
    ASSERT_TRUE(MakeGame().IsReady());
    game_->StartGameMode(false);
    first_ = Join("127.0.0.6");
    ASSERT_NE(first_, nullptr);
    player_ = first_->PlayerIndex();
  }

  // Null when the client does not get in.
  GameClient* Join(const char* address) {
    auto client = std::make_unique<GameClient>(static_cast<uint16_t>(Config().port), address);
    // The address is a valid name as well.
    if (!GameFixture::Join(*client, address)) return nullptr;
    clients_.push_back(std::move(client));
    // What the join brought, to him and to the others, is no test's business.
    for (const std::unique_ptr<GameClient>& each : clients_) {
      Settle(*each);
      each->Rpcs().clear();
    }
    return clients_.back().get();
  }

  // Waits until the client has everything sent to it on the world's channel so far.
  void Settle(GameClient& client) {
    constexpr auto kMarker = static_cast<RpcId>(254);
    net::BitStream marker;
    marker.Write<uint8_t>(0x5A);
    ASSERT_TRUE(game_->SendRpcToPlayer(kMarker, marker, client.PlayerIndex(), 2));
    ASSERT_TRUE(client.AwaitRpc(kMarker));
  }

  // Takes out the payloads of this id that have arrived, oldest first; `Settle` first.
  std::vector<Bytes> Received(GameClient& client, uint8_t id) {
    Settle(client);
    std::vector<Bytes> payloads;
    std::vector<ReceivedRpc>& rpcs = client.Rpcs();
    for (auto rpc = rpcs.begin(); rpc != rpcs.end();) {
      if (rpc->id == id) {
        payloads.push_back(rpc->payload);
        rpc = rpcs.erase(rpc);
      } else {
        ++rpc;
      }
    }
    return payloads;
  }

  // The ids of every RPC that has arrived, in order, taken out.
  std::vector<uint8_t> ReceivedIds(GameClient& client) {
    Settle(client);
    std::vector<uint8_t> ids;
    for (const ReceivedRpc& rpc : client.Rpcs()) ids.push_back(rpc.id);
    client.Rpcs().clear();
    return ids;
  }

  GameClient& First() { return *first_; }

  std::vector<std::unique_ptr<GameClient>> clients_;
  GameClient* first_ = nullptr;
  PlayerIndex player_ = 0;
};

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
