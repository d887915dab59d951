#include "server/world/vehicle_pool.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "net/wire/bit_stream.h"
#include "server/world/player_pool.h"
#include "server/world/world_host.h"

namespace {

// An unoccupied vehicle is reported only by a player nearer than this.
constexpr float kNearestPlayerRange = 100000;
constexpr uint8_t kMaxModelUseByte = std::numeric_limits<uint8_t>::max();

int DrawWithCLibrary() { return std::rand(); }

bool IsModel(int model) {
  return model >= kFirstVehicleModel && model < kFirstVehicleModel + kVehicleModelCount;
}

}  // namespace

VehiclePool::VehiclePool(WorldHost& game) : game_(game), random_(DrawWithCLibrary) {}

VehiclePool::~VehiclePool() {
  for (int id = vehicles_.kFirstId; id < vehicles_.SlotsInUse(); ++id) Destroy(id);
}

VehicleIndex VehiclePool::Create(int32_t model, Vector3 spawnPosition, float spawnAngle,
                                 int32_t colour1, int32_t colour2, int32_t respawnDelayMs) {
  if (!IsModel(model)) return kNoVehicle;
  const int id = vehicles_.FreeId();
  if (id >= kVehicleCapacity) return kNoVehicle;
  const auto vehicleId = static_cast<VehicleIndex>(id);
  vehicles_.Emplace(id, game_, vehicleId, model, spawnPosition, spawnAngle, colour1, colour2,
                    respawnDelayMs);
  world[id] = 0;
  places_.Place(id, spawnPosition.x, spawnPosition.y);
  ++modelUse_[model - kFirstVehicleModel];
  return vehicleId;
}

// The id stays out of circulation until the players have all been told, so that a vehicle created
// meanwhile by a script cannot take it and be streamed out in its place.
bool VehiclePool::Destroy(int id) {
  if (!vehicles_.Has(id) || vehicles_.IsBeingDestroyed(id)) return false;
  const EntityPool<Vehicle, kVehicleCapacity, 1>::DestroyScope destroying(vehicles_, id);
  const std::shared_ptr<Vehicle> vehicle = vehicles_.Take(id);
  places_.Remove(id);
  --modelUse_[vehicle->model - kFirstVehicleModel];
  if (PlayerPool* players = game_.playerPool.get()) {
    players->StreamOutVehicleForAll(static_cast<VehicleIndex>(id));
  }
  return true;
}

// A vehicle that a script destroyed may still be moved by the call that holds it: its id may
// already name another vehicle, whose place must stay.
void VehiclePool::NoteMoved(const Vehicle& vehicle) {
  if (vehicles_.Holds(vehicle.id, &vehicle)) {
    places_.Place(vehicle.id, vehicle.position.x, vehicle.position.y);
  }
}

void VehiclePool::NoteMayTick(const Vehicle& vehicle) {
  if (vehicles_.Holds(vehicle.id, &vehicle)) mayTick_.Set(vehicle.id);
}

// In id order as ever; the set is read afresh at each step, since a death event may change it.
void VehiclePool::Tick(float) {
  for (int id = mayTick_.Next(vehicles_.kFirstId); id <= vehicles_.HighestId();
       id = mayTick_.Next(id + 1)) {
    Vehicle* vehicle = vehicles_.Get(id);
    if (vehicle) vehicle->Tick(random_);
    // Looked up again: the tick may have destroyed it, and a new vehicle may hold the id.
    vehicle = vehicles_.Get(id);
    if (!vehicle || !vehicle->MayTick()) mayTick_.Reset(id);
  }
}

void VehiclePool::StreamInForPlayer(VehicleIndex vehicleId, PlayerIndex player) {
  Vehicle* vehicle = vehicles_.Get(vehicleId);
  if (!vehicle) return;
  // Trains keep their spawn heading: clients place them on the rails by it.
  const bool isTrainEngine = vehicle->IsTrainEngine();
  const VehicleStreamInRecord record{
      .vehicleId = vehicleId,
      .model = vehicle->model,
      .x = vehicle->placement.position.x,
      .y = vehicle->placement.position.y,
      .z = vehicle->placement.position.z,
      .angle = isTrainEngine ? vehicle->spawnAngle : vehicle->GetZAngle(),
      .colour1 = static_cast<uint8_t>(vehicle->spawnColour1),
      .colour2 = static_cast<uint8_t>(vehicle->spawnColour2),
      .health = vehicle->health,
      .interior = static_cast<uint8_t>(vehicle->interior),
      .damageB = vehicle->damageB,
      .damageA = vehicle->damageA,
      .damageC = vehicle->damageC,
      .damageD = vehicle->damageD,
      .sirenAllowed = static_cast<uint8_t>(vehicle->sirenAllowed),
  };
  net::BitStream streamIn;
  streamIn.WriteBytes(&record, sizeof record);
  streamIn.WriteBytes(&vehicle->mods, sizeof vehicle->mods);
  game_.SendRpcToPlayer(StreamInVehicleRpc, streamIn, player, kWorldChannel);

  if (!vehicle->numberPlate.empty()) {
    net::BitStream plate;
    plate.Write<uint16_t>(vehicleId);
    plate.Write<uint8_t>(static_cast<uint8_t>(vehicle->numberPlate.size()));
    plate.WriteBytes(vehicle->numberPlate);
    game_.SendRpcToPlayer(SetVehicleNumberPlateRpc, plate, player, kWorldChannel);
  }
  if (vehicle->HasParams()) {
    net::BitStream params;
    params.Write<uint16_t>(vehicleId);
    params.WriteBytes(vehicle->params.data(), kVehicleParamCount);
    game_.SendRpcToPlayer(SetVehicleParamsExRpc, params, player, kWorldChannel);
  }
}

void VehiclePool::StreamOutForPlayer(VehicleIndex vehicle, PlayerIndex player) {
  if (Vehicle* streamed = vehicles_.Get(vehicle)) streamed->NoteStreamedOut(player);
  net::BitStream payload;
  payload.Write<uint16_t>(vehicle);
  game_.SendRpcToPlayer(StreamOutVehicleRpc, payload, player, kWorldChannel);
}

void VehiclePool::SetVirtualWorld(int id, int32_t virtualWorld) {
  if (IsUsed(id)) world[id] = virtualWorld;
}

int VehiclePool::CountModels() const {
  return static_cast<int>(
      std::count_if(modelUse_.begin(), modelUse_.end(), [](int count) { return count > 0; }));
}

PlayerIndex VehiclePool::GetNearestPlayer(int vehicleId) const {
  const Vehicle* vehicle = vehicles_.Get(vehicleId);
  const PlayerPool* players = game_.playerPool.get();
  if (!vehicle || !players) return kNoPlayer;
  std::array<PlayerIndex, kPlayerCapacity> streamers;
  PlayerIndex nearest = kNoPlayer;
  float nearestDistance = kNearestPlayerRange;
  for (const PlayerIndex id : vehicle->Streamers(streamers)) {
    const Player& player = *players->Get(id);
    if (players->npc[id] || player.State() == PlayerState::None ||
        player.State() == PlayerState::Spectating) {
      continue;
    }
    const float distance = vehicle->DistanceToPoint(player.Position());
    if (distance < nearestDistance) {
      nearest = id;
      nearestDistance = distance;
    }
  }
  return nearest;
}

VehiclePool::ModelUse VehiclePool::ModelUseBytes() const {
  ModelUse bytes{};
  for (size_t model = 0; model < bytes.size(); ++model) {
    bytes[model] = static_cast<uint8_t>(std::min<int>(modelUse_[model], kMaxModelUseByte));
  }
  return bytes;
}

int VehiclePool::ModelUseCount(int model) const {
  return IsModel(model) ? modelUse_[model - kFirstVehicleModel] : 0;
}

void VehiclePool::SetRandomSource(Vehicle::RandomSource random) {
  random_ = random ? random : DrawWithCLibrary;
}
