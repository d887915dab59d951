// What the game object asks of the vehicles: which are in the world, and which models they use. The
// vehicle pool implements it. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/limits.h"

class VehicleRoster {
 public:
  using ModelUse = std::array<uint8_t, kVehicleModelCount>;

  virtual ~VehicleRoster() = default;

  // In use and present in the world.
  virtual bool IsPresent(VehicleIndex vehicle) const = 0;
  // One byte per model, from the first: what a joining client loads.
  virtual ModelUse ModelUseBytes() const = 0;
  // How many models are in use.
  virtual int ModelCount() const = 0;
  // Respawns, once per tick while a gamemode runs.
  virtual void Tick(float seconds) = 0;
};
