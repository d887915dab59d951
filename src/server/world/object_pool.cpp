#include "server/world/object_pool.h"

ObjectPool::ObjectPool(GameServer& game) : game_(game) {}

ObjectPool::~ObjectPool() = default;
