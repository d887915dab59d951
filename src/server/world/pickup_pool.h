// The pickups of the world: up to 4096 fixed items, each in a virtual world or in all of them.
// The players' streaming decides who has which; the pool sends the create and destroy messages.
// A pickup never changes once made. Main thread only.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "protocol/geometry_types.h"
#include "protocol/limits.h"
#include "server/world/place_grid.h"

class WorldHost;

// A pickup as clients receive it, behind its id. Every field lies at a multiple of four, so the
// record needs no packing.
struct PickupRecord {
  int32_t model = 0;
  // Its meaning belongs to the client.
  int32_t type = 0;
  Vector3 position;
};
static_assert(sizeof(PickupRecord) == 20);

// A pickup of this world is seen from every world.
inline constexpr int32_t kAllWorlds = -1;

class PickupPool {
 public:
  explicit PickupPool(WorldHost& game);
  ~PickupPool();

  PickupPool(const PickupPool&) = delete;
  PickupPool& operator=(const PickupPool&) = delete;

  static bool IsValidId(PickupIndex id) { return id >= 0 && id < kPickupCapacity; }

  // The lowest free id, or `kNoPickup` when all are used.
  PickupIndex Create(int32_t model, int32_t type, Vector3 position, int32_t world);
  // Streams it out for every player who has it; false for an id out of range or free.
  bool Destroy(PickupIndex id);
  // Both do nothing for a free id.
  void StreamInForPlayer(PickupIndex id, PlayerIndex player) const;
  void StreamOutForPlayer(PickupIndex id, PlayerIndex player) const;
  void UpdateHighestId();

  bool IsUsed(PickupIndex id) const { return IsValidId(id) && used_.test(id); }
  const PickupRecord& Record(PickupIndex id) const { return records_[id]; }
  int32_t World(PickupIndex id) const { return worlds_[id]; }
  // The highest used id: 0 both when none is used and when only 0 is. Loops run up to it.
  PickupIndex HighestId() const { return highestId_; }
  // Where the used pickups stand, for the streaming scan.
  const PlaceGrid<kPickupCapacity>& Places() const { return places_; }

 private:
  WorldHost& game_;
  std::array<PickupRecord, kPickupCapacity> records_{};
  std::bitset<kPickupCapacity> used_;
  std::array<int32_t, kPickupCapacity> worlds_{};
  PickupIndex highestId_ = 0;
  PlaceGrid<kPickupCapacity> places_;
};
