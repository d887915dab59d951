// A model fixed to a player's body: the same 52 bytes in memory and on the wire.
#pragma once

#include <cstdint>

#include "protocol/geometry_types.h"

inline constexpr int kAttachedObjectSlots = 10;

#pragma pack(push, 1)
struct AttachedObjectSlot {
  int32_t model = 0;
  int32_t bone = 0;
  Vector3 offset;
  Vector3 rotation;
  Vector3 scale;
  // Bytes 0 and 2 exchanged against the script's colour (`SwapRedBlue`).
  uint32_t colour1 = 0;
  uint32_t colour2 = 0;
};
#pragma pack(pop)
static_assert(sizeof(AttachedObjectSlot) == 52);

// Exchanges a colour's bytes 0 and 2, both ways.
constexpr uint32_t SwapRedBlue(uint32_t colour) {
  return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}
