// The 3D text labels that one player alone sees. Main thread only.
#pragma once

class GameServer;

class PlayerLabelPool {
 public:
  explicit PlayerLabelPool(GameServer& game);
  ~PlayerLabelPool();

  PlayerLabelPool(const PlayerLabelPool&) = delete;
  PlayerLabelPool& operator=(const PlayerLabelPool&) = delete;

 private:
  GameServer& game_;
};
