#include "server/world/actor_pool.h"

ActorPool::ActorPool(GameServer& game) : game_(game) {}

ActorPool::~ActorPool() = default;
