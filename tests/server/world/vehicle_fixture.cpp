/*
 * Sets up and tears down the game that the vehicle tests run in, and builds script publics that
 * record their calls. Start writes the scripts to the folder before it makes the game and starts
 * the gamemode; vehicles and clients can be added only after that.
 */
#include "tests/server/world/vehicle_fixture.h"

#include <gtest/gtest.h>

#include "support/world/world_natives.h"
#include "vm/lib/library_native.h"

namespace {

const ScriptNativeEntry kNatives[] = {
    LibraryNative<world_natives::Note>("Note"),
    LibraryNative<world_natives::DestroyVehicle>("DestroyVehicle"),
    LibraryNative<world_natives::CreateVehicle>("CreateVehicle"),
    LibraryNative<world_natives::RemovePlayer>("Kick"),
};

}  // namespace

VehicleWorld::VehicleWorld(Clock kind) {
  // With the real clock, `clock` stays null.
  if (kind == Clock::Manual) clock = std::make_unique<ManualClock>();
}

VehicleWorld::~VehicleWorld() {
  // The clients go before their server. The game belongs to the base class and would otherwise be
  // destroyed after the member `clock`, so it is reset here while the clock still exists.
  clients.clear();
  game_.reset();
}

GameServer& VehicleWorld::Start(const std::optional<ScriptBuilder>& gameMode,
                                const std::optional<ScriptBuilder>& filterScript) {
  if (filterScript) {
    folder_.Write("filterscripts/test.amx", filterScript->FileContents());
    console_.RunConsoleLine("filterscripts test");
  }
  if (gameMode) {
    folder_.Write("gamemodes/alpha.amx", gameMode->FileContents());
    MakeScriptedGame(kNatives);
  } else {
    MakeGame(GameServer::Parts{});
  }
  EXPECT_TRUE(game_->IsReady());
  game_->StartGameMode(/*loadFilterScripts=*/true);
  EXPECT_NE(game_->vehiclePool, nullptr);
  return *game_;
}

GameClient& VehicleWorld::JoinClient(const std::string& name) {
  GameClient& client = AddClient("127.0.0." + std::to_string(clients.size() + 2));
  EXPECT_TRUE(Join(client, name));
  return client;
}

Vehicle& VehicleWorld::AddVehicle(int32_t respawnDelayMs, int32_t model) {
  const VehicleIndex id = Vehicles().Create(model, {}, 0, 0, 0, respawnDelayMs);
  EXPECT_NE(id, kNoVehicle);
  return *Vehicles().Get(id);
}

void NotingPublic(ScriptBuilder& script, std::string_view name, cell tag, int parameters,
                  cell result) {
  script.Public(name);
  // The tag comes first, so a noted row reads tag, parameter 0, parameter 1 and so on.
  ScriptValues values{tag};
  for (int index = 0; index < parameters; ++index) values.push_back(Param(index));
  script.CallWith("Note", values).Return(result);
}
