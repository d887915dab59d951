#include "server/world/player_label_pool.h"

PlayerLabelPool::PlayerLabelPool(GameServer& game) : game_(game) {}

PlayerLabelPool::~PlayerLabelPool() = default;
