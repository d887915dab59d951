// The vehicle's life: reports that move it, its tick with death and respawns, and what it sends of
// its place and health. Modifications, damage, parameters and the siren are in vehicle_mods.cpp.
#include "server/world/vehicle.h"
#include "base/clock.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <span>

#include "net/wire/bit_stream.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_events.h"
#include "server/world/vehicle_pool.h"
#include "server/world/world_host.h"

namespace {

// A dead vehicle comes back this long after its death was handled, at the earliest.
constexpr NetTime kDeadRespawnMs = 10000;
// A vehicle stands this long after its spawn before it may be respawned for idling.
constexpr NetTime kIdleGraceMs = 9999;
// Each respawn test runs on one tick in this many, on average.
constexpr int kRespawnTestOdds = 20;

constexpr int kTrainEngines[] = {537, 538};
// Holds both train engines too, so an engine also counts as a rail vehicle, which CheckIdleRespawn
// leaves alone.
constexpr int kRailVehicles[] = {537, 538, 569, 570, 449};

bool IsOneOf(int model, std::span<const int> models) {
  for (const int each : models) {
    if (each == model) return true;
  }
  return false;
}

NetTime MsAgo(NetTime then) { return MsSince(then, GetClockMs()); }

}  // namespace

Vehicle::Vehicle(WorldHost& game, VehicleIndex vehicleId, int32_t vehicleModel, Vector3 spawnAt,
                 float angle, int32_t colour1, int32_t colour2, int32_t respawnDelay)
    : position(spawnAt),
      id(vehicleId),
      model(vehicleModel),
      spawnPosition(spawnAt),
      spawnAngle(angle),
      spawnColour1(colour1),
      spawnColour2(colour2),
      respawnDelayMs(respawnDelay),
      spawnMs(GetClockMs()),
      game_(game) {
  placement.position = spawnPosition;
  params.fill(kUnsetParam);
}

// Asked after calls that may have destroyed the vehicle. The address goes along with the id,
// because the id alone could by then belong to another vehicle.
bool Vehicle::StillExists() const {
  return game_.vehiclePool && game_.vehiclePool->Holds(id, this);
}

void Vehicle::SendToStreamers(RpcId rpc, const net::BitStream& payload, PlayerIndex except) const {
  game_.SendRpcToVehicleStreamers(rpc, payload, id, except, kWorldChannel);
}

// Takes a player's report only while he has the vehicle streamed in; kNoPlayer skips that test.
// Place, driver and trailer are taken from any accepted report, but health and the time of use
// only from an occupant's. A reported health of zero or less kills in either case.
bool Vehicle::ApplyReport(PlayerIndex player, const GameMatrix& matrix, float reportedHealth,
                          uint16_t trailerId, bool fromOccupant) {
  if (player != kNoPlayer) {
    const PlayerPool* players = game_.playerPool.get();
    const Player* reporter = players ? players->Get(player) : nullptr;
    if (!reporter || !reporter->streamedVehicles.Has(id)) return false;
  }
  driver = player;
  placement = matrix;
  MoveTo(matrix.position);
  if (fromOccupant) {
    usedSinceSpawn = true;
    health = reportedHealth;
    lastUsedMs = GetClockMs();
  }
  // Id 0 means no trailer, so anything outside 1 to kVehicleCapacity - 1 is stored as 0.
  trailer = trailerId >= 1 && trailerId < kVehicleCapacity ? trailerId : 0;
  if (reportedHealth <= 0) {
    Die(player);
  } else if (MayTick()) {
    NoteMayTick();
  }
  return true;
}

// Only marks the death; Tick raises the event later. Once deathHandled is set, further reports of
// death raise nothing until Respawn clears it.
void Vehicle::Die(PlayerIndex by) {
  dead = true;
  killer = by;
  NoteMayTick();
}

void Vehicle::NoteMayTick() {
  if (game_.vehiclePool) game_.vehiclePool->NoteMayTick(*this);
}

void Vehicle::Tick(RandomSource random) {
  // Neither test can find anything in a vehicle that is alive and unused since its spawn, so it
  // draws no number for them: a world full of parked vehicles costs an idle server nothing.
  if (!MayTick()) return;
  // With a respawn delay set, about one tick in 20 goes to the idle test alone, and a death not
  // yet handled waits for a later tick.
  if (!deathHandled && respawnDelayMs > 0 && random() % kRespawnTestOdds == 0) {
    CheckIdleRespawn();
    return;
  }
  if (!dead) return;
  if (!deathHandled) {
    // Set before the event, because a handler may respawn the vehicle, which clears the flag;
    // setting it afterwards would undo that.
    deathHandled = true;
    // Holds the object through the handlers, so that StillExists can still read its members if one
    // of them destroys the vehicle.
    const auto alive = KeepAlive();
    RaiseWhenBothHosts(game_, events::OnVehicleDeath, id, killer);
    if (!StillExists()) return;
    lastUsedMs = GetClockMs();
  }
  // The wait counts from the end of the death event, and an occupant's report starts it again.
  // Exactly 10000 ms is not enough, 10001 is, and then about 20 more ticks pass on average.
  if (random() % kRespawnTestOdds == 0 && MsAgo(lastUsedMs) > kDeadRespawnMs) Respawn();
}

bool Vehicle::CheckIdleRespawn() {
  // The cheap tests first: the walk over the players is the dear one.
  if (IsRailVehicle() || !usedSinceSpawn || MsAgo(spawnMs) <= kIdleGraceMs) return false;
  // A delay of zero or less turns idle respawns off. With 60000, an idle time of 59999 ms is too
  // short and 60000 is enough.
  if (respawnDelayMs <= 0 || MsAgo(lastUsedMs) < static_cast<NetTime>(respawnDelayMs)) {
    return false;
  }
  if (IsOccupied()) return false;
  Respawn();
  return true;
}

void Vehicle::Respawn() {
  // Clears the rows as well; with zero rows GetZAngle and GetRotationQuat fall back on spawnAngle.
  placement = GameMatrix{};
  velocity = Vector3{};
  mods = VehicleModBlock{};
  MoveTo(spawnPosition);
  placement.position = spawnPosition;
  health = kFullVehicleHealth;
  damageA = damageB = 0;
  damageC = damageD = 0;
  dead = deathHandled = usedSinceSpawn = false;
  spawnMs = lastUsedMs = GetClockMs();
  params.fill(kUnsetParam);

  const auto alive = KeepAlive();
  if (PlayerPool* players = game_.playerPool.get()) players->StreamOutVehicleForAll(id);
  if (!StillExists()) return;
  RaiseWhenBothHosts(game_, events::OnVehicleSpawn, id);
}

bool Vehicle::IsOccupied() const {
  return HasOccupant([](PlayerState state) {
    return state == PlayerState::Driver || state == PlayerState::Passenger;
  });
}

bool Vehicle::HasDriver() const {
  return HasOccupant([](PlayerState state) { return state == PlayerState::Driver; });
}

template <typename InState>
bool Vehicle::HasOccupant(InState inState) const {
  const PlayerPool* players = game_.playerPool.get();
  if (!players) return false;
  for (int player = 0; player <= players->HighestId(); ++player) {
    const Player* occupant = players->IsConnected(player) ? players->Get(player) : nullptr;
    if (occupant && occupant->vehicle == id && inState(occupant->State())) return true;
  }
  return false;
}

bool Vehicle::IsRailVehicle() const { return IsOneOf(model, kRailVehicles); }
bool Vehicle::IsTrainEngine() const { return IsOneOf(model, kTrainEngines); }

// Stores and sends the value without calling Die, so zero health set here does not by itself mark
// the vehicle dead.
void Vehicle::SetHealth(float newHealth) {
  net::BitStream payload;
  payload.Write<uint16_t>(id);
  payload.Write<float>(newHealth);
  SendToStreamers(SetVehicleHealthRpc, payload, kNoPlayer);
  health = newHealth;
}

bool Vehicle::SetNumberPlate(std::string_view plate) {
  if (plate.size() > kMaxNumberPlateLength) return false;
  numberPlate.assign(plate);
  return true;
}

void Vehicle::MoveTo(Vector3 place) {
  position = place;
  if (game_.vehiclePool) game_.vehiclePool->NoteMoved(*this);
}

float Vehicle::DistanceToPoint(Vector3 point) const {
  return std::sqrt(SquaredDistanceToPoint(point));
}

float Vehicle::SquaredDistanceToPoint(Vector3 point) const {
  return VectorLengthSquared({position.x - point.x, position.y - point.y, position.z - point.z});
}

float Vehicle::SquaredDistance2D(float x, float y) const {
  const float dx = position.x - x;
  const float dy = position.y - y;
  return dx * dx + dy * dy;
}

void Vehicle::SendPositionToPlayer(PlayerIndex player, Vector3 point) const {
  net::BitStream payload;
  payload.Write<uint16_t>(id);
  payload.Write<float>(point.x);
  payload.Write<float>(point.y);
  payload.Write<float>(point.z);
  game_.SendRpcToPlayer(SetVehiclePosRpc, payload, player, kWorldChannel);
}

float Vehicle::GetZAngle() const {
  const Vector3 up = placement.up;
  if (up.x == 0 && up.y == 0) return spawnAngle;
  return FacingAngleFromUpRow(up);
}

void Vehicle::NoteStreamedIn(PlayerIndex player) {
  // Player 200 is bit 8 of word 3, since 200 = 3 * 64 + 8.
  if (player < kPlayerCapacity) streamerBits_[player / 64] |= uint64_t{1} << (player % 64);
}

void Vehicle::NoteStreamedOut(PlayerIndex player) {
  if (player < kPlayerCapacity) streamerBits_[player / 64] &= ~(uint64_t{1} << (player % 64));
}

// The bits only narrow the search: each is checked against the player's own streamedVehicles and
// cleared if stale, so a call on a const vehicle can still change streamerBits_. The result is a
// view of the caller's buffer, ids ascending, and empty without a player pool.
std::span<const PlayerIndex> Vehicle::Streamers(std::span<PlayerIndex, kPlayerCapacity> out) const {
  const PlayerPool* players = game_.playerPool.get();
  size_t count = 0;
  for (size_t word = 0; players && word < streamerBits_.size(); ++word) {
    // Works on a copy, so clearing a stale bit in the word does not upset the loop. Each round
    // drops the lowest set bit: binary 1010 gives bit 1, then 1000 gives bit 3.
    for (uint64_t bits = streamerBits_[word]; bits != 0; bits &= bits - 1) {
      const auto player = static_cast<PlayerIndex>(word * 64 + std::countr_zero(bits));
      const Player* streamer = players->IsConnected(player) ? players->Get(player) : nullptr;
      if (streamer && streamer->streamedVehicles.Has(id)) {
        out[count++] = player;
      } else {
        streamerBits_[word] &= ~(uint64_t{1} << (player % 64));
      }
    }
  }
  return out.first(count);
}

Quaternion Vehicle::GetRotationQuat() const {
  const Vector3 none{};
  if (placement.right != none || placement.up != none || placement.at != none) {
    return QuaternionFromMatrix(placement);
  }
  // Zero rows would give the same rotation for every heading.
  GameMatrix spawned{};
  // Degrees become radians here: a spawnAngle of 90 is passed as about 1.571.
  MatrixFromEuler(0, 0, spawnAngle * std::numbers::pi_v<float> / 180, spawned);
  return QuaternionFromMatrix(spawned);
}
