// Putting vehicles into the world and taking them out, and what a vehicle is besides its place:
// its model, virtual world, interior and number plate; with the two world switches for vehicles.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "natives/binding.h"
#include "natives/vehicle_natives.h"
#include "natives/world_lookups.h"
#include "net/wire/message_writer.h"
#include "server/log.h"
#include "server/world/vehicle_model_info.h"
#include "server/world/vehicle_pool.h"

namespace {

constexpr int32_t kStaticRespawnDelayMs = 120000;
// A respawn delay that never brings the vehicle back for standing idle; kept as it is given.
constexpr int32_t kNeverRespawn = -1;
constexpr int kCarriagesPerTrain = 3;

struct Train {
  int32_t engine;
  int32_t carriage;
};
constexpr Train kTrains[] = {{537, 569}, {538, 570}};

VehiclePool* Vehicles() { return GamePool(&GameServer::vehiclePool); }

const Train* TrainOf(int32_t engine) {
  const auto train = std::ranges::find(kTrains, engine, &Train::engine);
  return train != std::end(kTrains) ? train : nullptr;
}

// Seconds as milliseconds, held in the int32 that the vehicle keeps.
int32_t RespawnDelayMs(int32_t seconds) {
  if (seconds == kNeverRespawn) return kNeverRespawn;
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{seconds} * 1000,
                                                  std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// What every creating native is given, whatever else it takes.
struct SpawnRequest {
  int32_t model;
  Vector3 position;
  float angle;
  int32_t colour1;
  int32_t colour2;
};

VehicleIndex Create(VehiclePool& pool, const SpawnRequest& spawn, int32_t respawnDelayMs,
                    bool siren) {
  const VehicleIndex id = pool.Create(spawn.model, spawn.position, spawn.angle, spawn.colour1,
                                      spawn.colour2, respawnDelayMs);
  if (siren) {
    if (Vehicle* vehicle = pool.Get(id)) vehicle->EnableSiren();
  }
  return id;
}

// A train engine brings its carriages, whether or not the engine itself found a slot. They take
// the next free ids, which the script is not told.
void AddCarriages(VehiclePool& pool, const SpawnRequest& spawn) {
  const Train* train = TrainOf(spawn.model);
  if (!train) return;
  SpawnRequest carriage = spawn;
  carriage.model = train->carriage;
  for (int count = 0; count < kCarriagesPerTrain; ++count) {
    Create(pool, carriage, kNeverRespawn, /*siren=*/false);
  }
}

VehicleIndex AddStatic(const SpawnRequest& spawn, int32_t respawnDelayMs, bool siren) {
  VehiclePool* const pool = Vehicles();
  if (!pool) return 0;
  const VehicleIndex id = Create(*pool, spawn, respawnDelayMs, siren);
  AddCarriages(*pool, spawn);
  return id;
}

// The siren flag counts only when the script passed it: one built against the older declaration
// leaves whatever follows its arguments unread.
using SirenFlag = WithDefault<false>;

VehicleIndex AddStaticVehicle(int32_t model, Vector3 position, float angle, int32_t colour1,
                              int32_t colour2) {
  return AddStatic({model, position, angle, colour1, colour2}, kStaticRespawnDelayMs, false);
}

VehicleIndex AddStaticVehicleEx(int32_t model, Vector3 position, float angle, int32_t colour1,
                                int32_t colour2, int32_t respawnSeconds, SirenFlag siren) {
  return AddStatic({model, position, angle, colour1, colour2}, RespawnDelayMs(respawnSeconds),
                   siren);
}

bool EnableTirePopping() {
  if (!Vehicles()) return false;
  ServerLogText("EnableTirePopping() function is removed.");
  return true;
}

// Joining players learn it with the game's settings; nothing is sent now.
bool EnableVehicleFriendlyFire() {
  if (!Vehicles()) return false;
  TheGame()->world.vehicleFriendlyFire = 1;
  return true;
}

bool IsValidVehicle(const Vehicle&) { return true; }

// Trains run on rails that only the static forms lay out with their carriages.
VehicleIndex CreateVehicle(int32_t model, Vector3 position, float angle, int32_t colour1,
                           int32_t colour2, int32_t respawnSeconds, SirenFlag siren) {
  VehiclePool* const pool = Vehicles();
  if (!pool) return 0;
  if (TrainOf(model)) {
    ServerLogText("Only create trains with AddStaticVehicle/Ex");
    return 0;
  }
  return Create(*pool, {model, position, angle, colour1, colour2}, RespawnDelayMs(respawnSeconds),
                siren);
}

// The stream-outs may run scripts that destroy anything; the pool holds only the id across them.
bool DestroyVehicle(const Vehicle& vehicle) { return Vehicles()->Destroy(vehicle.id); }

bool ManualVehicleEngineAndLights() {
  if (!Vehicles()) return false;
  TheGame()->world.manualEngineAndLights = true;
  return true;
}

// The respawn holds the vehicle itself across `OnVehicleSpawn`.
bool SetVehicleToRespawn(Vehicle& vehicle) {
  vehicle.Respawn();
  return true;
}

bool GetVehicleModelInfo(int32_t model, int32_t infoType, Ref<float> x, Ref<float> y,
                         Ref<float> z) {
  if (!Vehicles()) return false;
  const std::optional<Vector3> info = VehicleModelInfoTable(model, infoType);
  if (!info) return false;
  StoreVector(*info, x, y, z);
  return true;
}

bool LinkVehicleToInterior(Vehicle& vehicle, int32_t interior) {
  vehicle.interior = interior;
  net::BitStream message;
  WriteFields(message, vehicle.id, static_cast<uint8_t>(interior));
  vehicle.Game().SendRpcToVehicleStreamers(LinkVehicleToInteriorRpc, message, vehicle.id, kNoPlayer,
                                           kWorldChannel);
  return true;
}

// Clients get the plate with the vehicle's next stream-in. The empty text clears it and gives 0,
// which scripts rely on; a plate too long to keep is dropped and still gives 1.
bool SetVehicleNumberPlate(Vehicle& vehicle, std::string_view plate) {
  vehicle.SetNumberPlate(plate);
  return !plate.empty();
}

int32_t GetVehicleModel(const Vehicle& vehicle) { return vehicle.model; }

// Streaming applies it: the vehicle leaves or reaches each player as his world allows.
bool SetVehicleVirtualWorld(const Vehicle& vehicle, int32_t world) {
  Vehicles()->SetVirtualWorld(vehicle.id, world);
  return true;
}

int32_t GetVehicleVirtualWorld(const Vehicle& vehicle) { return Vehicles()->world[vehicle.id]; }

constexpr ScriptNativeEntry kVehicleNatives[] = {
    Native<AddStaticVehicle>("AddStaticVehicle"),
    Native<AddStaticVehicleEx>("AddStaticVehicleEx"),
    Native<EnableTirePopping>("EnableTirePopping"),
    Native<EnableVehicleFriendlyFire>("EnableVehicleFriendlyFire"),
    Native<IsValidVehicle>("IsValidVehicle"),
    Native<CreateVehicle>("CreateVehicle"),
    Native<DestroyVehicle>("DestroyVehicle"),
    Native<ManualVehicleEngineAndLights>("ManualVehicleEngineAndLights"),
    Native<SetVehicleToRespawn>("SetVehicleToRespawn"),
    Native<GetVehicleModelInfo>("GetVehicleModelInfo"),
    Native<LinkVehicleToInterior>("LinkVehicleToInterior"),
    Native<SetVehicleNumberPlate>("SetVehicleNumberPlate"),
    Native<GetVehicleModel>("GetVehicleModel"),
    Native<SetVehicleVirtualWorld>("SetVehicleVirtualWorld"),
    Native<GetVehicleVirtualWorld>("GetVehicleVirtualWorld"),
};

}  // namespace

std::span<const ScriptNativeEntry> VehicleNatives() { return kVehicleNatives; }
