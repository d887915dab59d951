// The 3D text labels that one player alone sees, slots 0..1023, sent to their owner with the wire
// id 1024 + slot. They are not streamed: each is sent once when it is made and stays on the
// client until it is removed. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/geometry_types.h"
#include "protocol/limits.h"
#include "server/world/entity_pool.h"
#include "server/world/text_label.h"

class WorldHost;

class PlayerLabelPool {
 public:
  // Owned by nobody until `SetOwner`.
  explicit PlayerLabelPool(WorldHost& game, PlayerIndex owner = kNoPlayer);
  // Destroys every label, each removal sent to the owner.
  ~PlayerLabelPool();

  PlayerLabelPool(const PlayerLabelPool&) = delete;
  PlayerLabelPool& operator=(const PlayerLabelPool&) = delete;

  static bool IsValidSlot(int slot) { return slot >= 0 && slot < kPlayerTextLabelCapacity; }
  static uint16_t WireId(int slot) { return static_cast<uint16_t>(kFirstPlayerLabelWireId + slot); }

  void SetOwner(PlayerIndex owner) { owner_ = owner; }
  PlayerIndex Owner() const { return owner_; }

  // The lowest free slot, shown to the owner at once whatever the distance; `kNoTextLabel` when
  // all are used.
  uint16_t Create(std::string_view text, uint32_t colour, Vector3 position, float drawDistance,
                  int16_t attachedPlayer, int16_t attachedVehicle, uint8_t testLineOfSight);
  // Each does nothing for a free slot.
  void ShowToOwner(int slot);
  void HideFromOwner(int slot);
  // False for a free slot.
  bool Destroy(int slot);
  // The owner gets the removal, then the label anew.
  void UpdateText(int slot, uint32_t colour, std::string_view text);

  // Null for a slot out of range or free.
  TextLabel* Get(int slot) const { return labels_.Get(slot); }
  bool IsUsed(int slot) const { return labels_.Has(slot); }

 private:
  WorldHost& game_;
  EntityPool<TextLabel, kPlayerTextLabelCapacity> labels_;
  PlayerIndex owner_;
};
