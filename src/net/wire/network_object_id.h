// The name of an object that is shared between peers. A plain value that any thread may use.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>

#include "net/wire/player_id.h"

#pragma pack(push, 1)
struct NetworkObjectId {
  PlayerID playerId;
  uint16_t localId = 0xFFFF;

  // Whether, in the whole process, ids carry and compare their `playerId`. False at start.
  static bool IncludesPlayerId() { return includesPlayerId_; }
  static void SetIncludesPlayerId(bool includes) { includesPlayerId_ = includes; }

  friend bool operator==(NetworkObjectId a, NetworkObjectId b) { return a.Key() == b.Key(); }
  friend auto operator<=>(NetworkObjectId a, NetworkObjectId b) { return a.Key() <=> b.Key(); }

 private:
  uint64_t Key() const { return (IncludesPlayerId() ? playerId.Key() << 16 : 0) | localId; }

  static inline std::atomic<bool> includesPlayerId_{false};
};
#pragma pack(pop)
static_assert(sizeof(NetworkObjectId) == 8);

inline constexpr NetworkObjectId UNASSIGNED_OBJECT_ID{UNASSIGNED_PLAYER_ID, 0xFFFF};
