#include "server/world/pickup_pool.h"

PickupPool::PickupPool(GameServer& game) : game_(game) {}

PickupPool::~PickupPool() = default;
