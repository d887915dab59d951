// The global 3D text labels of the running gamemode, ids 0..1023. Which players have a label is
// kept by the players: their streaming decides, and calls `StreamInForPlayer` and
// `StreamOutForPlayer` through `Player::StreamInTextLabel` and `Player::StreamOutTextLabel`, which
// also keep the player's flag. A label stays attached to an id after that player or vehicle is
// gone, and attaching to one leaves the other attachment as it was: scripts rely on both. The
// game makes the pool when a gamemode starts and drops it when the gamemode ends. Main thread
// only.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/geometry_types.h"
#include "protocol/limits.h"
#include "server/world/entity_pool.h"
#include "server/world/text_label.h"

class WorldHost;

class TextLabelPool {
 public:
  explicit TextLabelPool(WorldHost& game);
  // Destroys every label, which takes it off the clients that have it.
  ~TextLabelPool();

  TextLabelPool(const TextLabelPool&) = delete;
  TextLabelPool& operator=(const TextLabelPool&) = delete;

  static bool IsValidId(int id) { return id >= 0 && id < kTextLabelCapacity; }

  // The lowest free id, `kNoTextLabel` when all are used. The label goes at once to the spawned,
  // non-spectating players of its world within its draw distance.
  TextLabelIndex Create(std::string_view text, uint32_t colour, Vector3 position,
                        float drawDistance, int32_t virtualWorld, uint8_t testLineOfSight);
  // False for a free id.
  bool Destroy(int id);
  // Nothing for a free id; otherwise every player that has the label gets it anew.
  void UpdateText(int id, uint32_t colour, std::string_view text);
  // False for a free id, or a player or vehicle that is not there; the position becomes the offset.
  bool AttachToPlayer(int id, int player, Vector3 offset);
  bool AttachToVehicle(int id, int vehicle, Vector3 offset);
  // The messages alone, for a used id; the player's streaming keeps his flags.
  void StreamInForPlayer(int id, PlayerIndex player);
  void StreamOutForPlayer(int id, PlayerIndex player);
  // Every connected player that has the label streams it out.
  void StreamOutForAll(int id);
  // Every connected player that has the label streams it out and in again.
  void Refresh(int id);

  // Null for an id out of range or free.
  TextLabel* Get(int id) const { return labels_.Get(id); }
  bool IsUsed(int id) const { return labels_.Has(id); }
  // Every id from here up is free.
  int SlotsInUse() const { return labels_.SlotsInUse(); }

 private:
  // Visits each connected player with a record who has the label streamed in.
  template <typename Visit>
  void ForEachPlayerWith(int id, Visit visit);

  WorldHost& game_;
  EntityPool<TextLabel, kTextLabelCapacity> labels_;
};
