// A real game in a folder of its own, with a vehicle pool and, when asked for, a gamemode and a
// filterscript built for the test. Scripts reach the world through a few natives:
//   Note(...)                 notes its values, in order, in `noted`
//   DestroyVehicle(id)        CreateVehicle(model)
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/game_server.h"
#include "server/world/vehicle_pool.h"
#include "support/base/manual_clock.h"
#include "support/base/temp_folder.h"
#include "support/script/script_builder.h"

class VehicleWorld {
 public:
  VehicleWorld();
  ~VehicleWorld();

  VehicleWorld(const VehicleWorld&) = delete;
  VehicleWorld& operator=(const VehicleWorld&) = delete;

  // Starts the game, its gamemode and the filterscript when there is one. Without a gamemode the
  // game has no script hosts at all.
  GameServer& Start(const std::optional<ScriptBuilder>& gameMode = std::nullopt,
                    const std::optional<ScriptBuilder>& filterScript = std::nullopt);

  VehiclePool& Vehicles() { return *game->vehiclePool; }
  // A vehicle of model 400 at the origin, with the respawn delay given.
  Vehicle& AddVehicle(int32_t respawnDelayMs = 120000, int32_t model = 400);

  ManualClock clock;
  std::unique_ptr<GameServer> game;
  std::vector<std::vector<cell>> noted;

 private:
  TempFolder folder_;
  std::filesystem::path previous_;
  ConsoleVariableStore console_;
  Settings settings_;
};

// A public that notes `tag` and its `parameters` parameters, then returns `result`.
void NotingPublic(ScriptBuilder& script, std::string_view name, cell tag, int parameters,
                  cell result);
