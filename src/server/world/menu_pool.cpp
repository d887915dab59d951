#include "server/world/menu_pool.h"

MenuPool::MenuPool(GameServer& game) : game_(game) {}

MenuPool::~MenuPool() = default;
