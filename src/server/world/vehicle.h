// One vehicle of the world: its spawn data, where it stands now and how it moves, its health and
// damage, its modifications, number plate and parameter bytes, its siren, and who last drove it.
// Players' reports move it, scripts change it, and its tick respawns it when it has died or stood
// idle. The vehicle pool owns every vehicle. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "protocol/channels.h"
#include "protocol/geometry_types.h"
#include "protocol/limits.h"
#include "protocol/rpc_ids.h"
#include "server/world/geometry.h"

class WorldHost;
namespace net {
class BitStream;
}

inline constexpr int kLastVehicleModelId = kFirstVehicleModel + kVehicleModelCount - 1;
inline constexpr int kComponentSlots = 14;
inline constexpr int kFirstComponent = 1000;
inline constexpr int kLastComponent = 1193;
inline constexpr size_t kMaxNumberPlateLength = 32;
inline constexpr float kFullVehicleHealth = 1000.0f;

// A vehicle's modifications, sent byte for byte when it streams in.
#pragma pack(push, 1)
struct VehicleModBlock {
  // Per slot the component id - 999; 0 for an empty slot.
  uint8_t component[kComponentSlots] = {};
  // The paint job + 1; 0 for none.
  uint8_t paintjob = 0;
  // As a respray left them; -1 while the spawn colour holds.
  int32_t colour1 = -1;
  int32_t colour2 = -1;
};

// The head of `StreamInVehicleRpc`, before the vehicle's `VehicleModBlock`.
struct VehicleStreamInRecord {
  uint16_t vehicleId;
  int32_t model;
  // The position as three floats: a `Vector3` here would lie unaligned.
  float x;
  float y;
  float z;
  float angle;
  uint8_t colour1;
  uint8_t colour2;
  float health;
  uint8_t interior;
  // Word B before word A, the reverse of the damage message: clients read them so.
  uint32_t damageB;
  uint32_t damageA;
  uint8_t damageC;
  uint8_t damageD;
  uint8_t sirenAllowed;
};
#pragma pack(pop)
static_assert(sizeof(VehicleModBlock) == 23);
static_assert(sizeof(VehicleStreamInRecord) == 40);

// The sixteen parameter bytes of the script natives, sent whole. 255 leaves a byte unset.
inline constexpr int kVehicleParamCount = 16;
using VehicleParamsBlock = std::array<uint8_t, kVehicleParamCount>;
inline constexpr uint8_t kUnsetParam = 255;
inline constexpr int kSirenParam = 7;
inline constexpr int kFirstDoorParam = 8;
inline constexpr int kDoorParamCount = 4;

// The component slot table: the slot 0..13 that a component 1000..1193 goes into; -1 for any
// other id.
int ComponentSlotTable(int component);
// False for a component that is made for one model only and `model` is another.
bool ComponentFitsModel(int component, int model);

// Owned through `std::shared_ptr` by the pool: an operation that raises an event keeps its own
// vehicle alive across the call, whatever the scripts destroy.
class Vehicle : public std::enable_shared_from_this<Vehicle> {
 public:
  // What the draw of a respawn test gives; `std::rand` outside tests.
  using RandomSource = int (*)();

  // Standing at its spawn point with full health, nothing fitted, every parameter unset.
  Vehicle(WorldHost& game, VehicleIndex vehicleId, int32_t vehicleModel, Vector3 spawnAt,
          float angle, int32_t colour1, int32_t colour2, int32_t respawnDelay);

  Vehicle(const Vehicle&) = delete;
  Vehicle& operator=(const Vehicle&) = delete;

  // A report that moves the vehicle: from its driver, from the towing driver for a trailer, from a
  // player near an unoccupied vehicle, or from nobody (0xFFFF) for a carriage that follows its
  // engine. `fromOccupant` marks a report by somebody in it, which counts as use and carries its
  // health. False, with nothing changed, when the named player does not have it streamed in.
  bool ApplyReport(PlayerIndex player, const GameMatrix& matrix, float reportedHealth,
                   uint16_t trailerId, bool fromOccupant);
  // Once per server tick: the death event, and the respawns after a death or an idle spell.
  void Tick(RandomSource random);
  // True when it was respawned.
  bool CheckIdleRespawn();
  // Back to its spawn point and state; driver, trailer, plate, siren and interior stay.
  void Respawn();

  // A connected player sits in it, as driver (state 2) or passenger (state 3).
  bool IsOccupied() const;
  bool HasDriver() const;
  bool IsRailVehicle() const;
  bool IsTrainEngine() const;

  void SetHealth(float newHealth);
  // An empty text clears the plate; one of more than 32 characters is ignored (false).
  bool SetNumberPlate(std::string_view plate);
  float DistanceToPoint(Vector3 point) const;
  float SquaredDistanceToPoint(Vector3 point) const;
  float SquaredDistance2D(float x, float y) const;
  void SendPositionToPlayer(PlayerIndex player, Vector3 point) const;
  void MoveTo(Vector3 place);
  // Its tick raises the death event once.
  void Die(PlayerIndex by);
  // Whether its tick may do anything: a vehicle alive and unused since its spawn has nothing that
  // a respawn test could find.
  bool MayTick() const { return dead || usedSinceSpawn; }
  // The heading in degrees: the spawn angle until a report has turned it.
  float GetZAngle() const;
  // The spawn angle's rotation until a report has given it rows.
  Quaternion GetRotationQuat() const;

  // From a player (who is not told) or from a script (0xFFFF).
  void SetDamageStatus(PlayerIndex player, uint32_t damageA, uint32_t damageB, uint8_t damageC,
                       uint8_t damageD);
  void ClearDoorParams();
  void Repair();

  // From a player, the scripts may refuse it, and he is told to take it off again. True when the
  // component was stored and announced.
  bool AddComponent(PlayerIndex player, int component);
  // Only when exactly this component is fitted; every streamer but `player` is told.
  bool RemoveComponent(PlayerIndex player, int component);
  // From a player, the scripts may refuse; a refusal sends nothing. True when stored.
  bool SetPaintjob(PlayerIndex player, uint8_t paintjob);
  bool SetColor(PlayerIndex player, int32_t colour1, int32_t colour2);
  bool HasModifications() const;

  // Stores the block and sends it to every streamer.
  void SetParams(const VehicleParamsBlock& block);
  const VehicleParamsBlock& GetParams() const { return params; }
  bool HasParams() const;

  void EnableSiren() { sirenAllowed = true; }
  void SetSirenState(PlayerIndex player, uint8_t state);
  uint8_t GetSirenState() const { return sirenState; }

  // The connected players who have it streamed in, ids ascending, in `out`. It costs time for
  // them, not for every slot: each stream-in and stream-out is noted here, and each
  // player's own flag has the last word.
  std::span<const PlayerIndex> Streamers(std::span<PlayerIndex, kPlayerCapacity> out) const;
  void NoteStreamedIn(PlayerIndex player);
  void NoteStreamedOut(PlayerIndex player);

  WorldHost& Game() const { return game_; }

  // Every move goes through `MoveTo`, which keeps the pool's grid of places in step: a scan trusts
  // the grid to yield every vehicle near a player.
  Vector3 position;
  // Its rows stay zero until the first report.
  GameMatrix placement{};
  Vector3 velocity;
  VehicleIndex id;
  // 0 for none.
  VehicleIndex trailer = 0;
  // The last player to report it, not necessarily the one in it.
  PlayerIndex driver = kNoPlayer;
  int32_t model;
  Vector3 spawnPosition;
  float spawnAngle;
  int32_t spawnColour1;
  int32_t spawnColour2;
  // 0 or less: never respawned for standing idle.
  int32_t respawnDelayMs;
  int32_t interior = 0;
  float health = kFullVehicleHealth;
  uint32_t damageA = 0;
  uint32_t damageB = 0;
  uint8_t damageC = 0;
  uint8_t damageD = 0;
  // Set through `Die` or a report, which also wake the vehicle's tick in the pool.
  bool dead = false;
  PlayerIndex killer = kNoPlayer;
  VehicleModBlock mods;
  std::string numberPlate;
  VehicleParamsBlock params;
  bool deathHandled = false;
  // A report from somebody in it has moved it since its spawn.
  bool usedSinceSpawn = false;
  // The last report from somebody in it; once its death is handled, the time of that.
  NetTime lastUsedMs = 0;
  NetTime spawnMs;
  bool sirenAllowed = false;
  uint8_t sirenState = 0;

 private:
  // Tells the pool that its tick may act again.
  void NoteMayTick();
  // Whether the pool still holds this very vehicle, after a script may have destroyed it.
  bool StillExists() const;
  // A connected player who has it as his vehicle, in a state that `inState` takes.
  template <typename InState>
  bool HasOccupant(InState inState) const;
  // Keeps the vehicle alive while scripts run; empty for one that no pool holds.
  std::shared_ptr<const Vehicle> KeepAlive() const { return weak_from_this().lock(); }
  void SendToStreamers(RpcId rpc, const net::BitStream& payload, PlayerIndex except) const;

  WorldHost& game_;
  // A superset of the streamers, one bit per player id: a leaver's bit stays until it is read.
  mutable std::array<uint64_t, (kPlayerCapacity + 63) / 64> streamerBits_{};
};
