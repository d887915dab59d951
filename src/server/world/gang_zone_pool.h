// The gang zones of the running gamemode, ids 0..1023: coloured rectangles of the ground plan that
// clients show on request. The pool keeps only the rectangles; who sees a zone, and in which
// colour, is not kept, so each show, hide or flash is one message to one player or to all. The
// game makes the pool when a gamemode starts and drops it when the gamemode ends. Main thread
// only.
#pragma once

#include <cstdint>

#include "protocol/limits.h"
#include "protocol/rpc_ids.h"
#include "server/world/entity_pool.h"

class WorldHost;

namespace net {
class BitStream;
}

// As the script gave it; nothing tests that the minimum lies below the maximum.
struct GangZone {
  float minX = 0;
  float minY = 0;
  float maxX = 0;
  float maxY = 0;
};

class GangZonePool {
 public:
  explicit GangZonePool(WorldHost& game);
  ~GangZonePool();

  GangZonePool(const GangZonePool&) = delete;
  GangZonePool& operator=(const GangZonePool&) = delete;

  static bool IsValidId(int id) { return id >= 0 && id < kGangZoneCapacity; }

  // The lowest free id; `kNoGangZone` when all are used. Sends nothing.
  GangZoneIndex Create(float minX, float minY, float maxX, float maxY);
  // Freed, and hidden for every connected player, whether it was shown to him or not.
  bool Destroy(int id);
  // Colours as scripts write them, 0xRRGGBBAA. Each sends nothing and returns false for a free
  // id, or for a player id out of range.
  bool ShowForPlayer(PlayerIndex player, int id, uint32_t colour) {
    return IsValidPlayer(player) && Show(id, colour, player);
  }
  bool ShowForAll(int id, uint32_t colour) { return Show(id, colour, kEveryone); }
  bool HideForPlayer(PlayerIndex player, int id) {
    return IsValidPlayer(player) && Hide(id, player);
  }
  bool HideForAll(int id) { return Hide(id, kEveryone); }
  bool FlashForPlayer(PlayerIndex player, int id, uint32_t flashColour) {
    return IsValidPlayer(player) && Flash(id, flashColour, player);
  }
  bool FlashForAll(int id, uint32_t flashColour) { return Flash(id, flashColour, kEveryone); }
  bool StopFlashForPlayer(PlayerIndex player, int id) {
    return IsValidPlayer(player) && StopFlash(id, player);
  }
  bool StopFlashForAll(int id) { return StopFlash(id, kEveryone); }

  // Null for an id out of range or free.
  const GangZone* Get(int id) const { return zones_.Get(id); }
  bool IsUsed(int id) const { return zones_.Has(id); }

 private:
  // The audience of a message to every connected player.
  static constexpr PlayerIndex kEveryone = kNoPlayer;
  static bool IsValidPlayer(PlayerIndex player) { return player < kPlayerCapacity; }

  bool Show(int id, uint32_t colour, PlayerIndex audience);
  bool Hide(int id, PlayerIndex audience);
  bool Flash(int id, uint32_t flashColour, PlayerIndex audience);
  bool StopFlash(int id, PlayerIndex audience);
  void Send(RpcId rpc, const net::BitStream& message, PlayerIndex audience);

  WorldHost& game_;
  EntityPool<GangZone, kGangZoneCapacity> zones_;
};
