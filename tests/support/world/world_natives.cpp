/*
 * Lets scripts act on the game that `TheGame()` names at the moment of the call, and gathers what
 * they report in one process-wide list. With no game, the natives that need one give a failure
 * value and touch nothing.
 */
#include "support/world/world_natives.h"

#include "server/game_server.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"

namespace world_natives {

std::vector<std::vector<cell>>& Noted() {
  static std::vector<std::vector<cell>> noted;
  return noted;
}

cell Note(const LibraryCall& call) {
  std::vector<cell> values;
  // Arguments count from 1, so `Note(7, 9)` adds the entry {7, 9} and `Note()` adds an empty one.
  for (int number = 1; number <= call.args.Count(); ++number) values.push_back(call.args[number]);
  Noted().push_back(std::move(values));
  return 0;
}

cell KickPlayer(cell player) {
  GameServer* const game = TheGame();
  if (!game) return 0;
  game->KickPlayer(player);
  return 1;
}

cell RemovePlayer(cell player) {
  GameServer* const game = TheGame();
  return game && game->playerPool &&
         game->playerPool->RemovePlayer(static_cast<PlayerIndex>(player), 2);
}

cell CreateVehicle(cell model) {
  GameServer* const game = TheGame();
  return game && game->vehiclePool ? game->vehiclePool->Create(model, {}, 0, 0, 0, -1) : kNoVehicle;
}

cell DestroyVehicle(cell vehicle) {
  GameServer* const game = TheGame();
  return game && game->vehiclePool && game->vehiclePool->Destroy(vehicle);
}

}  // namespace world_natives
