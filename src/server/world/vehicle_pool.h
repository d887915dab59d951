// The vehicles of the world. Main thread only.
#pragma once

class GameServer;

class VehiclePool {
 public:
  explicit VehiclePool(GameServer& game);
  ~VehiclePool();

  VehiclePool(const VehiclePool&) = delete;
  VehiclePool& operator=(const VehiclePool&) = delete;

 private:
  GameServer& game_;
};
