#include "server/world/object_pool.h"

#include "server/world/player_pool.h"
#include "server/world/world_events.h"
#include "server/world/world_host.h"

ObjectPool::ObjectPool(WorldHost& game) : game_(game) {}

ObjectPool::~ObjectPool() = default;

ObjectIndex ObjectPool::Create(int32_t model, Vector3 position, Vector3 rotation,
                               float drawDistance) {
  for (int id = kFirstId; id < kObjectCapacity; ++id) {
    if (IsUsedBySomebody(id)) continue;
    GameObject& object = objects_.Emplace(id, game_, model, position, rotation, drawDistance);
    object.id = static_cast<ObjectIndex>(id);
    return object.id;
  }
  return kNoObject;
}

ObjectIndex ObjectPool::CreateForPlayer(PlayerIndex player, int32_t model, Vector3 position,
                                        Vector3 rotation, float drawDistance) {
  if (!PlayerPool::IsValidId(player)) return kNoObject;
  Objects& own = playerObjects_[player];
  for (int id = kFirstId; id < kObjectCapacity; ++id) {
    if (objects_.Has(id) || own.Has(id)) continue;
    GameObject& object = own.Emplace(id, game_, model, position, rotation, drawDistance);
    object.id = static_cast<ObjectIndex>(id);
    object.owner = player;
    ++holders_[id];
    return object.id;
  }
  return kNoObject;
}

bool ObjectPool::Destroy(int id) { return objects_.Take(id) != nullptr; }

bool ObjectPool::DestroyForPlayer(PlayerIndex player, int id) {
  if (!PlayerPool::IsValidId(player) || !playerObjects_[player].Take(id)) return false;
  --holders_[id];
  return true;
}

GameObject* ObjectPool::GetForPlayer(PlayerIndex player, int id) const {
  return PlayerPool::IsValidId(player) ? playerObjects_[player].Get(id) : nullptr;
}

void ObjectPool::DestroyAllForPlayer(PlayerIndex player) {
  if (!PlayerPool::IsValidId(player)) return;
  Objects& own = playerObjects_[player];
  for (int id = kFirstId; id < own.SlotsInUse(); ++id) DestroyForPlayer(player, id);
  // A player who comes next under this id starts with no slots at all.
  own = Objects();
}

void ObjectPool::SpawnAllForPlayer(PlayerIndex player) const {
  objects_.ForEach([&](int, const GameObject& object) { object.SpawnForPlayer(player); });
}

bool ObjectPool::StepObject(const MoveKey& key, float elapsedSeconds) {
  const auto [owner, id] = key;
  const bool global = owner == kNoPlayer;
  // The set itself outlives whatever the event does to its objects.
  const Objects& set = SetOf(owner);
  const std::shared_ptr<GameObject> object = set.Hold(id);
  if (!object || !object->IsMoving()) return false;
  // A player who is not connected keeps his objects still until he leaves.
  if (!global && !game_.playerPool->IsConnected(owner)) return true;
  if (object->StepMove(elapsedSeconds)) {
    if (global) {
      RaiseInFilterScriptsThenGameMode(game_, events::OnObjectMoved, id);
    } else {
      RaiseInFilterScriptsThenGameMode(game_, events::OnPlayerObjectMoved, owner, id);
    }
  }
  return object->IsMoving() && set.Holds(id, object.get());
}

void ObjectPool::Tick(float elapsedSeconds) {
  if (!game_.playerPool) return;
  // Scripts may start, stop or destroy objects in the events: each step looks the next key up
  // afresh, so that what they add behind the current one is still reached in this tick.
  for (auto next = moving_.begin(); next != moving_.end();) {
    const MoveKey key = *next;
    if (!StepObject(key, elapsedSeconds)) {
      // A script may have set this same id moving again meanwhile; it stays listed then.
      const GameObject* object = SetOf(key.first).Get(key.second);
      if (!object || !object->IsMoving()) moving_.erase(key);
    }
    next = moving_.upper_bound(key);
  }
}
