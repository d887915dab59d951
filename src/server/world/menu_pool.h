// The menus. Main thread only.
#pragma once

class GameServer;

class MenuPool {
 public:
  explicit MenuPool(GameServer& game);
  ~MenuPool();

  MenuPool(const MenuPool&) = delete;
  MenuPool& operator=(const MenuPool&) = delete;

 private:
  GameServer& game_;
};
