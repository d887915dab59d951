// A vehicle's parameter bytes, components, colours and paint jobs. The stored state reaches the
// vehicle's streamers at once and every later streamer with the vehicle. Scripts act as nobody, so
// none of the approval callbacks that guard a client's own modifications is raised.
#include <array>
#include <cstdint>
#include <span>

#include "natives/binding.h"
#include "natives/vehicle_natives.h"
#include "natives/world_lookups.h"
#include "net/wire/message_writer.h"
#include "server/world/vehicle_pool.h"

namespace {

// Where each group of parameter bytes begins in the block; the vehicle names the siren's byte and
// the doors'.
constexpr int kFirstParamsExByte = 0;
constexpr int kFirstWindowParam = 12;
// The value a component slot holds is the component id less this.
constexpr int kComponentOffset = kFirstComponent - 1;

// Replaces the bytes from `first` on with the low bytes of `values`, keeps the others and sends
// the whole block.
template <size_t Count>
bool SetParamBytes(Vehicle& vehicle, int first, const std::array<uint8_t, Count>& values) {
  VehicleParamsBlock block = vehicle.GetParams();
  std::ranges::copy(values, block.begin() + first);
  vehicle.SetParams(block);
  return true;
}

// Each byte read back signed: an unset one as -1.
bool GetParamBytes(const Vehicle& vehicle, int first, std::span<const Ref<cell>> references) {
  for (size_t index = 0; index < references.size(); ++index) {
    references[index] = static_cast<int8_t>(vehicle.GetParams()[first + index]);
  }
  return true;
}

// Nothing is stored: a later stream-in sends the stored block alone.
bool SetVehicleParamsForPlayer(const Vehicle& vehicle, const Player& player, uint8_t value1,
                               uint8_t value2) {
  net::BitStream message;
  WriteFields(message, vehicle.id, value1, value2);
  vehicle.Game().SendRpcToPlayer(SetVehicleParamsForPlayerRpc, message, player.id, kWorldChannel);
  return true;
}

bool SetVehicleParamsEx(Vehicle& vehicle, uint8_t engine, uint8_t lights, uint8_t alarm,
                        uint8_t doors, uint8_t bonnet, uint8_t boot, uint8_t objective) {
  return SetParamBytes(vehicle, kFirstParamsExByte,
                       std::array{engine, lights, alarm, doors, bonnet, boot, objective});
}

bool GetVehicleParamsEx(const Vehicle& vehicle, Ref<cell> engine, Ref<cell> lights, Ref<cell> alarm,
                        Ref<cell> doors, Ref<cell> bonnet, Ref<cell> boot, Ref<cell> objective) {
  return GetParamBytes(vehicle, kFirstParamsExByte,
                       std::array{engine, lights, alarm, doors, bonnet, boot, objective});
}

// The four doors, and the four windows: the driver's, the front passenger's, back left, back right.
template <int First>
bool SetFourParamBytes(Vehicle& vehicle, uint8_t driver, uint8_t passenger, uint8_t backLeft,
                       uint8_t backRight) {
  return SetParamBytes(vehicle, First, std::array{driver, passenger, backLeft, backRight});
}

template <int First>
bool GetFourParamBytes(const Vehicle& vehicle, Ref<cell> driver, Ref<cell> passenger,
                       Ref<cell> backLeft, Ref<cell> backRight) {
  return GetParamBytes(vehicle, First, std::array{driver, passenger, backLeft, backRight});
}

// 0 for a component that does not fit the model, or that is never stored.
// 1 also for a component that does not fit: scripts cannot tell an ignored one.
bool AddVehicleComponent(Vehicle& vehicle, int32_t component) {
  vehicle.AddComponent(kNoPlayer, component);
  return true;
}

bool RemoveVehicleComponent(Vehicle& vehicle, int32_t component) {
  vehicle.RemoveComponent(kNoPlayer, component);
  return true;
}

bool ChangeVehicleColor(Vehicle& vehicle, int32_t colour1, int32_t colour2) {
  vehicle.SetColor(kNoPlayer, colour1, colour2);
  return true;
}

// Scripts get 1 also when the id names no vehicle; only a gamemode without vehicles gives 0.
bool ChangeVehiclePaintjob(VehicleInPool vehicle, uint8_t paintjob) {
  if (vehicle.entity) vehicle.entity->SetPaintjob(kNoPlayer, paintjob);
  return true;
}

int GetVehicleParamsSirenState(const Vehicle& vehicle) {
  return static_cast<int8_t>(vehicle.GetParams()[kSirenParam]);
}

int GetVehicleComponentInSlot(const Vehicle& vehicle, uint8_t slot) {
  if (slot >= kComponentSlots) return 0;
  const uint8_t stored = vehicle.mods.component[slot];
  return stored != 0 ? stored + kComponentOffset : 0;
}

// A fact of the components alone: it needs no vehicle and no pool.
int GetVehicleComponentType(uint16_t component) { return ComponentSlotTable(component); }

constexpr ScriptNativeEntry kVehicleModNatives[] = {
    Native<SetVehicleParamsForPlayer>("SetVehicleParamsForPlayer"),
    Native<SetVehicleParamsEx>("SetVehicleParamsEx"),
    Native<GetVehicleParamsEx>("GetVehicleParamsEx"),
    Native<SetFourParamBytes<kFirstDoorParam>>("SetVehicleParamsCarDoors"),
    Native<GetFourParamBytes<kFirstDoorParam>>("GetVehicleParamsCarDoors"),
    Native<SetFourParamBytes<kFirstWindowParam>>("SetVehicleParamsCarWindows"),
    Native<GetFourParamBytes<kFirstWindowParam>>("GetVehicleParamsCarWindows"),
    Native<AddVehicleComponent>("AddVehicleComponent"),
    Native<RemoveVehicleComponent>("RemoveVehicleComponent"),
    Native<ChangeVehicleColor>("ChangeVehicleColor"),
    Native<ChangeVehiclePaintjob>("ChangeVehiclePaintjob"),
    Native<GetVehicleParamsSirenState>("GetVehicleParamsSirenState"),
    Native<GetVehicleComponentInSlot>("GetVehicleComponentInSlot"),
    Native<GetVehicleComponentType>("GetVehicleComponentType"),
};

}  // namespace

std::span<const ScriptNativeEntry> VehicleModNatives() { return kVehicleModNatives; }
