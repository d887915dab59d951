// A running game with every game native and two joined players, for the tests of the natives that
// act on one player: what they return, what the server keeps, and the bytes each client receives.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "natives/game_natives.h"
#include "server/world/player_pool.h"
#include "support/world/world_test.h"

class PlayerNativesTest : public WorldTest {
 protected:
  void SetUp() override {
    SetNatives([](ScriptMachine* machine) { RegisterGameNatives(machine); });
    StartGame(nullptr);
    first_ = &Join("127.0.0.31");
    second_ = &Join("127.0.0.32");
    id_ = IdOf(*first_);
  }

  Player& First() const { return PlayerOf(*first_); }
  PlayerPool& Players() const { return *game_->playerPool; }

  // The payloads of that id that the client has received once every call before is served.
  std::vector<Bytes> Payloads(GameClient& client, uint8_t rpcId) {
    Sync(client);
    std::vector<Bytes> payloads;
    for (const ReceivedRpc& rpc : Received(client, rpcId)) {
      payloads.emplace_back(rpc.payload.begin(), rpc.payload.begin() + (rpc.bitCount + 7) / 8);
    }
    return payloads;
  }

  // An id that names nobody: the last slot, which no test fills.
  static constexpr cell kNoOne = 999;

  GameClient* first_ = nullptr;
  GameClient* second_ = nullptr;
  cell id_ = 0;
};
