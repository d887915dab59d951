#include "natives/animation_natives.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "natives/native_rpc.h"
#include "natives/world_lookups.h"
#include "server/world/animation_names.h"
#include "server/world/player_pool.h"

namespace {

// Mode 0 reaches the player alone, unless he is a bot, whom only those who see him watch; any
// other mode reaches those who see him first. `alsoSelf` says whether the player gets it then.
void SendToWatchers(const Player& player, RpcId id, const net::BitStream& payload, cell mode,
                    bool alsoSelf) {
  WorldHost& game = player.Game();
  if (mode == 0 && !game.playerPool->npc[player.id]) {
    SendToPlayer(player, id, payload);
    return;
  }
  game.SendRpcToPlayerStreamers(id, payload, player.id, kWorldChannel);
  if (alsoSelf) SendToPlayer(player, id, payload);
}

bool ApplyAnimation(const Player& player, std::string_view library, std::string_view name,
                    float delta, bool loop, bool lockX, bool lockY, bool freeze, int32_t time,
                    cell mode) {
  net::BitStream payload = RpcPayload(player.id);
  WriteShortText(payload, library);
  WriteShortText(payload, name);
  payload.Write(delta);
  for (const bool flag : {loop, lockX, lockY, freeze}) payload.Write(flag);
  payload.Write(time);
  // From mode 2 (or a negative one) the animation is for the others only.
  SendToWatchers(player, ApplyAnimationRpc, payload, mode, static_cast<ucell>(mode) <= 1);
  return true;
}

bool ClearAnimations(const Player& player, cell mode) {
  SendToWatchers(player, ClearAnimationsRpc, RpcPayload(player.id), mode, true);
  return true;
}

cell GetPlayerAnimationIndex(const Player& player) {
  const uint32_t animation = player.onFootReport.animation;
  if (player.State() != PlayerState::OnFoot || animation == 0) return 0;
  return static_cast<int16_t>(animation);
}

bool GetAnimationName(int32_t index, StringRef library, cell librarySize, StringRef name,
                      cell nameSize) {
  const std::optional<std::string_view> entry = AnimationNameTable::GetName(index);
  if (!entry) return false;
  const size_t colon = entry->find(':');
  if (colon == std::string_view::npos) return false;
  library.Store(entry->substr(0, colon), librarySize);
  name.Store(entry->substr(colon + 1), nameSize);
  return true;
}

bool SetPlayerSpecialAction(const Player& player, uint8_t action) {
  SendToPlayer(player, SetPlayerSpecialActionRpc, RpcPayload(action));
  return true;
}

cell GetPlayerSpecialAction(const Player& player) {
  return player.State() == PlayerState::OnFoot ? player.onFootReport.specialAction : 0;
}

// Playing and clearing report success even for a player who is not there.
constexpr ScriptNativeEntry kAnimationNatives[] = {
    Native<ApplyAnimation, OnFailure<1>>("ApplyAnimation"),
    Native<ClearAnimations, OnFailure<1>>("ClearAnimations"),
    Native<GetPlayerAnimationIndex>("GetPlayerAnimationIndex"),
    Native<GetAnimationName>("GetAnimationName"),
    Native<SetPlayerSpecialAction>("SetPlayerSpecialAction"),
    Native<GetPlayerSpecialAction>("GetPlayerSpecialAction"),
};

}  // namespace

std::span<const ScriptNativeEntry> AnimationNatives() { return kAnimationNatives; }
