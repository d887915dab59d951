// The global text draws of the running gamemode, ids 0..2047, and for each the player ids that it
// was shown to. A shown flag belongs to the player id, not to the player: it changes only through
// show, hide, create and destroy, and outlives a player who leaves. The game makes the pool when a
// gamemode starts and drops it, with no message, when the gamemode ends. Main thread only.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

#include "protocol/limits.h"
#include "server/world/entity_pool.h"
#include "server/world/text_draw.h"

class WorldHost;

class TextDrawPool : public TextDrawSetters<TextDrawPool> {
 public:
  explicit TextDrawPool(WorldHost& game);
  ~TextDrawPool();

  TextDrawPool(const TextDrawPool&) = delete;
  TextDrawPool& operator=(const TextDrawPool&) = delete;

  static bool IsValidId(int id) { return id >= 0 && id < kTextDrawCapacity; }

  // The lowest free id, shown to nobody; `kNoTextDraw` when all are used.
  TextDrawIndex Create(float x, float y, std::string_view text);
  // Hidden for every player id that has it shown, then freed. False for a free id.
  bool Destroy(TextDrawIndex id);
  // Each does nothing for a free id.
  void ShowForPlayer(PlayerIndex player, TextDrawIndex id);
  // Marks all 1000 player ids as shown, those with nobody connected too.
  void ShowForAll(TextDrawIndex id);
  // Sends the hide only to a player id that has it shown; the flag is cleared in any case.
  void HideForPlayer(PlayerIndex player, TextDrawIndex id);
  void HideForAll(TextDrawIndex id);
  // The new text goes to every player id that has it shown; the other setters send nothing.
  void SetString(TextDrawIndex id, std::string_view text);

  // Null for an id out of range or free. The natives write the other record fields through it.
  TextDraw* Get(int id) const;
  bool IsUsed(int id) const { return Get(id) != nullptr; }
  bool IsShownFor(TextDrawIndex id, PlayerIndex player) const;

 private:
  struct Entry {
    Entry(float x, float y, std::string_view text) : draw(x, y, text) {}

    TextDraw draw;
    std::bitset<kPlayerCapacity> shown;
  };

  WorldHost& game_;
  EntityPool<Entry, kTextDrawCapacity> draws_;
};
