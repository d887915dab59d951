/*
 * Pickups live in parallel arrays indexed by id, with a bit set that says which entries count.
 * Create and Destroy keep the bits, the place grid and the highest id in step, since streaming
 * scans rely on them. The stream methods only send messages; who has which pickup is recorded in
 * the players.
 */
#include "server/world/pickup_pool.h"

#include "net/wire/bit_stream.h"
#include "net/wire/message_writer.h"
#include "protocol/channels.h"
#include "server/world/player_pool.h"
#include "server/world/world_host.h"

PickupPool::PickupPool(WorldHost& game) : game_(game) {}

PickupPool::~PickupPool() = default;

PickupIndex PickupPool::Create(int32_t model, int32_t type, Vector3 position, int32_t world) {
  for (PickupIndex id = 0; id < kPickupCapacity; ++id) {
    if (used_.test(id)) continue;
    records_[id] = PickupRecord{model, type, position};
    worlds_[id] = world;
    used_.set(id);
    places_.Place(id, position.x, position.y);
    if (id > highestId_) highestId_ = id;
    return id;
  }
  return kNoPickup;
}

bool PickupPool::Destroy(PickupIndex id) {
  if (!IsUsed(id)) return false;
  if (PlayerPool* players = game_.playerPool.get()) {
    for (int playerId = 0; playerId < kPlayerCapacity; ++playerId) {
      Player* player = players->IsConnected(playerId) ? players->Get(playerId) : nullptr;
      if (player && player->streamedPickups.Has(id)) player->StreamOutPickup(id);
    }
  }
  // The id is freed only after the players have let go of it, because StreamOutForPlayer sends
  // nothing for a free id.
  used_.reset(id);
  places_.Remove(id);
  worlds_[id] = 0;
  UpdateHighestId();
  return true;
}

void PickupPool::StreamInForPlayer(PickupIndex id, PlayerIndex player) const {
  if (!IsUsed(id)) return;
  net::BitStream message;
  WriteFields(message, id, records_[id]);
  game_.SendRpcToPlayer(CreatePickupRpc, message, player, kWorldChannel);
}

void PickupPool::StreamOutForPlayer(PickupIndex id, PlayerIndex player) const {
  if (!IsUsed(id)) return;
  net::BitStream message;
  WriteFields(message, id);
  game_.SendRpcToPlayer(DestroyPickupRpc, message, player, kWorldChannel);
}

// With 0, 3 and 7 in use, destroying 7 walks down to 3, while destroying 3 changes nothing. The
// walk ends at 0 even when that id is free.
void PickupPool::UpdateHighestId() {
  // Only a create raises it, and only a destroy of the top id can lower it.
  while (highestId_ > 0 && !used_.test(highestId_)) --highestId_;
}
