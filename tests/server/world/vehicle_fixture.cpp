#include "tests/server/world/vehicle_fixture.h"

#include <gtest/gtest.h>

#include "server/script_hosts.h"
#include "vm/lib/library_native.h"

namespace {

VehicleWorld* g_world = nullptr;

cell Note(const LibraryCall& call) {
  std::vector<cell> values;
  for (int number = 1; number <= call.args.Count(); ++number) values.push_back(call.args[number]);
  g_world->noted.push_back(values);
  return 0;
}

cell DestroyVehicle(cell id) {
  VehiclePool* vehicles = g_world->game->vehiclePool.get();
  return vehicles && vehicles->Destroy(id);
}

cell CreateVehicle(cell model) {
  VehiclePool* vehicles = g_world->game->vehiclePool.get();
  return vehicles ? vehicles->Create(model, {}, 0, 0, 0, -1) : kNoVehicle;
}

cell Kick(cell id) {
  PlayerPool* players = g_world->game->playerPool.get();
  return players && players->RemovePlayer(static_cast<PlayerIndex>(id), 2);
}

const ScriptNativeEntry kNatives[] = {
    LibraryNative<Note>("Note"),
    LibraryNative<DestroyVehicle>("DestroyVehicle"),
    LibraryNative<CreateVehicle>("CreateVehicle"),
    LibraryNative<Kick>("Kick"),
};

}  // namespace

VehicleWorld::VehicleWorld(Clock kind) {
  g_world = this;
  if (kind == Clock::Manual) clock = std::make_unique<ManualClock>();
}

VehicleWorld::~VehicleWorld() {
  clients.clear();
  game_.reset();
  g_world = nullptr;
}

GameServer& VehicleWorld::Start(const std::optional<ScriptBuilder>& gameMode,
                                const std::optional<ScriptBuilder>& filterScript) {
  GameServer::Parts parts;
  if (gameMode) {
    folder_.Write("gamemodes/alpha.amx", gameMode->FileContents());
    parts.makeScripts = [](GameServer& server) {
      ScriptHosts::Hooks hooks;
      hooks.registerNatives = [](ScriptMachine& machine) {
        vm_Register(&machine, kNatives, static_cast<int>(std::size(kNatives)));
      };
      return std::make_unique<ScriptHosts>(server, std::move(hooks));
    };
  }
  if (filterScript) {
    folder_.Write("filterscripts/test.amx", filterScript->FileContents());
    console_.RunConsoleLine("filterscripts test");
  }
  MakeGame(std::move(parts));
  EXPECT_TRUE(game_->IsReady());
  game_->StartGameMode(/*loadFilterScripts=*/true);
  EXPECT_NE(game_->vehiclePool, nullptr);
  return *game_;
}

GameClient& VehicleWorld::JoinClient(const std::string& name) {
  const std::string address = "127.0.0." + std::to_string(clients.size() + 2);
  clients.push_back(
      std::make_unique<GameClient>(static_cast<uint16_t>(Config().port), address.c_str()));
  EXPECT_TRUE(Join(*clients.back(), name));
  return *clients.back();
}

Vehicle& VehicleWorld::AddVehicle(int32_t respawnDelayMs, int32_t model) {
  const VehicleIndex id = Vehicles().Create(model, {}, 0, 0, 0, respawnDelayMs);
  EXPECT_NE(id, kNoVehicle);
  return *Vehicles().Get(id);
}

void NotingPublic(ScriptBuilder& script, std::string_view name, cell tag, int parameters,
                  cell result) {
  script.Public(name);
  ScriptValues values{tag};
  for (int index = 0; index < parameters; ++index) values.push_back(Param(index));
  script.CallWith("Note", values).Return(result);
}
