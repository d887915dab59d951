// What the query responder reads of the players. The player pool implements it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "protocol/limits.h"

// The players as a server browser sees them. Main thread only.
class QueryPlayers {
 public:
  struct Listed {
    PlayerIndex id;
    std::string_view name;
    int32_t score;
    uint32_t pingMs;  // The link's last ping.
  };

  // Connected players that are not bots.
  virtual int GetPlayerCount() const = 0;
  // Connected bots.
  virtual int GetNpcCount() const = 0;
  // Every connected player that is not a bot, in id order.
  virtual void ForEachListedPlayer(const std::function<void(const Listed&)>& visit) const = 0;

 protected:
  ~QueryPlayers() = default;
};
