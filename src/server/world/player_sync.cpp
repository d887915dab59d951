// What a player's synchronisation reports do once the dispatcher has read them: each is stored as
// its bytes, moves the player and what he drives, and waits for his next tick, which relays the
// latest report of each kind once to the players who see him.
//
// A report that carries a NaN or an infinity where the server reads a float is dropped whole, so
// that no position, rotation or matrix of the world is ever anything but a number.
//
// The reports are packed, so their vector fields are copied out by construction: an assignment
// would bind a reference to a misaligned field.
#include <algorithm>
#include <cmath>

#include "net/wire/bit_stream.h"
#include "protocol/message_ids.h"
#include "server/log.h"
#include "server/world/geometry.h"
#include "server/world/object_pool.h"
#include "server/world/player.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"
#include "server/world/world_events.h"

namespace {

// Surfing ids from here through 2999 name objects: 2005 means slot 5 of the object pool.
constexpr int kFirstSurfedObjectId = 2000;
constexpr int kLastSurfedObjectId = 2999;
constexpr uint16_t kNoSurfing = 0xFFFF;
// Compared with a squared length, so the limit on the length itself is about 1.22. This leaves a
// unit vector some room for rounding.
constexpr float kMaxAimFrontLengthSquared = 1.5f;
constexpr float kMaxShotWorldCoordinate = 20000.0f;
constexpr float kMaxShotOffset = 1000.0f;
constexpr int kTrainCarriages = 3;
constexpr int kPassengerHiddenKeyWeapon = 43;
constexpr uint16_t kPassengerHiddenKey = 4;

bool IsFinite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsFinite(Quaternion q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Bounds included; NaN lies outside every range.
bool IsWithin(Vector3 v, float bound) {
  const auto within = [bound](float value) { return value >= -bound && value <= bound; };
  return within(v.x) && within(v.y) && within(v.z);
}

// One nibble of the health byte: 0 stays 0, 1..99 count in sevens and 100 or more is full.
uint8_t HealthNibble(uint8_t value) { return value >= 100 ? 15 : value / 7; }

// Health goes in the high nibble and armour in the low one: 100 and 50 give 15 and 7, hence 0xF7.
uint8_t HealthByte(uint8_t health, uint8_t armour) {
  return static_cast<uint8_t>(HealthNibble(health) << 4 | HealthNibble(armour));
}

// Toward zero, then into what the wire's 16 bits hold: a wrecked vehicle must not read as sound.
uint16_t NarrowVehicleHealth(float health) {
  // The clamp must come before the cast, because converting a float outside the range of uint16_t
  // is undefined: -5 becomes 0 and 999.9 becomes 999. A NaN would pass through the clamp, so
  // ApplyDriverReport refuses one before it is stored.
  return static_cast<uint16_t>(std::clamp(std::trunc(health), 0.0f, 65535.0f));
}

// A zero axis costs just the flag; the 16 bits follow when the flag is set.
void WriteKeyAxis(net::BitStream& packet, uint16_t axis) {
  packet.Write(axis != 0);
  if (axis != 0) packet.Write<uint16_t>(axis);
}

// The rewind lets RelaySync build up to four packets in one stream, each starting from the front
// instead of being appended to the last.
void StartPacket(net::BitStream& packet, GameMessageId message, PlayerIndex player) {
  packet.RewindWrite();
  packet.Write<uint8_t>(message);
  packet.Write<uint16_t>(player);
}

// A frozen player's keys reach nobody; the stored report keeps the zeros.
template <typename Report>
void ZeroKeys(Report& report) {
  report.leftRightKeys = 0;
  report.upDownKeys = 0;
  report.keys = 0;
}

// The struct's memory is the message body, so changing a field's order, size or packing in a
// report sent this way changes what clients receive.
template <typename Report>
void WriteReportBytes(net::BitStream& packet, const Report& report) {
  packet.WriteBytes(&report, sizeof report);
}

}  // namespace

// Stores the report, moves the player, then updates his fields before the key and state checks
// run. Steps that may end his stay in the game are each followed by a check, and the work stops
// there.
void Player::ApplyOnFootReport(const OnFootReport& report) {
  if (!IsFinite(report.rotation)) return;
  vehicle = 0;
  onFootReport = report;
  // Holds a reference to this player for the rest of the call, so that members can still be read
  // after ApplyNewPosition even if he has left the game.
  const std::shared_ptr<Player> self = HoldSelf();
  ApplyNewPosition(report.position, false);
  if (!IsStillInGame()) return;
  // Set once the move has gone through. It replaces a waiting report of another kind, and
  // RelaySync sends it if state_ matches this kind by then.
  pendingReport = PendingReport::OnFoot;

  rotation = Quaternion(report.rotation);
  // The matrix serves just to derive the facing angle; the player himself keeps the quaternion.
  GameMatrix matrix{};
  MatrixFromQuaternion(rotation, matrix);
  facingAngle = FacingAngleFromUpRow(matrix.up);
  health = report.health;
  armour = report.armour;
  SetCurrentWeapon(WeaponOf(report.weaponAndKeys));
  velocity = Vector3(report.velocity);
  leftRightKeys = report.leftRightKeys;
  upDownKeys = report.upDownKeys;
  // The weapon and some further keys share one field: WeaponOf takes the weapon from it, and
  // ExtendedKeys joins its key part with the ordinary keys.
  keys = ExtendedKeys(report.keys, report.weaponAndKeys);

  // Both run after health, weapon and keys are stored, so whatever they set off sees the new
  // values. A false from the first skips the state change as well.
  if (!CheckKeyChange() || !ChangeState(PlayerState::OnFoot)) return;

  // From here on the stored copy is read and corrected, not the parameter, because RelaySync and
  // the recording both use that copy.
  const uint16_t surfing = onFootReport.surfingId;
  if (surfing >= kFirstSurfedObjectId && surfing <= kLastSurfedObjectId) {
    const ObjectPool* objects = game_.objectPool.get();
    // The pool is indexed from 0, so id 2000 is looked up as slot 0. Without an object pool the id
    // stays as it was reported.
    if (objects && !objects->Get(surfing - kFirstSurfedObjectId)) {
      // Clients would place him on an object that they do not have.
      onFootReport.surfingId = kNoSurfing;
      onFootReport.surfingOffset = {};
    }
  }
  if (recordingType == RecordingType::OnFoot) RecordReport(onFootReport);
}

// Works like the on-foot path, but also moves the vehicle and any carriages behind it. The vehicle
// must be streamed to the player, which keeps him from driving one that his client does not have.
void Player::ApplyDriverReport(const DriverReport& report) {
  VehiclePool* vehicles = game_.vehiclePool.get();
  if (!vehicles) return;
  if (!IsFinite(report.rotation) || std::isnan(report.vehicleHealth)) return;
  // The capacity test comes first so that Has is asked about valid ids alone. A refusal also
  // cancels a report still waiting, while the player's position and vehicle stay unchanged.
  if (report.vehicleId >= kVehicleCapacity || !streamedVehicles.Has(report.vehicleId)) {
    pendingReport = PendingReport::None;
    return;
  }
  vehicle = report.vehicleId;
  seat = 0;
  driverReport = report;
  const std::shared_ptr<Player> self = HoldSelf();
  ApplyNewPosition(report.position, false);
  if (!IsStillInGame()) return;
  health = report.playerHealth;
  armour = report.playerArmour;
  SetCurrentWeapon(WeaponOf(report.weaponAndKeys));
  pendingReport = PendingReport::Driver;

  // Hold shares ownership, so the pointer stays valid even if a script destroys the vehicle during
  // the calls below.
  if (const std::shared_ptr<Vehicle> driven = vehicles->Hold(report.vehicleId)) {
    GameMatrix matrix{};
    MatrixFromQuaternion(report.rotation, matrix);
    matrix.position = Vector3(report.position);
    // The vehicle takes its new place before the siren call, so the siren's event finds it where
    // the driver reported it.
    driven->ApplyReport(id, matrix, report.vehicleHealth, report.trailerId, true);
    driven->velocity = Vector3(report.velocity);
    driven->SetSirenState(id, report.sirenState);
    if (!IsStillInGame()) return;
    // The siren's event may have destroyed the vehicle.
    if (vehicles->Holds(report.vehicleId, driven.get())) driven->ClearDoorParams();
    // Asked again by id and pointer: the id may be free by now, or belong to a new vehicle. For an
    // engine with id 100 the loop visits 101 to 103, and near the end of the pool it stops at the
    // last valid id.
    if (vehicles->Holds(report.vehicleId, driven.get()) && driven->IsTrainEngine()) {
      // The carriages follow the engine.
      for (int carriage = report.vehicleId + 1;
           carriage <= std::min(report.vehicleId + kTrainCarriages, kVehicleCapacity - 1);
           ++carriage) {
        // A free id or a vehicle that is not on rails is skipped without ending the loop, so a gap
        // does not cut off later carriages.
        Vehicle* follower = vehicles->Get(carriage);
        if (follower && follower->IsRailVehicle()) {
          follower->ApplyReport(kNoPlayer, matrix, report.vehicleHealth, report.trailerId, true);
        }
      }
    }
  }

  leftRightKeys = report.leftRightKeys;
  upDownKeys = report.upDownKeys;
  keys = ExtendedKeys(report.keys, report.weaponAndKeys);
  if (!CheckKeyChange() || !ChangeState(PlayerState::Driver)) return;
  if (recordingType == RecordingType::Driver) RecordReport(driverReport);
}

// The reported position does not move the player, yet it must be finite because RelaySync sends
// this report's bytes to other clients unchanged apart from the keys.
void Player::ApplyPassengerReport(const PassengerReport& report) {
  VehiclePool* vehicles = game_.vehiclePool.get();
  if (!vehicles || !IsFinite(report.position)) return;
  const Vehicle* ridden = vehicles->Get(report.vehicleId);
  if (!ridden) return;
  vehicle = report.vehicleId;
  passengerReport = report;
  // Passengers go where the vehicle is, whatever their clients say.
  const std::shared_ptr<Player> self = HoldSelf();
  ApplyNewPosition(ridden->position, false);
  if (!IsStillInGame()) return;
  // Looked up anew, because ridden is a plain pointer and the move above may have led to the
  // vehicle's removal.
  if (Vehicle* still = vehicles->Get(report.vehicleId)) still->ClearDoorParams();

  health = report.health;
  armour = report.armour;
  SetCurrentWeapon(WeaponOf(report.weaponAndKeys));
  pendingReport = PendingReport::Passenger;
  // The low six bits are the seat: 0x42 gives seat 2. The upper two bits are dropped here but
  // remain in the stored report.
  seat = report.seatByte & 0x3F;
  leftRightKeys = report.leftRightKeys;
  upDownKeys = report.upDownKeys;
  keys = ExtendedKeys(report.keys, report.weaponAndKeys);
  if (!CheckKeyChange()) return;
  ChangeState(PlayerState::Passenger);
}

// Sets no pending report, since RelaySync has no branch for spectators: the position and keys
// serve the server alone. The keys are taken as they are, with no weapon field to extend them.
void Player::ApplySpectatorReport(const SpectatorReport& report) {
  if (!IsFinite(report.position)) return;
  vehicle = 0;
  spectatorReport = report;
  const std::shared_ptr<Player> self = HoldSelf();
  ApplyNewPosition(report.position, false);
  if (!IsStillInGame()) return;
  leftRightKeys = report.leftRightKeys;
  upDownKeys = report.upDownKeys;
  keys = report.keys;
  if (!CheckKeyChange()) return;
  ChangeState(PlayerState::Spectating);
}

// The flag is cleared first, so an implausible report also cancels a good one that was still
// waiting.
void Player::StoreAimReport(const AimReport& report) {
  aimPending = false;
  aimReport = report;
  const float frontLengthSquared = VectorLengthSquared(report.cameraFront);
  // A front of (0, 0, 1) has squared length 1 and passes, while a zero vector and (1, 1, 0), with
  // 2, are refused. A NaN fails both comparisons.
  aimPending = frontLengthSquared > 0 && frontLengthSquared < kMaxAimFrontLengthSquared &&
               IsPlausiblePosition(report.cameraPosition);
}

// There is one slot for the player, so a newer report replaces a waiting one even when it concerns
// another vehicle. The result tells the caller whether the report was accepted.
bool Player::StoreUnoccupiedReport(const UnoccupiedReport& report) {
  if (!IsSoundReport(report)) return false;
  const VehiclePool* vehicles = game_.vehiclePool.get();
  if (!vehicles || !vehicles->Get(report.vehicleId)) return false;
  unoccupiedReport = report;
  unoccupiedPending = true;
  return true;
}

bool Player::IsSoundReport(const UnoccupiedReport& report) {
  return IsFinite(report.right) && IsFinite(report.up) && IsFinite(report.position) &&
         IsFinite(report.velocity) && !std::isnan(report.vehicleHealth);
}

void Player::ApplyTrailerReport(const TrailerReport& report) {
  VehiclePool* vehicles = game_.vehiclePool.get();
  if (!vehicles || state_ != PlayerState::Driver) return;
  // The trailer must be the one named in the driver's latest stored report, so a driver cannot
  // move some other vehicle by sending its id here.
  if (report.trailerId != driverReport.trailerId || !streamedVehicles.Has(report.trailerId)) {
    return;
  }
  const std::shared_ptr<Vehicle> trailer = vehicles->Hold(report.trailerId);
  if (!trailer) return;

  // A trailer turns with the vehicle that tows it.
  GameMatrix matrix{};
  // ApplyDriverReport stored this rotation after finding it finite, so it needs no second check.
  MatrixFromQuaternion(driverReport.rotation, matrix);
  matrix.position = Vector3(report.position);
  trailer->ApplyReport(id, matrix, kFullVehicleHealth, kNoVehicle, true);
  trailer->velocity = Vector3(report.velocity);

  EventReceiver* filterScripts = FilterScriptsOf(game_);
  EventReceiver* gameMode = GameModeOf(game_);
  if (!filterScripts || !gameMode) return;
  const std::shared_ptr<Player> self = HoldSelf();
  // Filter scripts are asked before the game mode, and a refusal there means the game mode is not
  // asked. A refusal stops the relay alone: the trailer has already moved on the server.
  if (!filterScripts->Raise(events::OnTrailerUpdate, id, report.trailerId)) return;
  if (!gameMode->Raise(events::OnTrailerUpdate, id, report.trailerId)) return;
  if (!IsStillInGame()) return;
  // Stored only when it is relayed, so that a refused report never replaces an accepted one.
  trailerReport = report;
  trailerPending = true;
}

bool Player::IsValidShotReport(const ShotReport& report) const {
  const uint8_t weapon = report.weaponId;
  // Weapons 22 to 34 and 38 count as firing shots; 35, for example, is refused.
  if (!((weapon >= 22 && weapon <= 34) || weapon == 38)) return false;
  switch (report.hitType) {
    case ShotHit::Player:
      if (report.hitId == id) {
        ServerLog("[warning] Invalid shot data for player(%u). Player shoots self.",
                  static_cast<unsigned>(report.hitId));
        return false;
      }
      if (const PlayerPool* players = game_.playerPool.get()) {
        // The target must be connected and streamed to the shooter. This refusal writes no log
        // line, unlike a shot at oneself.
        if (!players->IsConnected(report.hitId) || !streamedPlayers.Has(report.hitId)) {
          return false;
        }
      }
      break;
    case ShotHit::Vehicle:
      if (const VehiclePool* vehicles = game_.vehiclePool.get()) {
        if (!vehicles->IsUsed(report.hitId) || !streamedVehicles.Has(report.hitId)) return false;
      }
      break;
    case ShotHit::Nothing:
      // With nothing hit, the offset is a point in the world and gets the wide limit, hence the
      // early return. Elsewhere it is measured from the target: an x of 1500 passes here but fails
      // the check after the switch.
      if (!IsWithin(report.hitOffset, kMaxShotWorldCoordinate)) {
        ServerLog("[warning] Invalid shot data for player(%u). Shot out of bounds.",
                  static_cast<unsigned>(id));
        return false;
      }
      return true;
    default:
      break;
  }
  if (!IsWithin(report.hitOffset, kMaxShotOffset)) {
    ServerLog("[warning] Invalid shot data for player(%u). Offset out of bounds.",
              static_cast<unsigned>(id));
    return false;
  }
  return true;
}

// Sent at once and not on the next tick, so several shots within one tick each reach the other
// players instead of the last replacing the rest.
void Player::RelayShotReport(const ShotReport& report) {
  if (!IsValidShotReport(report)) return;
  net::BitStream packet;
  StartPacket(packet, ID_WEAPON_SHOT_SYNC, id);
  WriteReportBytes(packet, report);
  game_.SendSyncToPlayerStreamers(packet, id, false);
}

void Player::RelaySync() {
  // Returning before anything is touched keeps the waiting aim, trailer and unoccupied reports for
  // a tick after the hold ends.
  if (teleportHold.on) return;
  net::BitStream packet;
  // State and report kind must agree. A driver report left over from before the player got out
  // therefore matches no branch and is not sent.
  if (state_ == PlayerState::OnFoot && pendingReport == PendingReport::OnFoot) {
    OnFootReport& report = onFootReport;
    if (!controllable) ZeroKeys(report);
    StartPacket(packet, ID_PLAYER_SYNC, id);
    WriteKeyAxis(packet, report.leftRightKeys);
    WriteKeyAxis(packet, report.upDownKeys);
    packet.Write<uint16_t>(report.keys);
    packet.WriteBytes(&report.position, sizeof report.position);
    packet.WritePackedQuaternion(report.rotation.w, report.rotation.x, report.rotation.y,
                                 report.rotation.z);
    packet.Write<uint8_t>(HealthByte(report.health, report.armour));
    packet.Write<uint8_t>(WeaponOf(report.weaponAndKeys));
    packet.Write<uint8_t>(report.specialAction);
    packet.WritePackedVector(report.velocity.x, report.velocity.y, report.velocity.z);
    // Tests for 0, not for kNoSurfing, so a player taken off a missing object is sent with id
    // 0xFFFF and a zero offset.
    packet.Write(report.surfingId != 0);
    if (report.surfingId != 0) {
      packet.Write<uint16_t>(report.surfingId);
      packet.WriteBytes(&report.surfingOffset, sizeof report.surfingOffset);
    }
    packet.Write(report.animation != 0);
    if (report.animation != 0) packet.Write<uint32_t>(report.animation);
    game_.SendSyncToPlayerStreamers(packet, id, true);
  } else if (state_ == PlayerState::Driver && pendingReport == PendingReport::Driver) {
    DriverReport& report = driverReport;
    if (!controllable) ZeroKeys(report);
    StartPacket(packet, ID_VEHICLE_SYNC, id);
    packet.Write<uint16_t>(report.vehicleId);
    packet.Write<uint16_t>(report.leftRightKeys);
    packet.Write<uint16_t>(report.upDownKeys);
    packet.Write<uint16_t>(report.keys);
    packet.WritePackedQuaternion(report.rotation.w, report.rotation.x, report.rotation.y,
                                 report.rotation.z);
    packet.WriteBytes(&report.position, sizeof report.position);
    packet.WritePackedVector(report.velocity.x, report.velocity.y, report.velocity.z);
    packet.Write<uint16_t>(NarrowVehicleHealth(report.vehicleHealth));
    packet.Write<uint8_t>(HealthByte(report.playerHealth, report.playerArmour));
    packet.Write<uint8_t>(WeaponOf(report.weaponAndKeys));
    packet.Write(report.sirenState != 0);
    packet.Write(report.unreadFlag != 0);
    packet.Write(report.unreadValue != 0);
    if (report.unreadValue != 0) packet.Write<uint32_t>(report.unreadValue);
    packet.Write(report.trailerId != 0);
    if (report.trailerId != 0) packet.Write<uint16_t>(report.trailerId);
    game_.SendSyncToPlayerStreamers(packet, id, true);
  } else if (state_ == PlayerState::Passenger && pendingReport == PendingReport::Passenger) {
    if (!controllable) ZeroKeys(passengerReport);
    // Copied so that the key is removed from the relayed bytes alone: keys of 6 go out as 2, while
    // the stored report keeps 6.
    PassengerReport relayed = passengerReport;
    // Clients rely on weapon 43 hiding this key from the others.
    if (WeaponOf(relayed.weaponAndKeys) == kPassengerHiddenKeyWeapon) {
      relayed.keys &= ~kPassengerHiddenKey;
    }
    StartPacket(packet, ID_PASSENGER_SYNC, id);
    WriteReportBytes(packet, relayed);
    game_.SendSyncToPlayerStreamers(packet, id, true);
  }

  // These three are independent of the branches above and of each other, so one tick can send a
  // movement report and all of them.
  if (aimPending) {
    StartPacket(packet, ID_AIM_SYNC, id);
    WriteReportBytes(packet, aimReport);
    game_.SendSyncToPlayerStreamers(packet, id, true);
    aimPending = false;
  }
  if (trailerPending) {
    StartPacket(packet, ID_TRAILER_SYNC, id);
    WriteReportBytes(packet, trailerReport);
    game_.SendSyncToPlayerStreamers(packet, id, true);
    trailerPending = false;
  }
  if (unoccupiedPending) {
    StartPacket(packet, ID_UNOCCUPIED_SYNC, id);
    WriteReportBytes(packet, unoccupiedReport);
    // Addressed by the vehicle and not by the player, so it reaches those who have that vehicle
    // streamed.
    game_.SendSyncToVehicleStreamers(packet, unoccupiedReport.vehicleId, id);
    unoccupiedPending = false;
  }
}
