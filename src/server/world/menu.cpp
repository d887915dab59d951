/*
 * Holds a menu's contents and sends them as a definition, followed by show and hide messages that
 * carry only the id. `sent` links the two halves: edits through AddItem and SetColumnHeader clear
 * it, and ShowForPlayer defines the menu again for a player whose bit is clear.
 */
#include "server/world/menu.h"

#include <algorithm>

#include "net/wire/message_writer.h"
#include "protocol/channels.h"
#include "server/world/world_host.h"

namespace {

// Cut to 31 characters; the rest of the field stays zero, as the client reads all 32 bytes.
MenuText ToMenuText(std::string_view text) {
  MenuText field{};
  const std::string_view kept = text.substr(0, kMenuTextSize - 1);
  std::copy(kept.begin(), kept.end(), field.begin());
  return field;
}

bool IsValidColumn(int column) { return column >= 0 && column < kMenuColumns; }

net::BitStream IdMessage(MenuIndex id) {
  net::BitStream message;
  message.Write(id);
  return message;
}

}  // namespace

// Only the low byte of the count matters, so 258 also gives two columns.
Menu::Menu(WorldHost& game, MenuIndex menuId, std::string_view menuTitle, float menuX, float menuY,
           int32_t columnCount, float firstWidth, float secondWidth)
    : id(menuId),
      title(ToMenuText(menuTitle)),
      x(menuX),
      y(menuY),
      column1Width(firstWidth),
      column2Width(secondWidth),
      columns(static_cast<uint8_t>(columnCount) == 2 ? 2 : 1),
      game_(game) {
  // This array has no initialiser in the class, and DefineMessage sends all of it.
  rowEnabled.fill(1);
}

uint8_t Menu::AddItem(int column, std::string_view text) {
  // The column test must come first, as it guards the index into `itemCount`.
  if (!IsValidColumn(column) || itemCount[column] >= kMenuRows) return kNoMenuRow;
  ResetPlayerFlags();
  // The old count is the new row: the first item gets 0, the twelfth 11, and a thirteenth is
  // refused above.
  const uint8_t row = itemCount[column]++;
  items[column][row] = ToMenuText(text);
  return row;
}

void Menu::SetColumnHeader(int column, std::string_view text) {
  if (!IsValidColumn(column)) return;
  ResetPlayerFlags();
  headers[column] = ToMenuText(text);
}

void Menu::InitForPlayer(int player) {
  if (player < 0 || player >= kPlayerCapacity) return;
  sent.set(player);
  game_.SendRpcToPlayer(DefineMenuRpc, DefineMessage(), player, kWorldChannel);
}

void Menu::ShowForPlayer(int player) {
  if (player < 0 || player >= kPlayerCapacity) return;
  // The definition must go ahead of the show message, which names the menu by id alone.
  if (!sent.test(player)) InitForPlayer(player);
  game_.SendRpcToPlayer(ShowMenuForPlayerRpc, IdMessage(id), player, kWorldChannel);
}

// The `sent` bit stays set, so showing the menu again needs no new definition.
void Menu::HideForPlayer(int player) {
  if (player < 0 || player >= kPlayerCapacity) return;
  game_.SendRpcToPlayer(HideMenuForPlayerRpc, IdMessage(id), player, kWorldChannel);
}

// The second width is present only with two columns, and each item count precedes its items. Items
// added to column 1 of a one-column menu are stored but not sent.
net::BitStream Menu::DefineMessage() const {
  const bool twoColumns = columns == 2;
  net::BitStream message;
  WriteFields(message, id, static_cast<uint32_t>(twoColumns), title, x, y, column1Width);
  if (twoColumns) message.Write(column2Width);
  WriteFields(message, enabled, rowEnabled);
  for (int column = 0; column < columns; ++column) {
    WriteFields(message, headers[column], itemCount[column]);
    for (int row = 0; row < itemCount[column]; ++row) message.Write(items[column][row]);
  }
  return message;
}
