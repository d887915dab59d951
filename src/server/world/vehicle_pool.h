// The vehicles of the world, ids 1..1999, with the virtual world of each and how many vehicles use
// each model: a joining client loads the models in use. The game makes the pool when a gamemode
// starts and deletes it, with every vehicle, when the gamemode ends. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "protocol/geometry_types.h"
#include "protocol/limits.h"
#include "server/world/entity_pool.h"
#include "server/world/place_grid.h"
#include "server/world/vehicle.h"

class WorldHost;

class VehiclePool {
 public:
  using ModelUse = std::array<uint8_t, kVehicleModelCount>;

  explicit VehiclePool(WorldHost& game);
  // Destroys every vehicle, streaming each out for the players who have it.
  ~VehiclePool();

  VehiclePool(const VehiclePool&) = delete;
  VehiclePool& operator=(const VehiclePool&) = delete;

  // The new id, or 0xFFFF for a model outside 400..611 or when all 1999 ids are taken.
  VehicleIndex Create(int32_t model, Vector3 spawnPosition, float spawnAngle, int32_t colour1,
                      int32_t colour2, int32_t respawnDelayMs);
  // False for an id that is free or already being destroyed. The id is handed out again only once
  // the vehicle has been streamed out for everybody.
  bool Destroy(int id);
  // Each vehicle's tick; the seconds are not needed.
  void Tick(float seconds);
  // `StreamInVehicleRpc`, then the number plate and the parameters when the vehicle has them.
  void StreamInForPlayer(VehicleIndex vehicle, PlayerIndex player);
  // `StreamOutVehicleRpc`; sent also while the vehicle is being destroyed.
  void StreamOutForPlayer(VehicleIndex vehicle, PlayerIndex player);
  void SetVirtualWorld(int id, int32_t virtualWorld);
  // How many models are in use.
  int CountModels() const;
  // The nearest player who may report the unoccupied vehicle; 0xFFFF when nobody may.
  PlayerIndex GetNearestPlayer(int vehicle) const;

  // One byte per model, from the first: what a joining client loads. A count above 255 is sent as
  // 255, since a byte that wrapped would tell clients that a model in use is unused.
  ModelUse ModelUseBytes() const;
  // The true number of vehicles of a model; 0 outside 400..611.
  int ModelUseCount(int model) const;

  // Null for an id out of range or free.
  Vehicle* Get(int id) const { return vehicles_.Get(id); }
  bool IsUsed(int id) const { return vehicles_.Has(id); }
  // Keeps a vehicle alive across script calls; see `EntityPool`.
  std::shared_ptr<Vehicle> Hold(int id) const { return vehicles_.Hold(id); }
  bool Holds(int id, const Vehicle* vehicle) const { return vehicles_.Holds(id, vehicle); }
  // The highest id in use; 0 when there is none.
  int HighestId() const { return vehicles_.HighestId(); }
  int Count() const { return vehicles_.Count(); }
  // Where the vehicles stand, for the streaming scan; `Vehicle::MoveTo` keeps it in step.
  const PlaceGrid<kVehicleCapacity>& Places() const { return places_; }
  void NoteMoved(const Vehicle& vehicle);
  // The vehicle's tick may act again; see `Vehicle::MayTick`.
  void NoteMayTick(const Vehicle& vehicle);

  // Replaces the draw of the respawn tests, for tests; null restores `std::rand`.
  void SetRandomSource(Vehicle::RandomSource random);

  // The virtual world of each id; 0 for a new vehicle. Natives and streaming read it.
  std::array<int32_t, kVehicleCapacity> world{};

 private:
  WorldHost& game_;
  EntityPool<Vehicle, kVehicleCapacity, 1> vehicles_;
  PlaceGrid<kVehicleCapacity> places_;
  // The ids whose tick may act, and perhaps a few whose tick has stopped acting: those the next
  // tick drops. Any other vehicle's tick would do nothing, so the pool's tick skips it.
  IdBits<kVehicleCapacity> mayTick_;
  // Counted in an int: more than 255 vehicles may share a model.
  std::array<int, kVehicleModelCount> modelUse_{};
  Vehicle::RandomSource random_;
};
