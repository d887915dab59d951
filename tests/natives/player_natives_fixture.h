// A running game with every game native and two joined players, for the tests of the natives that
// act on players: what they return, what the server keeps, and the bytes each client receives.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/world/world_test.h"
#include "tests/natives/game_natives_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An id that no joined player has: the last slot, which no test fills.
inline constexpr cell kOffline = 999;

class PlayerNativesTest : public GameNativesTest {
 protected:
  // Starts the game with the gamemode (none when null) and joins the two players.
  void Start(const ScriptBuilder* gameMode = nullptr) {
    StartGame(gameMode);
    client_ = &Join("127.0.0.31");
    second_ = &Join("127.0.0.32");
    id_ = IdOf(*client_);
  }
  void SetUp() override { Start(); }

  // The first player, whom the natives under test act on.
  Player& Self() const { return PlayerOf(*client_); }
  PlayerPool& Players() const { return *game_->playerPool; }

  using WorldTest::Payloads;
  // What the first player's client received.
  std::vector<Bytes> Payloads(uint8_t id) { return Payloads(*client_, id); }

  VehicleIndex MakeVehicle(Vector3 at) {
    const VehicleIndex vehicle = game_->vehiclePool->Create(411, at, 0, 1, 1, 60000);
    EXPECT_NE(vehicle, kNoVehicle);
    return vehicle;
  }

  GameClient* client_ = nullptr;
  GameClient* second_ = nullptr;
  cell id_ = kNoPlayer;
};
