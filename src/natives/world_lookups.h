// How the game natives find the entities that their arguments name. A player id is the cell's low
// 16 bits and passes while the slot is connected (which is also when it holds a record); a vehicle,
// actor, global object or menu id passes while its pool has that entity. Without a game, or without
// the pool, no id passes. Kinds whose records do not know their own id are read as a `UsedId`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "natives/binding.h"
#include "server/game_server.h"
#include "server/world/actor.h"
#include "server/world/menu.h"
#include "server/world/object.h"
#include "server/world/player.h"
#include "server/world/vehicle.h"

template <>
struct EntityKind<Player> {
  static constexpr ucell kIdMask = 0xFFFF;
};

template <>
struct EntityKind<Vehicle> {
  static constexpr ucell kIdMask = 0xFFFF;
};

// An actor id passes while the gamemode's pool has that actor.
template <>
struct EntityKind<Actor> {
  static constexpr ucell kIdMask = 0xFFFF;
};

// A global object; a player's own objects are found through him.
template <>
struct EntityKind<GameObject> {
  static constexpr ucell kIdMask = 0xFFFF;
};

// A menu: the cell's low 8 bits, ids 1..127 while the gamemode's pool has them.
template <>
struct EntityKind<Menu> {
  static constexpr ucell kIdMask = 0xFF;
};

// The game's pool, or null while there is no game or no such pool.
template <typename Pool>
Pool* GamePool(std::unique_ptr<Pool> WorldHost::*pool) {
  GameServer* const game = TheGame();
  return game ? ((*game).*pool).get() : nullptr;
}

// An id that a pool of the gamemode has in use, for a native parameter: the cell's low 16 bits,
// found while the pool exists. For the pools whose records do not know their own id.
template <typename Pool, std::unique_ptr<Pool> WorldHost::*Member, typename Index = uint16_t>
struct UsedId {
  static std::optional<UsedId> Read(const NativeCall& call, int number) {
    Pool* const pool = GamePool(Member);
    const auto id = static_cast<Index>(call.args[number]);
    if (!pool || !pool->IsUsed(id)) return std::nullopt;
    return UsedId{pool, id};
  }

  Pool* pool;
  Index id;
};

// An id that may name nothing, for the natives that answer as usual for an id that their pool does
// not hold: the call fails only while the gamemode has no such pool, and `entity` is null for an
// id that the pool does not hold.
template <typename Entity, typename Pool, std::unique_ptr<Pool> WorldHost::*Member>
struct InPool {
  static std::optional<InPool> Read(const NativeCall& call, int number) {
    if (!GamePool(Member)) return std::nullopt;
    return InPool{FindEntity<Entity>(call.args[number])};
  }

  Entity* entity;
};

using VehicleInPool = InPool<Vehicle, VehiclePool, &GameServer::vehiclePool>;

// Gives the binding the lookups of the world. Called once, before the first script is loaded.
void RegisterWorldLookups();
