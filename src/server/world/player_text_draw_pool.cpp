#include "server/world/player_text_draw_pool.h"

PlayerTextDrawPool::PlayerTextDrawPool(GameServer& game, PlayerIndex owner)
    : game_(game), owner_(owner) {}

PlayerTextDrawPool::~PlayerTextDrawPool() = default;
