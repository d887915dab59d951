// The text draws that one player alone sees, slots 0..255, sent to their owner with the wire id
// 2048 + slot. The player makes the pool anew whenever his record is cleared, which drops every
// text draw with no message. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/limits.h"
#include "server/world/entity_pool.h"
#include "server/world/text_draw.h"

class WorldHost;

class PlayerTextDrawPool : public TextDrawSetters<PlayerTextDrawPool> {
 public:
  // Owned by nobody until `SetOwner`.
  explicit PlayerTextDrawPool(WorldHost& game, PlayerIndex owner = kNoPlayer);
  ~PlayerTextDrawPool();

  PlayerTextDrawPool(const PlayerTextDrawPool&) = delete;
  PlayerTextDrawPool& operator=(const PlayerTextDrawPool&) = delete;

  static bool IsValidSlot(int slot) { return slot >= 0 && slot < kPlayerTextDrawCapacity; }
  static uint16_t WireId(int slot) {
    return static_cast<uint16_t>(kFirstPlayerTextDrawWireId + slot);
  }

  void SetOwner(PlayerIndex owner) { owner_ = owner; }
  PlayerIndex Owner() const { return owner_; }

  // The lowest free slot; `kNoTextDraw` when all are used.
  uint16_t Create(float x, float y, std::string_view text);
  // Each of these does nothing for a free slot.
  void Show(int slot);
  // Sends the hide only when the text draw is shown.
  void Hide(int slot);
  // Hidden, then freed. False for a free slot.
  bool Destroy(int slot);
  // The new text reaches the owner at once only when the text draw is shown; the other setters
  // send nothing.
  void SetString(int slot, std::string_view text);

  // Null for a slot out of range or free. The natives write the other record fields through it.
  TextDraw* Get(int slot) const;
  bool IsUsed(int slot) const { return Get(slot) != nullptr; }
  bool IsShown(int slot) const;

 private:
  struct Entry {
    Entry(float x, float y, std::string_view text) : draw(x, y, text) {}

    TextDraw draw;
    bool shown = false;
  };

  WorldHost& game_;
  EntityPool<Entry, kPlayerTextDrawCapacity> draws_;
  PlayerIndex owner_;
};
