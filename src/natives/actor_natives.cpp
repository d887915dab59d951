#include "natives/actor_natives.h"

#include <string_view>

#include "natives/binding.h"
#include "natives/world_lookups.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_writer.h"
#include "server/world/actor_pool.h"

namespace {

ActorPool* Actors() { return GamePool(&GameServer::actorPool); }

// Tells the players who have the actor of a change already stored. False without a player pool,
// where the stored change stands alone.
template <typename... Fields>
bool TellStreamers(const Actor& actor, RpcId rpc, Fields... fields) {
  if (!GamePool(&GameServer::playerPool)) return false;
  net::BitStream message;
  WriteFields(message, actor.id, fields...);
  actor.SendToStreamers(rpc, message);
  return true;
}

// The highest id in use, 0 also for an empty pool; -1 without one.
int GetActorPoolSize() {
  const ActorPool* const pool = Actors();
  return pool ? pool->HighestId() : -1;
}

bool IsActorStreamedIn(const Actor& actor, const Player& player) {
  return player.streamedActors.Has(actor.id);
}

ActorIndex CreateActor(int32_t skin, Vector3 position, float facingAngle) {
  ActorPool* const pool = Actors();
  return pool ? pool->Create(skin, position, facingAngle) : kNoActor;
}

// The stream-outs may run scripts that destroy anything; only the id is held across them.
bool DestroyActor(const Actor& actor) { return Actors()->Destroy(actor.id); }

bool SetActorPos(Actor& actor, Vector3 position) {
  actor.SetPosition(position);
  return TellStreamers(actor, SetActorPosRpc, position);
}

bool GetActorPos(const Actor& actor, Ref<float> x, Ref<float> y, Ref<float> z) {
  StoreVector(actor.position, x, y, z);
  return true;
}

// Clients learn of it when streaming next brings the actor to them.
bool SetActorVirtualWorld(const Actor& actor, int32_t world) {
  Actors()->SetVirtualWorld(actor.id, world);
  return true;
}

int32_t GetActorVirtualWorld(const Actor& actor) { return Actors()->VirtualWorld(actor.id); }

bool ApplyActorAnimation(Actor& actor, std::string_view library, std::string_view name, float delta,
                         bool loop, bool lockX, bool lockY, bool freeze, int32_t timeMs) {
  if (library.empty() || name.empty()) return false;
  actor.ApplyAnimation(library, name, delta, loop, lockX, lockY, freeze, timeMs);
  return true;
}

bool ClearActorAnimations(Actor& actor) {
  actor.ClearAnimations();
  return true;
}

bool SetActorFacingAngle(Actor& actor, float angle) {
  actor.SetFacingAngle(angle);
  return TellStreamers(actor, SetActorFacingAngleRpc, angle);
}

bool GetActorFacingAngle(const Actor& actor, Ref<float> angle) {
  angle = actor.facingAngle;
  return true;
}

bool GetActorHealth(const Actor& actor, Ref<float> health) {
  health = actor.health;
  return true;
}

bool SetActorHealth(Actor& actor, float health) {
  actor.SetHealth(health);
  return true;
}

bool IsValidActor(const Actor&) { return true; }

// Clients learn of it when the actor is next streamed in for them.
bool SetActorInvulnerable(Actor& actor, bool invulnerable) {
  actor.invulnerable = invulnerable;
  return true;
}

bool IsActorInvulnerable(const Actor& actor) { return actor.invulnerable != 0; }

constexpr ScriptNativeEntry kActorNatives[] = {
    Native<GetActorPoolSize>("GetActorPoolSize"),
    Native<IsActorStreamedIn>("IsActorStreamedIn"),
    Native<CreateActor, OnFailure<kNoActor>>("CreateActor"),
    Native<DestroyActor>("DestroyActor"),
    Native<SetActorPos>("SetActorPos"),
    Native<GetActorPos>("GetActorPos"),
    Native<SetActorVirtualWorld>("SetActorVirtualWorld"),
    Native<GetActorVirtualWorld>("GetActorVirtualWorld"),
    Native<ApplyActorAnimation>("ApplyActorAnimation"),
    Native<ClearActorAnimations>("ClearActorAnimations"),
    Native<SetActorFacingAngle>("SetActorFacingAngle"),
    Native<GetActorFacingAngle>("GetActorFacingAngle"),
    Native<GetActorHealth>("GetActorHealth"),
    Native<SetActorHealth>("SetActorHealth"),
    Native<IsValidActor>("IsValidActor"),
    Native<SetActorInvulnerable>("SetActorInvulnerable"),
    Native<IsActorInvulnerable>("IsActorInvulnerable"),
};

}  // namespace

std::span<const ScriptNativeEntry> ActorNatives() { return kActorNatives; }
