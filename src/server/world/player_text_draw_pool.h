// The text draws that one player alone sees. Main thread only.
#pragma once

class GameServer;

class PlayerTextDrawPool {
 public:
  explicit PlayerTextDrawPool(GameServer& game);
  ~PlayerTextDrawPool();

  PlayerTextDrawPool(const PlayerTextDrawPool&) = delete;
  PlayerTextDrawPool& operator=(const PlayerTextDrawPool&) = delete;

 private:
  GameServer& game_;
};
