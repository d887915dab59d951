#include "server/world/vehicle_pool.h"

VehiclePool::VehiclePool(GameServer& game) : game_(game) {}

VehiclePool::~VehiclePool() = default;
