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
    return pool && pool->IsConnected(static_cast<int>(id)) ? pool->Get(static_cast<int>(id))
                                                           : nullptr;
  }
};

class UsedVehicles final : public EntityLookup<Vehicle> {
 public:
  Vehicle* Find(ucell id) const override {
    VehiclePool* const pool = GamePool(&GameServer::vehiclePool);
    return pool ? pool->Get(static_cast<int>(id)) : nullptr;
  }
};

class UsedActors final : public EntityLookup<Actor> {
 public:
  Actor* Find(ucell id) const override {
    ActorPool* const pool = GamePool(&GameServer::actorPool);
    return pool ? pool->Get(static_cast<int>(id)) : nullptr;
  }
};

class GlobalObjects final : public EntityLookup<GameObject> {
 public:
  GameObject* Find(ucell id) const override {
    ObjectPool* const pool = GamePool(&GameServer::objectPool);
    return pool ? pool->Get(static_cast<int>(id)) : nullptr;
  }
};

class UsedMenus final : public EntityLookup<Menu> {
 public:
  Menu* Find(ucell id) const override {
    MenuPool* const pool = GamePool(&GameServer::menuPool);
    return pool ? pool->Get(static_cast<int>(id)) : nullptr;
  }
};

const ConnectedPlayers kConnectedPlayers;
const UsedVehicles kUsedVehicles;
const UsedActors kUsedActors;
const GlobalObjects kGlobalObjects;
const UsedMenus kUsedMenus;

}  // namespace

void RegisterWorldLookups() {
  SetEntityLookup<Player>(&kConnectedPlayers);
  SetEntityLookup<Vehicle>(&kUsedVehicles);
  SetEntityLookup<Actor>(&kUsedActors);
  SetEntityLookup<GameObject>(&kGlobalObjects);
  SetEntityLookup<Menu>(&kUsedMenus);
}
