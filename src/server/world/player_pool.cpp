#include "server/world/player_pool.h"

PlayerPool::PlayerPool(GameServer& game) : game_(game) {}

PlayerPool::~PlayerPool() = default;

int PlayerPool::GetPlayerCount() const {
  int count = 0;
  for (int id = 0; id <= highestId; ++id) count += connected[id] && !npc[id];
  return count;
}

int PlayerPool::GetNpcCount() const {
  int count = 0;
  for (int id = 0; id <= highestId; ++id) count += connected[id] && npc[id];
  return count;
}

void PlayerPool::ForEachListedPlayer(const std::function<void(const Listed&)>&) const {}
