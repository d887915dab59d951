// The objects of the world, global and per player. Main thread only.
#pragma once

class GameServer;

class ObjectPool {
 public:
  explicit ObjectPool(GameServer& game);
  ~ObjectPool();

  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

 private:
  GameServer& game_;
};
