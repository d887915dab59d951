// A game for the query responder's tests: its players are a plain list, and whether a gamemode
// runs is a switch that any thread may flip.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "server/query/query_game.h"

class FakeQueryPlayers final : public QueryPlayers {
 public:
  struct Player {
    PlayerIndex id;
    std::string name;
    int32_t score = 0;
    uint32_t pingMs = 0;
  };

  int GetPlayerCount() const override { return static_cast<int>(listed.size()); }
  int GetNpcCount() const override { return npcCount; }
  void ForEachListedPlayer(const std::function<void(const Listed&)>& visit) const override {
    for (const Player& player : listed)
      visit({player.id, player.name, player.score, player.pingMs});
  }

  // Humans only, in id order.
  std::vector<Player> listed;
  int npcCount = 0;
};

class FakeQueryGame final : public QueryGame {
 public:
  bool IsGameModeRunning() const override { return isRunning; }
  const QueryPlayers* Players() const override { return hasPool ? &players : nullptr; }

  std::atomic<bool> isRunning = true;
  bool hasPool = true;
  FakeQueryPlayers players;
};
