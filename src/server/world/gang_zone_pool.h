// The gang zones. Main thread only.
#pragma once

class GameServer;

class GangZonePool {
 public:
  explicit GangZonePool(GameServer& game);
  ~GangZonePool();

  GangZonePool(const GangZonePool&) = delete;
  GangZonePool& operator=(const GangZonePool&) = delete;

 private:
  GameServer& game_;
};
