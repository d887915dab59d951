/*
 * Holds one actor's state and sends its health and animation changes to the connected players
 * whose streamed set has its id. Those messages find their players through one shared walk over
 * the player ids. A held animation is kept here so that the actor pool can send it again after a
 * later stream-in. Position, facing angle and spawn record are only stored.
 */
#include "server/world/actor.h"

#include "net/wire/bit_stream.h"
#include "net/wire/message_writer.h"
#include "protocol/channels.h"
#include "server/world/geometry.h"
#include "server/world/player_pool.h"
#include "server/world/world_host.h"

namespace {

// A 70-character name keeps its first 64; a shorter one is kept whole.
std::string CutName(std::string_view name) {
  return std::string(name.substr(0, kAnimationNameLength));
}

}  // namespace

// The spawn record and the live position and angle start out equal, but moving or turning the
// actor later leaves the record as it was.
Actor::Actor(WorldHost& game, ActorIndex actorId, int32_t skin, Vector3 startPosition, float angle)
    : spawn{skin, startPosition, angle},
      facingAngle(angle),
      position(startPosition),
      id(actorId),
      game_(game) {}

template <typename Visit>
void Actor::ForEachStreamer(Visit visit) const {
  PlayerPool* players = game_.playerPool.get();
  if (!players) return;
  // The highest id is included, and ids below it may be free, so each one is tested before its
  // player is fetched.
  for (int playerId = 0; playerId <= players->HighestId(); ++playerId) {
    const Player* player = players->IsConnected(playerId) ? players->Get(playerId) : nullptr;
    if (player && player->streamedActors.Has(id)) visit(static_cast<PlayerIndex>(playerId));
  }
}

void Actor::SendToStreamers(RpcId rpc, const net::BitStream& message) const {
  ForEachStreamer(
      [&](PlayerIndex player) { game_.SendRpcToPlayer(rpc, message, player, kWorldChannel); });
}

void Actor::SetHealth(float newHealth) {
  health = newHealth;
  net::BitStream message;
  WriteFields(message, id, health);
  SendToStreamers(SetActorHealthRpc, message);
}

void Actor::ApplyAnimation(std::string_view library, std::string_view name, float floatValue,
                           uint8_t flag1, uint8_t flag2, uint8_t flag3, uint8_t flag4,
                           int32_t integerValue) {
  // Owns cut copies of both names, so the players now and those who come later get the same text,
  // even when the caller's is gone.
  const ActorAnimation animation{
      CutName(library), CutName(name), floatValue, flag1, flag2, flag3, flag4, integerValue};
  ForEachStreamer([&](PlayerIndex player) { SendAnimation(player, animation); });
  // Only an animation that loops or freezes outlasts the moment; later comers see it then.
  animationHeld = flag1 != 0 || flag4 != 0;
  heldAnimation = animationHeld ? animation : ActorAnimation{};
}

void Actor::ClearAnimations() {
  if (!game_.playerPool) return;
  net::BitStream message;
  WriteFields(message, id);
  SendToStreamers(ClearActorAnimationsRpc, message);
  animationHeld = false;
  heldAnimation = ActorAnimation{};
}

void Actor::SendAnimation(PlayerIndex player, const ActorAnimation& animation) const {
  // The actor pool also calls this directly at stream-in, so the player is checked here and not
  // only in the walk.
  if (!game_.playerPool || !game_.playerPool->Get(player)) return;
  net::BitStream message;
  // The flags go out as yes or no: 1 and 5 reach the client alike.
  WriteFields(message, id, Text8{animation.library}, Text8{animation.name}, animation.floatValue,
              animation.flag1 != 0, animation.flag2 != 0, animation.flag3 != 0,
              animation.flag4 != 0, animation.integerValue);
  game_.SendRpcToPlayer(ApplyActorAnimationRpc, message, player, kWorldChannel);
}

void Actor::SetSpawnRecord(int32_t skin, Vector3 spawnPosition, float angle) {
  // The next stream-in sends this skin, but takes position and angle from the live fields.
  spawn.skin = skin;
  spawn.position = spawnPosition;
  spawn.facingAngle = angle;
}

float Actor::SquaredDistance2D(float x, float y) const {
  const float dx = position.x - x;
  const float dy = position.y - y;
  // Height is ignored and no root is taken: 3 and 4 apart gives 25, to be compared with a squared
  // range.
  return dx * dx + dy * dy;
}

float Actor::DistanceToPoint(Vector3 point) const {
  return VectorLength(Vector3{position.x - point.x, position.y - point.y, position.z - point.z});
}

float Actor::SquaredDistanceToPoint(Vector3 point) const {
  return VectorLengthSquared(
      Vector3{position.x - point.x, position.y - point.y, position.z - point.z});
}
