// Where and as what a player spawns: one entry of the class table, and the payload that tells a
// client about it.
#pragma once

#include <cstdint>

#include "protocol/geometry_types.h"

inline constexpr uint8_t kNoTeam = 255;
inline constexpr int kSpawnWeaponCount = 3;

#pragma pack(push, 1)
struct SpawnInfo {
  uint8_t team = 0;
  int32_t skin = 0;
  uint8_t reserved = 0;
  Vector3 position;
  float facingAngle = 0;
  int32_t weapons[kSpawnWeaponCount] = {};
  int32_t ammunition[kSpawnWeaponCount] = {};
};
#pragma pack(pop)
static_assert(sizeof(SpawnInfo) == 46);
