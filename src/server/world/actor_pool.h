// The actors of the world, ids 0..999, each in a virtual world. The players' streaming decides
// who has which (same world, near enough, at most 51 each); the pool sends the stream messages.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/limits.h"
#include "server/world/actor.h"
#include "server/world/entity_pool.h"

class WorldHost;

class ActorPool {
 public:
  using Actors = EntityPool<Actor, kActorCapacity>;

  explicit ActorPool(WorldHost& game);
  // Destroys every actor, as `Destroy` does.
  ~ActorPool();

  ActorPool(const ActorPool&) = delete;
  ActorPool& operator=(const ActorPool&) = delete;

  static bool IsValidId(int id) { return Actors::IsValidId(id); }

  // The lowest free id, or `kNoActor` when all are used; world 0.
  ActorIndex Create(int32_t skin, Vector3 position, float facingAngle);
  // Streams the actor out for every player who has it, then frees it. Until it is freed the id is
  // neither handed out nor destroyed again. False for an id out of range, free, or being destroyed.
  bool Destroy(int id);
  // Sends the actor to the player, and then its held animation.
  void StreamInForPlayer(int id, PlayerIndex player) const;
  void StreamOutForPlayer(int id, PlayerIndex player) const;
  // Stored only; the next streaming pass applies it.
  void SetVirtualWorld(int id, int32_t world);
  // Null for an id out of range or free.
  Actor* Get(int id) const { return actors_.Get(id); }
  int32_t VirtualWorld(int id) const { return IsValidId(id) ? worlds_[id] : 0; }
  // 0 both for an empty pool and for one that holds only id 0.
  int HighestId() const { return actors_.HighestId(); }

 private:
  WorldHost& game_;
  Actors actors_;
  std::array<int32_t, kActorCapacity> worlds_{};
};
