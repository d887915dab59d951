#include "natives/menu_natives.h"

#include <cstdint>
#include <string_view>

#include "natives/binding.h"
#include "natives/world_lookups.h"
#include "server/world/menu.h"
#include "server/world/menu_pool.h"

namespace {

// What `CreateMenu` and `AddMenuItem` give when they made nothing: 0 is a real row.
constexpr cell kRefused = -1;

cell CreateMenu(std::string_view title, int32_t columns, float x, float y, float column1Width,
                float column2Width) {
  MenuPool* const pool = GamePool(&GameServer::menuPool);
  if (!pool) return kRefused;
  const MenuIndex id = pool->Create(title, x, y, columns, column1Width, column2Width);
  return id == kNoMenu ? kRefused : id;
}

// Players are not told, and their current menus stay as they are.
bool DestroyMenu(const Menu& menu) {
  MenuPool* const pool = GamePool(&GameServer::menuPool);
  return pool && pool->Destroy(menu.id);
}

cell AddMenuItem(Menu& menu, int32_t column, std::string_view text) {
  const uint8_t row = menu.AddItem(column, text);
  return row == kNoMenuRow ? kRefused : row;
}

// A column other than 0 or 1 changes nothing and still gives 1.
bool SetMenuColumnHeader(Menu& menu, int32_t column, std::string_view text) {
  if (column == 0 || column == 1) menu.SetColumnHeader(column, text);
  return true;
}

bool ShowMenuForPlayer(Menu& menu, const Player& player) {
  menu.ShowForPlayer(player.id);
  GamePool(&GameServer::menuPool)->currentMenu[player.id] = menu.id;
  return true;
}

// The player's current menu stays this one.
bool HideMenuForPlayer(Menu& menu, const Player& player) {
  menu.HideForPlayer(player.id);
  return true;
}

bool IsValidMenu(const Menu* menu) { return menu != nullptr; }

// Who holds the definition sees it only once it is sent again, after an item or header change.
bool DisableMenu(Menu& menu) {
  menu.enabled = 0;
  return true;
}

bool DisableMenuRow(Menu& menu, uint8_t row) {
  if (row >= kMenuRows) return false;
  menu.rowEnabled[row] = 0;
  return true;
}

// Whether the id is connected is not asked: the entry outlives the menu and the player's stay.
cell GetPlayerMenu(uint16_t player) {
  const MenuPool* const pool = GamePool(&GameServer::menuPool);
  return pool && player < kPlayerCapacity ? pool->currentMenu[player] : kNoMenu;
}

constexpr ScriptNativeEntry kMenuNatives[] = {
    Native<CreateMenu, OnFailure<kRefused>>("CreateMenu"),
    Native<DestroyMenu>("DestroyMenu"),
    Native<AddMenuItem, OnFailure<kRefused>>("AddMenuItem"),
    Native<SetMenuColumnHeader>("SetMenuColumnHeader"),
    Native<ShowMenuForPlayer>("ShowMenuForPlayer"),
    Native<HideMenuForPlayer>("HideMenuForPlayer"),
    Native<IsValidMenu>("IsValidMenu"),
    Native<DisableMenu>("DisableMenu"),
    Native<DisableMenuRow>("DisableMenuRow"),
    Native<GetPlayerMenu, OnFailure<kNoMenu>>("GetPlayerMenu"),
};

}  // namespace

std::span<const ScriptNativeEntry> MenuNatives() { return kMenuNatives; }
