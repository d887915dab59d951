/*
 * Ids come from the slots of the entity pool, and a player's traces lie in two places, his current
 * menu here and his bit in each menu's sent flags.
 */
#include "server/world/menu_pool.h"

MenuPool::MenuPool(WorldHost& game) : game_(game) { currentMenu.fill(kNoMenu); }

MenuPool::~MenuPool() = default;

MenuIndex MenuPool::Create(std::string_view title, float x, float y, int32_t columns,
                           float column1Width, float column2Width) {
  const int id = menus_.FreeId();
  // A full pool answers with the capacity itself, which is no slot, so the test comes before the
  // id is used.
  if (id == kMenuCapacity) return kNoMenu;
  const auto menuId = static_cast<MenuIndex>(id);
  menus_.Emplace(id, game_, menuId, title, x, y, columns, column1Width, column2Width);
  return menuId;
}

bool MenuPool::Destroy(int id) { return menus_.Take(id) != nullptr; }

void MenuPool::ResetPlayerFlags(PlayerIndex player) {
  if (player >= kPlayerCapacity) return;
  menus_.ForEach([player](int, Menu& menu) { menu.sent.reset(player); });
}

void MenuPool::RemovePlayer(PlayerIndex player) {
  if (player >= kPlayerCapacity) return;
  currentMenu[player] = kNoMenu;
  ResetPlayerFlags(player);
}
