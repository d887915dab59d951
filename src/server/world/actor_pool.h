// The actors of the world. Main thread only.
#pragma once

class GameServer;

class ActorPool {
 public:
  explicit ActorPool(GameServer& game);
  ~ActorPool();

  ActorPool(const ActorPool&) = delete;
  ActorPool& operator=(const ActorPool&) = delete;

 private:
  GameServer& game_;
};
