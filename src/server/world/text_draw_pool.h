// The global text draws. Main thread only.
#pragma once

class GameServer;

class TextDrawPool {
 public:
  explicit TextDrawPool(GameServer& game);
  ~TextDrawPool();

  TextDrawPool(const TextDrawPool&) = delete;
  TextDrawPool& operator=(const TextDrawPool&) = delete;

 private:
  GameServer& game_;
};
