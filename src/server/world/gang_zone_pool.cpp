#include "server/world/gang_zone_pool.h"

GangZonePool::GangZonePool(GameServer& game) : game_(game) {}

GangZonePool::~GangZonePool() = default;
