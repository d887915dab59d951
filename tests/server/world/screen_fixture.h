// A real game on a free port with real clients joined to it, for what the world puts on players'
// screens. `Settle` makes sure that everything sent to a client so far has arrived, so that a test
// can also see what was not sent.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "support/net/game_client.h"
#include "support/world/game_fixture.h"
#include "support/world/payload_bytes.h"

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
    GameClient& client = AddClient(address);
    // The address is a valid name as well.
    if (!GameFixture::Join(client, address)) {
      clients_.pop_back();
      return nullptr;
    }
    // What the join brought, to him and to the others, is no test's business.
    for (const std::unique_ptr<GameClient>& each : clients_) {
      EXPECT_TRUE(Settle(*each));
      each->Rpcs().clear();
    }
    return &client;
  }

  GameClient& First() { return *first_; }

  GameClient* first_ = nullptr;
  PlayerIndex player_ = 0;
};
