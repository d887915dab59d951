/*
 * Defines the constructor and destructor where the pool types are complete, as the unique_ptr
 * members need in order to delete their pools.
 */
#include "server/world/world_host.h"

#include "server/world/actor_pool.h"
#include "server/world/gang_zone_pool.h"
#include "server/world/menu_pool.h"
#include "server/world/object_pool.h"
#include "server/world/pickup_pool.h"
#include "server/world/player_pool.h"
#include "server/world/text_draw_pool.h"
#include "server/world/text_label_pool.h"
#include "server/world/vehicle_pool.h"

WorldHost::WorldHost() = default;
WorldHost::~WorldHost() = default;
