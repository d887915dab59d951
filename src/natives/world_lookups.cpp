/*
 * Turns the ids that scripts pass into players, vehicles, actors, global objects and menus. The
 * lookups hold no state and ask for their pool anew on every call, so they keep working when the
 * game's pools come and go. The binding is given the addresses of the constants below, which
 * therefore have to live as long as the program.
 */
#include "natives/world_lookups.h"

#include "server/world/actor_pool.h"
#include "server/world/menu_pool.h"
#include "server/world/object_pool.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"

namespace {

class ConnectedPlayers final : public EntityLookup<Player> {
 public:
  Player* Find(ucell id) const override {
    PlayerPool* const pool = GamePool(&GameServer::playerPool);
    // The connection test comes before Get, so a free slot gives null whatever the pool may hold
    // for it.
    return pool && pool->IsConnected(static_cast<int>(id)) ? pool->Get(static_cast<int>(id))
                                                           : nullptr;
  }
};

// Whatever the pool of the gamemode holds under the id.
template <typename Entity, typename Pool, std::unique_ptr<Pool> WorldHost::*Member>
class PoolLookup final : public EntityLookup<Entity> {
 public:
  Entity* Find(ucell id) const override {
    Pool* const pool = GamePool(Member);
    return pool ? pool->Get(static_cast<int>(id)) : nullptr;
  }
};

const ConnectedPlayers kConnectedPlayers;
const PoolLookup<Vehicle, VehiclePool, &GameServer::vehiclePool> kUsedVehicles;
const PoolLookup<Actor, ActorPool, &GameServer::actorPool> kUsedActors;
const PoolLookup<GameObject, ObjectPool, &GameServer::objectPool> kGlobalObjects;
const PoolLookup<Menu, MenuPool, &GameServer::menuPool> kUsedMenus;

}  // namespace

void RegisterWorldLookups() {
  SetEntityLookup<Player>(&kConnectedPlayers);
  SetEntityLookup<Vehicle>(&kUsedVehicles);
  SetEntityLookup<Actor>(&kUsedActors);
  SetEntityLookup<GameObject>(&kGlobalObjects);
  SetEntityLookup<Menu>(&kUsedMenus);
}
