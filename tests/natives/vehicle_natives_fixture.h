// A running game for the vehicle natives, with clients who have a vehicle streamed in or not, and
// the literal bytes of what they receive.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "natives/game_natives.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/world/world_test.h"

class VehicleNativesTest : public WorldTest {
 protected:
  void SetUp() override {
    SetNatives(RegisterGameNatives);
    StartGame(nullptr);
  }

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

  // The payloads of the RPCs of that id that the client has been sent so far, taken out.
  std::vector<Bytes> Payloads(GameClient& client, uint8_t rpc) {
    Sync(client);
    std::vector<Bytes> payloads;
    for (const ReceivedRpc& received : Received(client, rpc)) payloads.push_back(received.payload);
    return payloads;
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
