#include "server/world/actor_pool.h"

#include "net/wire/bit_stream.h"
#include "net/wire/message_writer.h"
#include "protocol/channels.h"
#include "server/world/player_pool.h"
#include "server/world/world_host.h"

namespace {

// What a client is told of an actor coming into view, as it lies. Plain floats, since a packed
// member with a constructor would sit unaligned.
#pragma pack(push, 1)
struct ActorStreamIn {
  ActorIndex id;
  int32_t skin;
  float x;
  float y;
  float z;
  float facingAngle;
  float health;
  uint8_t invulnerable;
};
#pragma pack(pop)
static_assert(sizeof(ActorStreamIn) == 27);

}  // namespace

ActorPool::ActorPool(WorldHost& game) : game_(game) {}

ActorPool::~ActorPool() {
  for (int id = 0; id < actors_.SlotsInUse(); ++id) Destroy(id);
}

ActorIndex ActorPool::Create(int32_t skin, Vector3 position, float facingAngle) {
  const int id = actors_.FreeId();
  if (id >= kActorCapacity) return kNoActor;
  const auto actorId = static_cast<ActorIndex>(id);
  actors_.Emplace(id, game_, actorId, skin, position, facingAngle);
  worlds_[id] = 0;
  return actorId;
}

bool ActorPool::Destroy(int id) {
  if (!actors_.Has(id) || actors_.IsBeingDestroyed(id)) return false;
  // The players are told while the actor still stands under its id; scripts that react to the
  // stream-outs can neither take the id nor destroy the actor a second time.
  const Actors::DestroyScope destroying(actors_, id);
  if (game_.playerPool) game_.playerPool->StreamOutActorForAll(static_cast<ActorIndex>(id));
  actors_.Take(id);
  worlds_[id] = 0;
  return true;
}

void ActorPool::StreamInForPlayer(int id, PlayerIndex player) const {
  const Actor* actor = Get(id);
  if (!actor) return;
  net::BitStream message;
  const Vector3 position = actor->position;
  WriteFields(message,
              ActorStreamIn{actor->id, actor->spawn.skin, position.x, position.y, position.z,
                            actor->facingAngle, actor->health, actor->invulnerable});
  game_.SendRpcToPlayer(StreamInActorRpc, message, player, kWorldChannel);
  if (actor->animationHeld) actor->SendAnimation(player, actor->heldAnimation);
}

void ActorPool::StreamOutForPlayer(int id, PlayerIndex player) const {
  if (!actors_.Has(id)) return;
  net::BitStream message;
  WriteFields(message, static_cast<ActorIndex>(id));
  game_.SendRpcToPlayer(StreamOutActorRpc, message, player, kWorldChannel);
}

void ActorPool::SetVirtualWorld(int id, int32_t world) {
  if (actors_.Has(id)) worlds_[id] = world;
}
