// The sample gamemode that a first run starts: a small playable world with three classes to
// choose from, a few cars, objects and pickups, a guide standing at the spawn, a welcome, a /help
// command and a timer. It also shows the remote console and a sleeping `main`. Writes the image to
// the path it is given.
//
//   sample_gamemode build/release/sample/gamemodes/sample.amx
#include <string>

#include "support/script/image_program.h"
#include "support/script/script_builder.h"

namespace {

constexpr int kHeartbeatMs = 60'000;
constexpr int kGold = static_cast<int>(0xFFCC00FFu);

struct Spot {
  float x, y, z, angle;
};

constexpr Spot kSpawn{1958.3f, 1343.1f, 15.4f, 270.0f};

void BuildWorld(ScriptBuilder& script) {
  // Skin, where, and three weapons with their ammunition.
  for (const int skin : {0, 105, 280}) {
    script.Call("AddPlayerClass", skin, kSpawn.x, kSpawn.y, kSpawn.z, kSpawn.angle, 24, 100, 31,
                300, 0, 0);
  }
  const struct {
    int model;
    Spot at;
  } cars[] = {{411, {1965.0f, 1340.0f, 15.4f, 0.0f}},
              {522, {1965.0f, 1346.0f, 15.4f, 0.0f}},
              {560, {1965.0f, 1352.0f, 15.4f, 0.0f}}};
  for (const auto& car : cars) {
    script.Call("AddStaticVehicle", car.model, car.at.x, car.at.y, car.at.z, car.at.angle, 1, 1);
  }
  script.Call("CreateObject", 1225, 1970.0f, 1330.0f, 15.0f, 0.0f, 0.0f, 0.0f, 200.0f);
  script.Call("CreateObject", 3461, 1950.0f, 1330.0f, 15.0f, 0.0f, 0.0f, 0.0f, 200.0f);
  script.Call("AddStaticPickup", 1240, 2, 1955.0f, 1335.0f, 15.4f, 0);  // Health.
  script.Call("AddStaticPickup", 1242, 2, 1955.0f, 1351.0f, 15.4f, 0);  // Armour.
  script.Call("CreateActor", 171, kSpawn.x + 3, kSpawn.y, kSpawn.z, 90.0f)
      .Set(Global("guide"), LastResult());
}

void Tell(ScriptBuilder& script, const ScriptValue& player, const char* message) {
  script.Call("SendClientMessage", player, kGold, message);
}

std::string SampleGameMode() {
  ScriptBuilder script;
  script.Variable("guide", 0);
  script.Variable("visits", 0);
  script.Public("OnGameModeInit")
      .Call("print", "Sample gamemode: loaded. Type \"hello\" in the remote console.")
      .Call("SendRconCommand", "gamemodetext Sample")
      .Call("SetTimer", "Heartbeat", kHeartbeatMs, 1);
  BuildWorld(script);
  script.Return(1);
  script.Public("OnGameModeExit").Call("print", "Sample gamemode: unloaded.").Return(1);

  script.Public("Heartbeat")
      .Call("GetConsoleVarAsInt", "maxplayers")
      .Printf("Sample gamemode: still here, with room for %d players.", LastResult())
      .Call("GetSVarInt", "visits")
      .Printf("Sample gamemode: %d visits so far.", LastResult())
      .Return(1);

  // Every script can read the count of visits; each player keeps his own count of spawns.
  script.Public("OnPlayerConnect")
      .Increment(Global("visits"))
      .Call("SetSVarInt", "visits", Global("visits"))
      .Call("SetPVarInt", Param(0), "spawns", 0)
      .Printf("Sample gamemode: player %d has joined.", Param(0));
  Tell(script, Param(0), "Welcome to the sample gamemode! Pick a class and spawn.");
  script.Return(1);
  script.Public("OnPlayerDisconnect")
      .Printf("Sample gamemode: player %d has left.", Param(0))
      .Return(1);
  script.Public("OnPlayerRequestClass").Return(1);
  script.Public("OnPlayerRequestSpawn").Return(1);
  script.Public("OnPlayerSpawn")
      .Locals(1)
      .Call("GetPVarInt", Param(0), "spawns")
      .Set(Local(0), LastResult())
      .Increment(Local(0))
      .Call("SetPVarInt", Param(0), "spawns", Local(0))
      .Printf("Sample gamemode: player %d has spawned, %d times now.", Param(0), Local(0));
  Tell(script, Param(0), "Type /help to see what there is to do.");
  script.Return(1);

  script.Public("OnPlayerCommandText")
      .Call("strcmp", TextParam(1), "/help", 1, 100)
      .IfEqual(LastResult(), 0,
               [&] {
                 script.Printf("Sample gamemode: player %d asked for help.", Param(0));
                 Tell(script, Param(0),
                      "Take a car next to the spawn, or talk to the guide beside you.");
                 script.Return(1);
               })
      .Return(0);

  script.Public("OnRconCommand")
      .Call("strcmp", TextParam(0), "hello", 1, 100)
      .IfEqual(LastResult(), 0,
               [&] { script.Call("print", "Hello from the sample gamemode.").Return(1); })
      .Return(0);
  script.Main()
      .Call("print", "Sample gamemode: main runs, sleeps a second, and ends.")
      .Sleep(1000)
      .Call("print", "Sample gamemode: main has woken.");
  return script.FileContents();
}

}  // namespace

int main(int argc, char** argv) { return WriteImageProgram(argc, argv, SampleGameMode()); }
