#include "server/world/text_draw_pool.h"

TextDrawPool::TextDrawPool(GameServer& game) : game_(game) {}

TextDrawPool::~TextDrawPool() = default;
