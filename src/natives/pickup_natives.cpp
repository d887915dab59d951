#include "natives/pickup_natives.h"

#include <cstdint>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "server/log.h"
#include "server/world/pickup_pool.h"

namespace {

// What `CreatePickup` gives for a pickup that it did not make; 0 is a real id.
constexpr cell kNoPickupResult = -1;

// The lowest free id, or `kNoPickup` when all are used or there is no gamemode.
PickupIndex Create(int32_t model, int32_t type, Vector3 position, int32_t world) {
  PickupPool* const pool = GamePool(&GameServer::pickupPool);
  return pool ? pool->Create(model, type, position, world) : kNoPickup;
}

bool AddStaticPickup(int32_t model, int32_t type, Vector3 position, int32_t world) {
  return Create(model, type, position, world) != kNoPickup;
}

cell CreatePickup(int32_t model, int32_t type, Vector3 position, int32_t world) {
  const PickupIndex id = Create(model, type, position, world);
  return id == kNoPickup ? kNoPickupResult : id;
}

// The id is the whole cell: pickups start at 0 and no low bits of a larger number name one.
bool DestroyPickup(cell id) {
  PickupPool* const pool = GamePool(&GameServer::pickupPool);
  return pool && pool->Destroy(id);
}

bool CreateExplosion(Vector3 position, int32_t type, float radius) {
  if (GameServer* const game = TheGame()) {
    game->SendRpcToAll(CreateExplosionRpc, RpcPayload(position, type, radius), kNoPlayer,
                       kWorldChannel);
  }
  return true;
}

// 1 also for a player who is not connected, who gets nothing.
cell CreateExplosionForPlayer(const Player* player, Vector3 position, int32_t type, float radius) {
  if (player) SendToPlayer(*player, CreateExplosionRpc, RpcPayload(position, type, radius));
  return 1;
}

bool SetDisabledWeapons() {
  ServerLog(
      "[warning] SetDisabledWeapons() : function is deprecated. Check weapon in "
      "OnPlayerUpdate.");
  return true;
}

bool EnableZoneNames() {
  ServerLog("[warning] EnableZoneNames() is removed since 0.3");
  return true;
}

constexpr ScriptNativeEntry kPickupNatives[] = {
    Native<AddStaticPickup>("AddStaticPickup"),
    Native<CreatePickup>("CreatePickup"),
    Native<DestroyPickup>("DestroyPickup"),
    Native<CreateExplosion>("CreateExplosion"),
    Native<CreateExplosionForPlayer>("CreateExplosionForPlayer"),
    Native<SetDisabledWeapons>("SetDisabledWeapons"),
    Native<EnableZoneNames>("EnableZoneNames"),
};

}  // namespace

std::span<const ScriptNativeEntry> PickupNatives() { return kPickupNatives; }
