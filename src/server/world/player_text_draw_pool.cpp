#include "server/world/player_text_draw_pool.h"

PlayerTextDrawPool::PlayerTextDrawPool(GameServer& game) : game_(game) {}

PlayerTextDrawPool::~PlayerTextDrawPool() = default;
