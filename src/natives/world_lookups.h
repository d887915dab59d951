// How the game natives find the players, vehicles and global objects that their arguments name. A
// player id is the cell's low 16 bits and passes while the slot is connected (which is also when it
// holds a record); a vehicle or object id passes while the pool has that vehicle or global object.
// Without a game, or without the pool, no id passes. The other pools' kinds are declared beside
// their natives.
#pragma once

#include "natives/binding.h"
#include "server/game_server.h"
#include "server/world/actor.h"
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

// The game's pool, or null while there is no game or no such pool.
template <typename Pool>
Pool* GamePool(std::unique_ptr<Pool> GameServer::*pool) {
  GameServer* const game = TheGame();
  return game ? ((*game).*pool).get() : nullptr;
}

// Gives the binding the lookups of the world. Called once, before the first script is loaded.
void RegisterWorldLookups();
