// The objects of the world, global and per player, in one id space 1..999: a global object never
// takes an id that some player holds as his own, a player's object never takes a global id, and two
// players may each hold an object of the same id. Objects are not streamed: a global one is sent to
// everybody when made and to each joining player, a player's own to him alone.
//
// The tick moves the objects that are on their way and raises `OnPlayerObjectMoved` or
// `OnObjectMoved` on arrival; it visits only the objects that were set moving, in player order and
// then in id order, the players' objects before the global ones. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "protocol/limits.h"
#include "server/world/entity_pool.h"
#include "server/world/object.h"

class WorldHost;

class ObjectPool {
 public:
  static constexpr int kFirstId = 1;
  using Objects = EntityPool<GameObject, kObjectCapacity, kFirstId>;

  explicit ObjectPool(WorldHost& game);
  // Frees every object without a message to the clients.
  ~ObjectPool();

  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  static bool IsValidId(int id) { return id >= 0 && id < kObjectCapacity; }

  // The lowest id that neither a global object nor any player's object uses; `kNoObject` when
  // there is none. The caller sends it.
  ObjectIndex Create(int32_t model, Vector3 position, Vector3 rotation, float drawDistance);
  // The lowest id that neither a global object nor this player's own objects use; `kNoObject`
  // when there is none or the player id is out of range. The caller sends it.
  ObjectIndex CreateForPlayer(PlayerIndex player, int32_t model, Vector3 position, Vector3 rotation,
                              float drawDistance);
  // False for an id that names no global object. Sends nothing.
  bool Destroy(int id);
  // False when the player holds no object with that id. Sends nothing.
  bool DestroyForPlayer(PlayerIndex player, int id);
  // Every object of a leaving player, without a message.
  void DestroyAllForPlayer(PlayerIndex player);

  // Moves what moves, by the elapsed time.
  void Tick(float elapsedSeconds);
  // Every global object, in id order.
  void SpawnAllForPlayer(PlayerIndex player) const;

  // Null for an id out of range or free.
  GameObject* Get(int id) const { return objects_.Get(id); }
  GameObject* GetForPlayer(PlayerIndex player, int id) const;
  // Whether some player holds an object with this id.
  bool IsPlayerObjectId(int id) const { return IsValidId(id) && holders_[id] > 0; }

  // Called by `GameObject::StartMove`: the tick visits the object from now on.
  void NoteMoving(PlayerIndex owner, ObjectIndex id) { moving_.emplace(owner, id); }

 private:
  // Player objects first, by player and id; global objects, owned by `kNoPlayer`, after them.
  using MoveKey = std::pair<PlayerIndex, ObjectIndex>;

  bool IsUsedBySomebody(int id) const { return objects_.Has(id) || holders_[id] > 0; }
  // The global objects for `kNoPlayer`, else that player's own.
  const Objects& SetOf(PlayerIndex owner) const {
    return owner == kNoPlayer ? objects_ : playerObjects_[owner];
  }
  // Steps one object, raising its event on arrival. False when it no longer moves.
  bool StepObject(const MoveKey& key, float elapsedSeconds);

  WorldHost& game_;
  Objects objects_;
  // Each player's own objects; a player who has none costs a few words.
  std::array<Objects, kPlayerCapacity> playerObjects_;
  // How many players hold an object with each id.
  std::array<uint16_t, kObjectCapacity> holders_{};
  // The objects set moving since the tick last found them still; some may have stopped or gone.
  std::set<MoveKey> moving_;
};
