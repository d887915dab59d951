// The menus of the running gamemode, ids 1..127, and the menu that each player was last shown.
// The game makes the pool when a gamemode starts and drops it when the gamemode ends. Main thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "protocol/limits.h"
#include "server/world/entity_pool.h"
#include "server/world/menu.h"

class WorldHost;

class MenuPool {
 public:
  // Nobody has a current menu.
  explicit MenuPool(WorldHost& game);
  ~MenuPool();

  MenuPool(const MenuPool&) = delete;
  MenuPool& operator=(const MenuPool&) = delete;

  static bool IsValidId(int id) { return id >= 1 && id < kMenuCapacity; }

  // The lowest free id from 1; `kNoMenu` when all are used.
  MenuIndex Create(std::string_view title, float x, float y, int32_t columns, float column1Width,
                   float column2Width);
  // False for a free id. Players' current menus are left as they are.
  bool Destroy(int id);
  // A joining player needs every menu's definition anew.
  void ResetPlayerFlags(PlayerIndex player);
  // A leaver's id keeps neither his current menu nor any menu's sent flag for its next holder.
  void RemovePlayer(PlayerIndex player);

  // Null for an id out of range or free.
  Menu* Get(int id) const { return menus_.Get(id); }
  bool IsUsed(int id) const { return menus_.Has(id); }

  // Per player id, the menu last shown (`kNoMenu` for none); `ShowMenuForPlayer` writes it.
  std::array<MenuIndex, kPlayerCapacity> currentMenu;

 private:
  WorldHost& game_;
  EntityPool<Menu, kMenuCapacity, 1> menus_;
};
