#include "server/world/player_label_pool.h"

PlayerLabelPool::PlayerLabelPool(GameServer& game, PlayerIndex owner)
    : game_(game), owner_(owner) {}

PlayerLabelPool::~PlayerLabelPool() = default;
