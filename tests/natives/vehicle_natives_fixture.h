// A running game for the vehicle natives, with clients who have a vehicle streamed in or not, and
// the literal bytes of what they receive.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/world/world_test.h"
#include "tests/natives/game_natives_fixture.h"

class VehicleNativesTest : public GameNativesTest {
 protected:
  VehiclePool& Vehicles() { return *game_->vehiclePool; }
  Vehicle& VehicleOf(cell id) { return *Vehicles().Get(id); }

  // A vehicle of model 411 at (1, 2, 3), facing 90 degrees.
  VehicleIndex AddVehicle(int32_t model = 411) {
    return Vehicles().Create(model, {1, 2, 3}, 90, 1, 2, 60000);
  }

  // A joined client who has the vehicle streamed in, with what that sent him taken.
  GameClient& JoinStreaming(const char* address, VehicleIndex vehicle) {
    GameClient& client = Join(address);
    StreamIn(client, vehicle);
    return client;
  }

  void StreamIn(GameClient& client, VehicleIndex vehicle) {
    PlayerOf(client).StreamInVehicle(vehicle, /*distanceTest=*/false);
    Sync(client);
    client.Rpcs().clear();
  }

  // The ids of every RPC that the client has been sent so far, in order, taken out.
  std::vector<uint8_t> RpcIds(GameClient& client) {
    Sync(client);
    std::vector<uint8_t> ids;
    for (const ReceivedRpc& received : client.Rpcs()) ids.push_back(received.id);
    client.Rpcs().clear();
    return ids;
  }
};
