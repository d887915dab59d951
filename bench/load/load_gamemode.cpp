// The gamemode of the load benchmark: a world as full as the pools allow (1999 vehicles, 999
// objects, 4096 pickups, spread over a square that the players' groups share), one class, every
// request granted, and an `OnPlayerUpdate` that calls three cheap natives and lets each report be
// relayed. Chat reaches the sender's group alone, by the chat radius. A timer that fires in every
// tick, after the tick's relays, times the ticks, and `OnPlayerUpdate` counts the reports that
// fold; once a second the gamemode prints what it saw, and the server's ping of the next hundred
// players, which the driver reads from the log. Writes the image to the path it is given, and
// with `--stats` the one whose tick also reads ten players' network statistics.
//
//   load_gamemode build/release/bench/load/load.amx
//   load_gamemode --stats build/release/bench/load/load_stats.amx
#include <cstring>
#include <string>
#include <vector>

#include "load_layout.h"
#include "support/script/image_program.h"
#include "support/script/script_builder.h"

namespace {

using enum Opcode;

constexpr int kVehicleCount = 1999;
constexpr int kObjectCount = 999;
constexpr int kPickupCount = 4096;
constexpr int kTickReportMs = 1000;
// A timer of no interval fires once in every tick.
constexpr int kEveryTickMs = 0;
constexpr float kGroundZ = 10.0f;
constexpr float kObjectDrawDistance = 300.0f;
constexpr int kPickupType = 2;
constexpr int kEveryWorld = -1;
// One for each player id.
constexpr int kPlayerSlots = 1000;
constexpr int kStatsTextCells = 1024;

// Road cars only: trains and trams have their own rules, and two models never stream in.
constexpr int kCarModels[] = {400, 401, 402, 404, 405, 410, 411, 412, 415, 418, 419, 420, 421, 422};
constexpr int kObjectModels[] = {1225, 3461, 1237, 1271, 1338};
constexpr int kPickupModels[] = {1240, 1242, 1239, 1212};

template <size_t Size>
int Cycle(const int (&models)[Size], int index) {
  return models[static_cast<size_t>(index) % Size];
}

// `count` places on a square grid that covers the world's square evenly.
template <typename Place>
void Spread(int count, const Place& place) {
  int side = 1;
  while (side * side < count) ++side;
  const float step = 2 * kWorldHalfSide / static_cast<float>(side);
  for (int index = 0; index < count; ++index) {
    place(index, -kWorldHalfSide + step * (static_cast<float>(index % side) + 0.5f),
          -kWorldHalfSide + step * (static_cast<float>(index / side) + 0.5f));
  }
}

void BuildWorld(ScriptBuilder& script) {
  script.Call("AddPlayerClass", 0, 0.0f, 0.0f, kGroundZ, 0.0f, 0, 0, 0, 0, 0, 0);
  Spread(kVehicleCount, [&](int index, float x, float y) {
    script.Call("AddStaticVehicle", Cycle(kCarModels, index), x, y, kGroundZ, 0.0f, 1, 1);
  });
  Spread(kObjectCount, [&](int index, float x, float y) {
    script.Call("CreateObject", Cycle(kObjectModels, index), x, y, kGroundZ, 0.0f, 0.0f, 0.0f,
                kObjectDrawDistance);
  });
  Spread(kPickupCount, [&](int index, float x, float y) {
    script.Call("AddStaticPickup", Cycle(kPickupModels, index), kPickupType, x, y, kGroundZ,
                kEveryWorld);
  });
}

// The tick count starts at 1, since a player's slot of "reportTick" that was never set reads 0.
void DeclareSecondFigures(ScriptBuilder& script) {
  script.Variable("reportTick", CellArray(std::vector<cell>(kPlayerSlots, 0)));
  script.Variable("updates", 0);
  script.Variable("ticks", 1);
  script.Variable("lastTickMs", 0);
  script.Variable("longestTickMs", 0);
  script.Variable("folded", 0);
  script.Variable("pingFrom", 0);
  script.Variable("statsFrom", 0);
  script.Variable("statsText", OutBuffer(kStatsTextCells));
}

// Walks the player ids a stretch at a time, up to the highest in use and then from 0 again.
void ReportPings(ScriptBuilder& script) {
  script.Public("ReportPings")
      .Locals(4)
      .Call("GetPlayerPoolSize")
      .Set(Local(2), LastResult())
      .LoadPri(Local(2))
      .Emit(add_const, 1)
      .Set(Local(2), LastResult())
      .LoadPri(Global("pingFrom"))
      .Emit(add_const, kPingsPerSecond)
      .Set(Local(1), LastResult())
      .Call("min", Local(1), Local(2))
      .Set(Local(1), LastResult())
      .For(Local(0), Global("pingFrom"), Local(1),
           [&] {
             script.Call("GetPlayerPing", Local(0))
                 .Set(Local(3), LastResult())
                 .Printf(kPingLineFormat, Local(0), Local(3));
           })
      .Set(Global("pingFrom"), Local(1))
      .IfEqual(Local(1), Local(2), [&] { script.Set(Global("pingFrom"), 0); })
      .Return(1);
}

// Ten players' statistics in each tick, in turn; what they say is not looked at.
void ReadStatistics(ScriptBuilder& script) {
  script.Locals(2)
      .Call("GetPlayerPoolSize")
      .Set(Local(1), LastResult())
      .LoadPri(Local(1))
      .Emit(add_const, 1)
      .Set(Local(1), LastResult())
      .For(Local(0), 0, kStatsPlayersPerTick, [&] {
        script
            .Call("GetPlayerNetworkStats", Global("statsFrom"), Global("statsText"),
                  kStatsTextCells)
            .Increment(Global("statsFrom"))
            .Call("max", Global("statsFrom"), Local(1))
            .IfEqual(LastResult(), Global("statsFrom"),
                     [&] { script.Set(Global("statsFrom"), 0); });
      });
}

// After the relays of the tick: its length from the last one.
void NoteTick(ScriptBuilder& script, bool isReadingStatistics) {
  script.Public("NoteTick");
  if (isReadingStatistics) ReadStatistics(script);
  script.Locals(1)
      .Increment(Global("ticks"))
      .Call("GetTickCount")
      .Set(Local(0), LastResult())
      .LoadAlt(Global("lastTickMs"))
      .Emit(subtract)
      .Call("max", LastResult(), Global("longestTickMs"))
      .Set(Global("longestTickMs"), LastResult())
      .Set(Global("lastTickMs"), Local(0))
      .Return(1);
}

void ReportSecond(ScriptBuilder& script) {
  script.Public("ReportSecond")
      .Call("GetServerTickRate")
      .Printf(kSecondLineFormat, LastResult(), Global("longestTickMs"), Global("folded"))
      .Set(Global("longestTickMs"), 0)
      .Set(Global("folded"), 0)
      .Return(1);
}

std::string LoadGameMode(bool isReadingStatistics) {
  ScriptBuilder script;
  DeclareSecondFigures(script);
  script.Public("OnGameModeInit");
  BuildWorld(script);
  script.Call("LimitGlobalChatRadius", kChatRadius)
      .Call("SetTimer", "ReportSecond", kTickReportMs, 1)
      .Call("SetTimer", "ReportPings", kTickReportMs, 1)
      .Call("SetTimer", "NoteTick", kEveryTickMs, 1)
      .Call("print", kGameModeReadyLine)
      .Return(1);
  NoteTick(script, isReadingStatistics);
  ReportSecond(script);
  ReportPings(script);

  script.Public("OnPlayerConnect").Return(1);
  script.Public("OnPlayerRequestClass").Return(1);
  script.Public("OnPlayerRequestSpawn").Return(1);
  script.Public("OnPlayerSpawn").Return(1);
  // The server says the line to those within the chat radius, but for the driver's request.
  script.Public("OnPlayerText")
      .Call("strcmp", TextParam(1), kStatisticsRequest, 0, kStatsTextCells)
      .IfEqual(LastResult(), 0,
               [&] {
                 script.Call("GetNetworkStats", Global("statsText"), kStatsTextCells)
                     .Call("print", kStatisticsLine)
                     .Call("print", Global("statsText"))
                     .Return(0);
               })
      .Return(1);
  // What a typical gamemode does with each report: look at the player and keep a score.
  script.Public("OnPlayerUpdate")
      .Locals(4)
      .Call("GetPlayerPos", Param(0), ByRef(Local(0)), ByRef(Local(1)), ByRef(Local(2)))
      .Call("GetPlayerHealth", Param(0), ByRef(Local(3)))
      .Increment(Global("updates"))
      .Call("SetPlayerScore", Param(0), Global("updates"))
      // A second report in one tick folds: the tick relays only the latest.
      // The tick of each player's last report is kept in the script, by player id, so that
      // counting costs no native calls of its own.
      .LoadElement(Global("reportTick"), Param(0))
      .IfEqual(LastResult(), Global("ticks"), [&] { script.Increment(Global("folded")); })
      .StoreElement(Global("reportTick"), Param(0), Global("ticks"))
      .Return(1);
  // A gamemode has a `main`; the server reports one without it at every start.
  script.Main().Return(0);
  return script.FileContents();
}

}  // namespace

int main(int argc, char** argv) {
  const bool isReadingStatistics = argc > 1 && std::strcmp(argv[1], "--stats") == 0;
  if (isReadingStatistics) {
    argv[1] = argv[0];
    return WriteImageProgram(argc - 1, argv + 1, LoadGameMode(true));
  }
  return WriteImageProgram(argc, argv, LoadGameMode(false));
}
