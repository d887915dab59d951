// The synchronisation reports that clients send many times a second, laid out byte for byte as
// they follow the message id. The server keeps the last accepted report of each kind as these
// bytes and relays them as they came; fields marked "unread" are never interpreted here.
#pragma once

#include <cstdint>

#include "protocol/geometry_types.h"

#pragma pack(push, 1)

// Message 207.
struct OnFootReport {
  uint16_t leftRightKeys;
  uint16_t upDownKeys;
  uint16_t keys;
  Vector3 position;
  Quaternion rotation;
  uint8_t health;
  uint8_t armour;
  // Low 6 bits the weapon id, top 2 bits extend the keys (see `ExtendedKeys`).
  uint8_t weaponAndKeys;
  uint8_t specialAction;
  Vector3 velocity;
  Vector3 surfingOffset;
  // A vehicle id, 2000 + an object id, or 0xFFFF for none.
  uint16_t surfingId;
  // Low 16 bits the animation index; the high 16 bits are unread.
  uint32_t animation;
};
static_assert(sizeof(OnFootReport) == 68);

// Message 200.
struct DriverReport {
  uint16_t vehicleId;
  uint16_t leftRightKeys;
  uint16_t upDownKeys;
  uint16_t keys;
  Quaternion rotation;
  Vector3 position;
  Vector3 velocity;
  float vehicleHealth;
  uint8_t playerHealth;
  uint8_t playerArmour;
  uint8_t weaponAndKeys;
  uint8_t sirenState;
  uint8_t unreadFlag;
  uint16_t trailerId;
  uint32_t unreadValue;
};
static_assert(sizeof(DriverReport) == 63);

// Message 211.
struct PassengerReport {
  uint16_t vehicleId;
  // The seat in the low 6 bits.
  uint8_t seatByte;
  uint8_t weaponAndKeys;
  uint8_t health;
  uint8_t armour;
  uint16_t leftRightKeys;
  uint16_t upDownKeys;
  uint16_t keys;
  // Relayed as sent; the server takes the passenger's position from the vehicle.
  Vector3 position;
};
static_assert(sizeof(PassengerReport) == 24);

// Message 203.
struct AimReport {
  uint8_t cameraMode;
  Vector3 cameraFront;
  Vector3 cameraPosition;
  float aimZ;
  // Low 6 bits the camera zoom, top 2 bits the weapon state.
  uint8_t zoomAndWeaponState;
  uint8_t aspectRatio;
};
static_assert(sizeof(AimReport) == 31);

enum class ShotHit : uint8_t { Nothing = 0, Player = 1, Vehicle = 2, Object = 3, PlayerObject = 4 };

// Message 206.
struct ShotReport {
  ShotHit hitType;
  uint16_t hitId;
  Vector3 origin;
  Vector3 hitPosition;
  // Relative to the entity hit, or the world position when nothing was hit.
  Vector3 hitOffset;
  uint8_t weaponId;
};
static_assert(sizeof(ShotReport) == 40);

// Message 209.
struct UnoccupiedReport {
  uint16_t vehicleId;
  // 0 when the reporter sits in no passenger seat.
  uint8_t seat;
  Vector3 right;
  Vector3 up;
  Vector3 position;
  Vector3 velocity;
  uint8_t unread[12];
  float vehicleHealth;
};
static_assert(sizeof(UnoccupiedReport) == 67);

// Message 210.
struct TrailerReport {
  uint16_t trailerId;
  Vector3 position;
  uint8_t unreadRotation[16];
  Vector3 velocity;
  uint8_t unreadTurn[12];
};
static_assert(sizeof(TrailerReport) == 54);

// Message 212.
struct SpectatorReport {
  uint16_t leftRightKeys;
  uint16_t upDownKeys;
  uint16_t keys;
  Vector3 position;
};
static_assert(sizeof(SpectatorReport) == 18);

// Message 204: the ids of the player and the actor aimed at, then whole `WeaponsReportEntry`s.
struct WeaponsReport {
  uint16_t targetPlayer;
  uint16_t targetActor;
};
static_assert(sizeof(WeaponsReport) == 4);

// One entry of message 204, behind its `WeaponsReport`.
struct WeaponsReportEntry {
  uint8_t slot;
  uint8_t weaponId;
  uint16_t ammunition;
};
static_assert(sizeof(WeaponsReportEntry) == 4);

// Message 205.
struct StatsReport {
  int32_t money;
  int32_t drunkLevel;
};
static_assert(sizeof(StatsReport) == 8);

#pragma pack(pop)

// The weapon byte's low six bits.
constexpr uint8_t WeaponOf(uint8_t weaponAndKeys) { return weaponAndKeys & 0x3F; }

// The 16-bit key word widened by the weapon byte's top two bits: 01 adds 0x10000, 10 adds 0x20000
// and 11 adds 0x40000.
constexpr uint32_t ExtendedKeys(uint16_t keys, uint8_t weaponAndKeys) {
  constexpr uint32_t kTopBitKeys[4] = {0, 0x10000, 0x20000, 0x40000};
  return keys | kTopBitKeys[weaponAndKeys >> 6];
}
