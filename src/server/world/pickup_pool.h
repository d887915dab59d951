// The pickups of the world. Main thread only.
#pragma once

class GameServer;

class PickupPool {
 public:
  explicit PickupPool(GameServer& game);
  ~PickupPool();

  PickupPool(const PickupPool&) = delete;
  PickupPool& operator=(const PickupPool&) = delete;

 private:
  GameServer& game_;
};
