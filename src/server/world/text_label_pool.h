// The global 3D text labels. Main thread only.
#pragma once

class GameServer;

class TextLabelPool {
 public:
  explicit TextLabelPool(GameServer& game);
  ~TextLabelPool();

  TextLabelPool(const TextLabelPool&) = delete;
  TextLabelPool& operator=(const TextLabelPool&) = delete;

 private:
  GameServer& game_;
};
