// The server's record of one connected player: the last report of each kind that his client sent
// and the state taken from them, what he has streamed in, his checkpoints, attachments, spawn data,
// clock and recording, and the per-player text draws, labels and variables that he owns. The
// player pool makes one per connected slot. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/containers/id_bits.h"
#include "base/file.h"
#include "protocol/attached_object.h"
#include "protocol/geometry_types.h"
#include "protocol/limits.h"
#include "protocol/spawn_info.h"
#include "protocol/sync_reports.h"
#include "server/world/variable_store.h"

class WorldHost;
class PlayerTextDrawPool;
class PlayerLabelPool;

inline constexpr int kWeaponSlots = 13;
inline constexpr int kSkillCount = 11;
// How many of each kind a player may have streamed in: one more than a round number, since a
// stream-in is refused only while more than the round number are in.
inline constexpr int kMaxStreamedPlayers = 200;
inline constexpr int kMaxStreamedVehicles = 700;
inline constexpr int kMaxStreamedActors = 50;

enum class PlayerState : uint8_t {
  None = 0,
  OnFoot = 1,
  Driver = 2,
  Passenger = 3,
  Wasted = 7,
  Spawned = 8,
  Spectating = 9,
};

// Which primary report waits to be relayed in the player's next tick.
enum class PendingReport : int32_t { None = 0, OnFoot = 1, Driver = 2, Passenger = 3 };

enum class SpectateKind : uint8_t { None = 0, Player = 1, Vehicle = 2 };

// The weapon slot 0..12 of a weapon id, or -1 for one that has none.
int GetWeaponSlot(int weaponId);

// The stream-in set of one kind of entity: a flag per id and their count.
template <int Capacity>
struct StreamedSet {
  IdBits<Capacity> in;
  int count = 0;

  bool Has(int id) const { return in.Test(id); }
  void Add(int id) {
    in.Set(id);
    ++count;
  }
  void Remove(int id) {
    in.Reset(id);
    --count;
  }
  void Clear() {
    in.Clear();
    count = 0;
  }
};

class Player;

// The players that one player has streamed in. Every change is told to the pool, which keeps the
// same flags by watched player so that a relay finds its recipients without visiting each of them.
class StreamedPlayerSet : private StreamedSet<kPlayerCapacity> {
 public:
  explicit StreamedPlayerSet(const Player& owner) : owner_(owner) {}
  StreamedPlayerSet(const StreamedPlayerSet&) = delete;
  StreamedPlayerSet& operator=(const StreamedPlayerSet&) = delete;

  using StreamedSet::count;
  using StreamedSet::Has;
  void Add(int id);
  void Remove(int id);
  void Clear();

 private:
  const Player& owner_;
};

struct Checkpoint {
  Vector3 position;
  float size = 0;
  bool inside = false;
  bool on = false;
};

struct RaceCheckpoint {
  Vector3 position;
  Vector3 next;
  uint8_t type = 0;
  float size = 0;
  bool inside = false;
  bool on = false;
};

struct TeleportHold {
  bool on = false;
  uint32_t startMs = 0;
  Vector3 target;
};

enum class RecordingType : int32_t { None = 0, Driver = 1, OnFoot = 2 };

class Player {
 public:
  // What the tick reads of every player every tick comes first, in 14 bytes, so that a player with
  // nothing to relay costs it one cache line of his record (which starts on a 16-byte boundary).
  PendingReport pendingReport = PendingReport::None;
  float clock = 720;
  float clockSent = 0;
  uint8_t clockOn = 0;

 private:
  // Set only through `SetState`, which keeps the pool's copy in step.
  PlayerState state_ = PlayerState::None;

 public:
  // Every report zeroed, then `Clear`.
  explicit Player(WorldHost& game);
  // Stops a recording in progress.
  ~Player();

  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Every field back to its initial value, the owned pools and variables made anew. The stored
  // reports, the id and the spawn-allowed flag stay.
  void Clear();
  // The slot that the pool gives him, which his text draws and labels are owned by too.
  void SetId(PlayerIndex playerId);

  // Synchronisation, after the dispatcher has read the report and tested its bounds.
  void ApplyOnFootReport(const OnFootReport& report);
  void ApplyDriverReport(const DriverReport& report);
  void ApplyPassengerReport(const PassengerReport& report);
  void ApplySpectatorReport(const SpectatorReport& report);
  void StoreAimReport(const AimReport& report);
  // False when its vehicle does not exist or the report is not sound.
  bool StoreUnoccupiedReport(const UnoccupiedReport& report);
  // No NaN or infinity in its rows, position or velocity, and no NaN as health: the dispatcher
  // drops one that is not before it moves the vehicle.
  static bool IsSoundReport(const UnoccupiedReport& report);
  void ApplyTrailerReport(const TrailerReport& report);
  bool IsValidShotReport(const ShotReport& report) const;
  void RelayShotReport(const ShotReport& report);
  void RelaySync();
  void Tick(float seconds);
  // The two raise events; each tells whether the player is still in the game afterwards.
  bool ChangeState(PlayerState state);
  PlayerState State() const { return state_; }
  // Without an event, and keeping the pool's copy in step, as `SetPosition` does.
  void SetState(PlayerState newState);
  bool CheckKeyChange();
  void SetCurrentWeapon(uint8_t weaponId);
  void StoreCameraTarget(uint16_t object, uint16_t vehicle, uint16_t player, uint16_t actor);
  void EnableCameraTarget(bool on);
  void BroadcastChat(std::string_view text);
  void SendServerTick();
  int GetPing() const;
  // Where he stands. Set only through `SetPosition`, which keeps the pool's copy in step.
  const Vector3& Position() const { return position_; }
  void SetPosition(Vector3 place);
  float DistanceToPoint(Vector3 point) const;
  float SquaredDistanceToPoint(Vector3 point) const;
  // Inline, since a scan asks it of every other player.
  float SquaredDistance2D(float x, float y) const {
    const float dx = position_.x - x;
    const float dy = position_.y - y;
    return dx * dx + dy * dy;
  }

  // Streaming, markers and checkpoints.
  void ApplyNewPosition(Vector3 position, bool force);
  void SetTeleportTarget(Vector3 target);
  void RefreshStreaming();
  void SendMarkers();
  void StreamInPlayer(PlayerIndex other);
  // Sets the flag of another player, and tells the pool who watches him.
  void AddStreamedPlayer(PlayerIndex other);
  void StreamOutPlayer(PlayerIndex other);
  void StreamInVehicle(VehicleIndex vehicle, bool distanceTest);
  void StreamOutVehicle(VehicleIndex vehicle);
  // Sets the flag of a vehicle, and tells the vehicle who watches it.
  void AddStreamedVehicle(VehicleIndex vehicle);
  void StreamInTextLabel(TextLabelIndex label);
  void StreamOutTextLabel(TextLabelIndex label);
  void StreamInPickup(PickupIndex pickup);
  void StreamOutPickup(PickupIndex pickup);
  void StreamOutAllPickups();
  void StreamInActor(ActorIndex actor);
  void StreamOutActor(ActorIndex actor);
  // Tells the receiver about this player, then about his attachments.
  void StreamInForPlayer(PlayerIndex receiver);
  void SetCheckpoint(Vector3 position, float size);
  void ToggleCheckpoint(bool on);
  void SetRaceCheckpoint(uint8_t type, Vector3 position, Vector3 next, float size);
  void ToggleRaceCheckpoint(bool on);

  // State, spawn, recording and attachments.
  void StoreSpawnInfo(const SpawnInfo& info);
  void DoSpawn();
  void Die(uint8_t reason, PlayerIndex killer);
  void EnterVehicle(VehicleIndex vehicle, bool passenger);
  void ExitVehicle(VehicleIndex vehicle);
  void SetColor(uint32_t colour);
  void SetTime(uint8_t hour, uint8_t minute);
  void ToggleClock(uint8_t on);
  void SetSkillLevel(int skill, uint16_t level);
  void SetWeaponSlotData(int slot, uint8_t weapon, int32_t ammo);
  void SetAttachedObject(int slot, const AttachedObjectSlot& record);
  void RemoveAttachedObject(int slot);
  bool IsAttachedObjectSlotUsed(int slot) const;
  void SendAttachedObject(PlayerIndex receiver, int slot);
  void SetModShopState(VehicleIndex vehicle, int32_t value1, int32_t value2);
  void SendClientCheckRequest(uint8_t type, uint32_t address, uint16_t offset, uint16_t count);
  // False for an empty name or a file that could not be made; a recording in progress stops first.
  bool StartRecording(RecordingType type, std::string_view name);
  void StopRecording();
  // Appends an accepted report of the kind being recorded; a failed write stops the recording.
  void RecordReport(const OnFootReport& report);
  void RecordReport(const DriverReport& report);
  // Keeps this record alive across a script call; `IsStillInGame` then tells whether the pool
  // still has this very record under the id.
  std::shared_ptr<Player> HoldSelf() const;
  bool IsStillInGame() const;

  WorldHost& Game() const { return game_; }
  PlayerTextDrawPool& TextDraws() { return *textDraws_; }
  PlayerLabelPool& Labels() { return *labels_; }
  PlayerVarStore& Variables() { return *variables_; }

  // The last accepted report of each kind, as the client sent it. The records are packed; the
  // first starts on the record's own alignment, as it would at its front, so that their fields
  // keep the alignment that code binding a reference to one relies on.
  alignas(Player*) AimReport aimReport{};
  DriverReport driverReport{};
  PassengerReport passengerReport{};
  OnFootReport onFootReport{};
  UnoccupiedReport unoccupiedReport{};
  SpectatorReport spectatorReport{};
  TrailerReport trailerReport{};
  ShotReport lastShot{};

  uint16_t cameraTargetObject = kNoObject;
  uint16_t cameraTargetVehicle = kNoVehicle;
  uint16_t cameraTargetPlayer = kNoPlayer;
  uint16_t cameraTargetActor = kNoActor;
  bool cameraTargetingOn = false;

  StreamedPlayerSet streamedPlayers{*this};
  StreamedSet<kVehicleCapacity> streamedVehicles;
  StreamedSet<kTextLabelCapacity> streamedLabels;
  StreamedSet<kPickupCapacity> streamedPickups;
  StreamedSet<kActorCapacity> streamedActors;
  TeleportHold teleportHold;

  bool spawnAllowed = false;
  bool controllable = true;

  float health = 0;
  float armour = 0;
  Quaternion rotation;
  float facingAngle = 0;
  Vector3 velocity;
  uint16_t leftRightKeys = 0;
  uint16_t upDownKeys = 0;
  uint32_t keys = 0;
  uint32_t previousKeys = 0;
  int32_t editingObject = 0;
  int32_t editingAttachment = 0;
  // No dialog shown matches no dialog id; only showing one ends that state.
  static constexpr int32_t kNoDialog = -1;
  int32_t dialogId = kNoDialog;

  PlayerIndex id = kNoPlayer;
  // Packed, like the reports, and aligned for the same reason.
  alignas(uint32_t) std::array<AttachedObjectSlot, kAttachedObjectSlots> attachments{};
  std::array<bool, kAttachedObjectSlots> attachmentUsed{};
  bool aimPending = false;
  bool trailerPending = false;
  bool unoccupiedPending = false;
  Checkpoint checkpoint;
  RaceCheckpoint raceCheckpoint;
  std::array<uint16_t, kSkillCount> skillLevels{};
  uint32_t lastMarkersMs = 0;
  SpawnInfo spawnInfo{};
  bool spawnInfoSet = false;
  uint8_t wantedLevel = 0;
  uint8_t fightingStyle = 4;
  uint8_t seat = 0;
  VehicleIndex vehicle = 0;
  uint32_t colour = 0;
  int32_t interior = 0;
  std::array<int32_t, kWeaponSlots> ammo{};
  std::array<uint8_t, kWeaponSlots> weapons{};
  uint8_t currentWeapon = 0;
  PlayerIndex targetPlayer = kNoPlayer;
  ActorIndex targetActor = kNoActor;
  uint32_t lastStreamingMs = 0;
  RecordingType recordingType = RecordingType::None;
  uint32_t recordingStartMs = 0;
  SpectateKind spectateKind = SpectateKind::None;
  int32_t spectateTarget = -1;

 private:
  WorldHost& game_;
  Vector3 position_;
  File recordingFile_;
  std::unique_ptr<PlayerTextDrawPool> textDraws_;
  std::unique_ptr<PlayerLabelPool> labels_;
  std::unique_ptr<PlayerVarStore> variables_;
};
