// One menu: a list window of the game client with a title and one or two columns of up to 12 items
// under their headers. Its whole definition goes to a player once, before it is first shown to
// him, and again only after the items or headers changed. Main thread only.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>

#include "protocol/limits.h"

class WorldHost;

namespace net {
class BitStream;
}

inline constexpr int kMenuRows = 12;
inline constexpr int kMenuColumns = 2;
// A text field of 32 characters holds at most 31 and its terminator; longer texts are cut.
inline constexpr int kMenuTextSize = 32;
inline constexpr uint8_t kNoMenuRow = 0xFF;

using MenuText = std::array<char, kMenuTextSize>;

class Menu {
 public:
  // Two columns when the low byte of `columns` is 2, else one. The menu and all its rows enabled.
  Menu(WorldHost& game, MenuIndex id, std::string_view title, float x, float y, int32_t columns,
       float column1Width, float column2Width);

  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // The item's row, or `kNoMenuRow` for a column other than 0 and 1 or a full one. Every player
  // needs the definition again.
  uint8_t AddItem(int column, std::string_view text);
  // Nothing for a column other than 0 and 1.
  void SetColumnHeader(int column, std::string_view text);
  // Every player needs the definition again.
  void ResetPlayerFlags() { sent.reset(); }
  // Sends the definition and marks it sent.
  void InitForPlayer(int player);
  // Sends the definition first when that player lacks the current one.
  void ShowForPlayer(int player);
  void HideForPlayer(int player);

  // `DefineMenuRpc`.
  net::BitStream DefineMessage() const;

  WorldHost& Game() const { return game_; }

  MenuIndex id;
  MenuText title{};
  // items[column][row].
  std::array<std::array<MenuText, kMenuRows>, kMenuColumns> items{};
  std::array<MenuText, kMenuColumns> headers{};
  // Per player id: he has the current definition. `DisableMenu` and `DisableMenuRow` do not clear
  // them, so their change reaches a player only once the definition is sent again.
  std::bitset<kPlayerCapacity> sent;
  int32_t enabled = 1;
  std::array<int32_t, kMenuRows> rowEnabled;
  float x;
  float y;
  float column1Width;
  float column2Width;
  uint8_t columns;
  std::array<uint8_t, kMenuColumns> itemCount{};

 private:
  WorldHost& game_;
};
