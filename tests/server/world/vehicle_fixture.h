// A real game in a folder of its own, on a free port, with a gamemode and a filterscript built for
// the test when it gives them; players join it as real clients. Scripts reach the world through a
// few natives:
//   Note(...)                 notes its values, in order, in `noted`
//   DestroyVehicle(id)        CreateVehicle(model)
//   Kick(player)              removes the player at once
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "support/base/manual_clock.h"
#include "support/script/script_builder.h"
#include "support/world/game_fixture.h"

class VehicleWorld : public GameFixture {
 public:
  enum class Clock { Manual, Real };

  // Clients need the real clock, which paces the server's datagrams.
  explicit VehicleWorld(Clock clock = Clock::Manual);
  ~VehicleWorld();

  VehicleWorld(const VehicleWorld&) = delete;
  VehicleWorld& operator=(const VehicleWorld&) = delete;

  // Starts the game, its gamemode and the filterscript when there is one. Without a gamemode the
  // game has no script hosts at all.
  GameServer& Start(const std::optional<ScriptBuilder>& gameMode = std::nullopt,
                    const std::optional<ScriptBuilder>& filterScript = std::nullopt);

  VehiclePool& Vehicles() { return *game->vehiclePool; }
  // A vehicle of the model at the origin, with the respawn delay given.
  Vehicle& AddVehicle(int32_t respawnDelayMs = 120000, int32_t model = 400);
  // A client joined from 127.0.0.2 and up, one address each.
  GameClient& JoinClient(const std::string& name);

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<GameServer>& game = game_;
  using GameFixture::noted;
  std::vector<std::unique_ptr<GameClient>>& clients = clients_;
};

// A public that notes `tag` and its `parameters` parameters, then returns `result`.
void NotingPublic(ScriptBuilder& script, std::string_view name, cell tag, int parameters,
                  cell result);
