// One actor: a character that scripts place in the world, standing at a position with a facing
// angle, with health, an invulnerability flag and an animation that it may hold. The server gives
// it no behaviour; clients draw it. A looping or freezing animation is held and replayed to every
// player who streams the actor in later. The actor pool owns them. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/geometry_types.h"
#include "protocol/limits.h"
#include "protocol/rpc_ids.h"

class WorldHost;
namespace net {
class BitStream;
}

// Library and animation names are cut to this many characters.
inline constexpr size_t kAnimationNameLength = 64;
inline constexpr float kActorStartHealth = 100.0f;

struct ActorAnimation {
  std::string library;
  std::string name;
  // The four flags and the two values go to clients as the script passed them.
  float floatValue = 0;
  uint8_t flag1 = 0;
  uint8_t flag2 = 0;
  uint8_t flag3 = 0;
  uint8_t flag4 = 0;
  int32_t integerValue = 0;
};

// Where the actor was made, and with which skin; clients are sent this skin.
struct ActorSpawnRecord {
  int32_t skin = 0;
  Vector3 position;
  float facingAngle = 0;
  int32_t reserved[2] = {};
};

class Actor {
 public:
  static constexpr uint8_t kDeadState = 7;

  Actor(WorldHost& game, ActorIndex actorId, int32_t skin, Vector3 startPosition, float angle);

  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;

  // Store only; the natives tell the players who have the actor.
  void SetPosition(Vector3 newPosition) { position = newPosition; }
  void SetFacingAngle(float angle) { facingAngle = angle; }
  // Stores it and tells the players who have the actor streamed in.
  void SetHealth(float newHealth);
  // Plays it for the players who have the actor; held for later ones when flag 1 or flag 4 is set,
  // and otherwise the held one is dropped.
  void ApplyAnimation(std::string_view library, std::string_view name, float floatValue,
                      uint8_t flag1, uint8_t flag2, uint8_t flag3, uint8_t flag4,
                      int32_t integerValue);
  void ClearAnimations();
  void SendAnimation(PlayerIndex player, const ActorAnimation& animation) const;
  // To every connected player who has this actor streamed in, in id order, on the world channel.
  void SendToStreamers(RpcId rpc, const net::BitStream& message) const;
  // Kept for scripts and plug-ins that mark an actor dead or move its spawn record.
  void MarkDead() { state = kDeadState; }
  void SetSpawnRecord(int32_t skin, Vector3 spawnPosition, float angle);

  float SquaredDistance2D(float x, float y) const;
  float DistanceToPoint(Vector3 point) const;
  float SquaredDistanceToPoint(Vector3 point) const;

  uint8_t state = 0;
  ActorSpawnRecord spawn;
  bool animationHeld = false;
  ActorAnimation heldAnimation;
  float health = kActorStartHealth;
  float facingAngle = 0;
  Vector3 position;
  // New actors cannot be hurt. A change reaches a client with its next stream-in only.
  uint8_t invulnerable = 1;
  ActorIndex id = 0;

 private:
  // Every player who has this actor streamed in.
  template <typename Visit>
  void ForEachStreamer(Visit visit) const;

  WorldHost& game_;
};
