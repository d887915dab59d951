#include "natives/presentation_natives.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "net/wire/string_compressor.h"
#include "server/world/vehicle_pool.h"

namespace {

constexpr size_t kShopNameBytes = 32;

// The info text goes last and whole; the answer is taken only for the dialog id shown last.
bool ShowPlayerDialog(Player& player, uint16_t dialog, uint8_t style, std::string_view caption,
                      std::string_view info, std::string_view button1, std::string_view button2) {
  net::BitStream payload;
  payload.Write(dialog);
  payload.Write(style);
  WriteShortText(payload, caption);
  WriteShortText(payload, button1);
  WriteShortText(payload, button2);
  StringCompressor::Reference()->EncodeToStream(info, static_cast<int>(info.size()) + 1, payload);
  SendToPlayer(player, ShowPlayerDialogRpc, payload);
  player.dialogId = dialog;
  return true;
}

// An address that its length byte cannot count would reach the client cut, and so wrong.
bool PlayAudioStreamForPlayer(Player& player, std::string_view address, Vector3 position,
                              float distance, uint8_t usePosition) {
  if (address.size() > kMaxShortTextLength) return false;
  net::BitStream payload;
  WriteShortText(payload, address);
  WriteFields(payload, position, distance, usePosition);
  SendToPlayer(player, PlayAudioStreamForPlayerRpc, payload);
  return true;
}

bool StopAudioStreamForPlayer(Player& player) {
  SendToPlayer(player, StopAudioStreamForPlayerRpc);
  return true;
}

// Of a suspect in a vehicle the report gives the vehicle's model, colour and position.
bool PlayCrimeReportForPlayer(Player& player, const Player& suspect, int32_t crime) {
  uint32_t inVehicle = 0;
  uint32_t model = 0;
  uint32_t colour = 0;
  Vector3 position = suspect.Position();
  if (suspect.State() == PlayerState::Driver || suspect.State() == PlayerState::Passenger) {
    const VehiclePool* const vehicles = player.Game().vehiclePool.get();
    const Vehicle* const vehicle = vehicles ? vehicles->Get(suspect.vehicle) : nullptr;
    if (!vehicle) return false;
    inVehicle = 1;
    model = static_cast<uint32_t>(vehicle->model);
    colour = static_cast<uint32_t>(vehicle->mods.colour1 != -1 ? vehicle->mods.colour1
                                                               : vehicle->spawnColour1);
    position = vehicle->position;
  } else if (suspect.State() != PlayerState::OnFoot) {
    return false;
  }
  SendToPlayer(player, PlayCrimeReportForPlayerRpc,
               RpcPayload(suspect.id, inVehicle, model, colour, crime, position));
  return true;
}

// The name fills a field of 32 bytes and must leave room for its terminator.
bool SetPlayerShopName(Player& player, std::string_view name) {
  if (name.size() >= kShopNameBytes) return false;
  std::array<char, kShopNameBytes> field{};
  name.copy(field.data(), name.size());
  net::BitStream payload;
  payload.WriteBytes(field.data(), static_cast<int>(field.size()));
  SendToPlayer(player, SetPlayerShopNameRpc, payload);
  return true;
}

// A skill number out of range changes nothing and still gives 1.
bool SetPlayerSkillLevel(Player& player, cell skill, uint16_t level) {
  player.SetSkillLevel(skill, level);
  return true;
}

bool DisableRemoteVehicleCollisions(Player& player, bool disable) {
  SendToPlayer(player, DisableRemoteVehicleCollisionsRpc, RpcPayload(disable));
  return true;
}

constexpr ScriptNativeEntry kPresentationNatives[] = {
    Native<ShowPlayerDialog>("ShowPlayerDialog"),
    Native<PlayCrimeReportForPlayer>("PlayCrimeReportForPlayer"),
    Native<PlayAudioStreamForPlayer>("PlayAudioStreamForPlayer"),
    Native<StopAudioStreamForPlayer>("StopAudioStreamForPlayer"),
    Native<SetPlayerShopName>("SetPlayerShopName"),
    Native<SetPlayerSkillLevel>("SetPlayerSkillLevel"),
    Native<DisableRemoteVehicleCollisions>("DisableRemoteVehicleCollisions"),
};

}  // namespace

std::span<const ScriptNativeEntry> PresentationNatives() { return kPresentationNatives; }
