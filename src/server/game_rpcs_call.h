// What the handlers of the players' action and interface RPCs share: the tests that a row of the
// table asks for before its handler runs, and the call that the handler then gets. Main thread
// only, inside the packet pump.
#pragma once

#include <cstdint>
#include <memory>

#include "net/peer/packet.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_reader.h"
#include "protocol/limits.h"
#include "protocol/rpc_ids.h"
#include "server/game_events.h"

class GameServer;
class Player;
class PlayerPool;

// What an RPC needs before its handler runs, besides a sender who is a connected player. A call
// that lacks any of it is dropped unseen.
enum class RpcNeeds : uint32_t {
  None = 0,
  Payload = 1u << 0,       // At least one bit.
  Running = 1u << 1,       // A gamemode runs.
  Ready = 1u << 2,         // The sender's connection answered the join challenge, or he is a bot.
  PlayerObject = 1u << 3,  // His record exists.
};

constexpr RpcNeeds operator|(RpcNeeds left, RpcNeeds right) {
  return static_cast<RpcNeeds>(static_cast<uint32_t>(left) | static_cast<uint32_t>(right));
}

constexpr bool HasNeed(RpcNeeds needs, RpcNeeds need) {
  return (static_cast<uint32_t>(needs) & static_cast<uint32_t>(need)) != 0;
}

// One call of a handler. The reader fails at the first field that runs past the payload's bits, so
// a handler reads what it expects and tests `reader.Ok()` once.
struct RpcCall {
  GameServer& game;
  const RpcInvocation& invocation;
  // The caller's player id, 65535 for a caller who is no player.
  PlayerIndex sender;
  MessageReader& reader;
  // The sender's record, held for the whole call when the row needs it, so that it outlives a
  // script that removes him; empty otherwise.
  std::shared_ptr<Player> player;

  PlayerPool& Players() const;
  // Whether the sender is still the player whose record the call holds: a script may have kicked
  // him, and a newcomer may even have taken his id, inside an event.
  bool SenderStays() const;
  // To the caller alone: high priority, reliable, channel 0, no time stamp.
  void Reply(RpcId id, const net::BitStream& parameters) const;
};

using RpcBody = void (*)(RpcCall& call);

// The filterscripts first; the gamemode only when none of them took the event.
template <typename... Parameters>
void RaiseUnlessFilterScriptsTakeIt(GameServer& game, const Event<Parameters...>& event,
                                    std::type_identity_t<Parameters>... arguments) {
  FilterScripts* const filterScripts = FilterScriptsOf(game);
  if (filterScripts && filterScripts->Raise(event, arguments...) != 0) return;
  if (GameMode* const gameMode = GameModeOf(game)) gameMode->Raise(event, arguments...);
}

// The gamemode first, then the filterscripts; the results are ignored.
template <typename... Parameters>
void RaiseInGameModeThenFilterScripts(GameServer& game, const Event<Parameters...>& event,
                                      std::type_identity_t<Parameters>... arguments) {
  if (GameMode* const gameMode = GameModeOf(game)) gameMode->Raise(event, arguments...);
  if (FilterScripts* const filterScripts = FilterScriptsOf(game)) {
    filterScripts->Raise(event, arguments...);
  }
}

// Players' actions.
void HandlePlayerTextRpc(RpcCall& call);
void HandleCommandTextRpc(RpcCall& call);
void HandlePlayerRequestClassRpc(RpcCall& call);
void HandlePlayerRequestSpawnRpc(RpcCall& call);
void HandlePlayerSpawnRpc(RpcCall& call);
void HandlePlayerDeathRpc(RpcCall& call);
void HandlePlayerEnterVehicleRpc(RpcCall& call);
void HandlePlayerExitVehicleRpc(RpcCall& call);
void HandleVehicleDamageRpc(RpcCall& call);
void HandleVehicleModEventRpc(RpcCall& call);
void HandleVehicleDeathReportRpc(RpcCall& call);
void HandleInteriorChangeRpc(RpcCall& call);
void HandleScriptCashRpc(RpcCall& call);
void HandleDamageRpc(RpcCall& call);
void HandleActorDamageRpc(RpcCall& call);

// Interface and object events.
void HandleClickMapRpc(RpcCall& call);
void HandlePickUpPickupRpc(RpcCall& call);
void HandleSelectedMenuRowRpc(RpcCall& call);
void HandleMenuExitRpc(RpcCall& call);
void HandlePlayerDialogResponseRpc(RpcCall& call);
void HandlePlayerClickPlayerRpc(RpcCall& call);
void HandleEditAttachedObjectRpc(RpcCall& call);
void HandleEditObjectRpc(RpcCall& call);
void HandleSelectObjectRpc(RpcCall& call);
void HandleSelectTextDrawRpc(RpcCall& call);
void HandleSendClientCheckRpc(RpcCall& call);
void HandlePlayerCameraTargetRpc(RpcCall& call);
void HandleScoresAndPingsRpc(RpcCall& call);
void HandleServerStatsRpc(RpcCall& call);
void HandleRelayToAllRpc(RpcCall& call);
