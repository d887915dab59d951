#include "natives/player_client_natives.h"

#include <cstdint>
#include <string_view>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"

namespace {

// 1 whether or not a file was opened, as scripts have always seen it; a recording in progress is
// closed either way, and the player's record type tells whether one runs.
bool StartRecordingPlayerData(Player& player, int32_t type, std::string_view name) {
  player.StartRecording(static_cast<RecordingType>(type), name);
  return true;
}

bool StopRecordingPlayerData(Player& player) {
  player.StopRecording();
  return true;
}

// Gives 0 also after sending: scripts were written against that result.
bool RemoveBuildingForPlayer(Player& player, int32_t model, Vector3 position, float radius) {
  SendToPlayer(player, RemoveBuildingForPlayerRpc, RpcPayload(model, position, radius));
  return false;
}

// The answer arrives as the same RPC and reaches the filterscripts.
bool SendClientCheck(Player& player, uint8_t type, uint32_t address, uint16_t offset,
                     uint16_t count) {
  player.SendClientCheckRequest(type, address, offset, count);
  return true;
}

bool PlayerPlaySound(Player& player, int32_t sound, Vector3 position) {
  SendToPlayer(player, PlayerPlaySoundRpc, RpcPayload(sound, position));
  return true;
}

constexpr ScriptNativeEntry kPlayerClientNatives[] = {
    Native<SendClientCheck>("SendClientCheck"),
    Native<PlayerPlaySound>("PlayerPlaySound"),
    Native<StartRecordingPlayerData>("StartRecordingPlayerData"),
    Native<StopRecordingPlayerData>("StopRecordingPlayerData"),
    Native<RemoveBuildingForPlayer>("RemoveBuildingForPlayer"),
};

}  // namespace

std::span<const ScriptNativeEntry> PlayerClientNatives() { return kPlayerClientNatives; }
