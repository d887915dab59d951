/*
 * Binds each action and interface RPC id to its handler through one constant table and checks a
 * call's preconditions before the handler sees it. The network layer calls a small function made
 * for one table row; that function passes the row to a shared gate, which tests the payload, the
 * game state and the sender, then builds the call object and runs the row's handler. Registration
 * and removal walk the same table, so an RPC is added or changed in one row. The call object lives
 * on the gate's stack, and a handler must not keep it.
 */
#include "server/game_rpcs.h"

#include <array>
#include <cstddef>
#include <utility>

#include "net/peer/net_server_interface.h"
#include "protocol/channels.h"
#include "server/game_rpcs_call.h"
#include "server/game_server.h"
#include "server/log.h"
#include "server/world/player_pool.h"

namespace {

using enum RpcNeeds;

struct RpcRow {
  RpcId id;
  RpcNeeds needs;
  RpcBody body;
  // Logged with the sender's id for a call without a payload; otherwise such a call goes unseen.
  const char* emptyPayloadWarning = nullptr;
};

// A row without PlayerObject may reach its handler with an empty record, so
// HandlePlayerRequestSpawnRpc tests call.player itself, while handlers whose row asks for the
// record use it untested. Dropping a flag here therefore means adding a test there.
constexpr RpcRow kRows[] = {
    {PlayerTextRpc, Payload | Ready | PlayerObject, HandlePlayerTextRpc},
    {CommandTextRpc, Payload | Running | Ready | PlayerObject, HandleCommandTextRpc},
    {PlayerRequestClassRpc, Payload | Running | PlayerObject, HandlePlayerRequestClassRpc},
    {PlayerRequestSpawnRpc, Running | Ready, HandlePlayerRequestSpawnRpc},
    {PlayerSpawnRpc, Running | PlayerObject, HandlePlayerSpawnRpc},
    {PlayerDeathRpc, Payload | Running | PlayerObject, HandlePlayerDeathRpc},
    {PlayerEnterVehicleRpc, Payload | Running | PlayerObject, HandlePlayerEnterVehicleRpc},
    {PlayerExitVehicleRpc, Payload | Running | PlayerObject, HandlePlayerExitVehicleRpc},
    {VehicleDamageRpc, Payload | Running, HandleVehicleDamageRpc},
    {VehicleModEventRpc, Payload | Running | Ready | PlayerObject, HandleVehicleModEventRpc},
    {VehicleDeathReportRpc, Payload | Running | PlayerObject, HandleVehicleDeathReportRpc},
    {InteriorChangeRpc, Payload | PlayerObject, HandleInteriorChangeRpc},
    {ScriptCashRpc, Payload, HandleScriptCashRpc},
    {DamageRpc, Payload, HandleDamageRpc},
    {ActorDamageRpc, Payload, HandleActorDamageRpc},

    {ClickMapRpc, Payload | PlayerObject, HandleClickMapRpc},
    {PickUpPickupRpc, Payload | Running, HandlePickUpPickupRpc},
    {SelectedMenuRowRpc, Payload, HandleSelectedMenuRowRpc},
    {MenuExitRpc, None, HandleMenuExitRpc},
    {PlayerDialogResponseRpc, Payload | Ready | PlayerObject, HandlePlayerDialogResponseRpc,
     "Warning: PlayerDialogResponse crash exploit from PlayerId: %u"},
    {PlayerClickPlayerRpc, Payload, HandlePlayerClickPlayerRpc},
    {EditAttachedObjectRpc, Payload | Running | PlayerObject, HandleEditAttachedObjectRpc},
    {EditObjectRpc, Payload | Running | PlayerObject, HandleEditObjectRpc},
    {SelectObjectRpc, Payload | Running, HandleSelectObjectRpc},
    {SelectTextDrawRpc, Payload | Running, HandleSelectTextDrawRpc},
    {SendClientCheckRpc, Payload | Running, HandleSendClientCheckRpc},
    {PlayerCameraTargetRpc, Payload | Running | PlayerObject, HandlePlayerCameraTargetRpc},
    {ScoresAndPingsRpc, Ready, HandleScoresAndPingsRpc},
    {ServerStatsRpc, None, HandleServerStatsRpc},
    {RelayToAllRpc, Payload | Running, HandleRelayToAllRpc},
};

// Points into the static table, so the pointer stays valid for the life of the process.
const char* IdOf(const RpcRow& row) { return reinterpret_cast<const char*>(&row.id); }

// Applies the row's tests in one place, then runs its handler.
void Serve(const RpcRow& row, const RpcInvocation& invocation) {
  GameServer* const game = TheGame();
  if (!game) return;
  // An address that is no player's gives -1, which is 65535 as a player id.
  const auto sender = static_cast<PlayerIndex>(game->Net().GetIndexFromPlayerID(invocation.caller));
  const bool hasPayload = invocation.payload != nullptr && invocation.payloadBits > 0;
  // This comes before the tests of the game state and the sender, so the warning is logged even
  // for a caller who is no player, with 65535 as the id.
  if (HasNeed(row.needs, Payload) && !hasPayload) {
    if (row.emptyPayloadWarning) ServerLog(row.emptyPayloadWarning, unsigned{sender});
    return;
  }
  if (HasNeed(row.needs, Running) && game->State() != GameState::Running) return;
  PlayerPool* const players = game->playerPool.get();
  // Handlers index per-player arrays such as name and admin with the sender untested, so everyone
  // who is not connected must be stopped here.
  if (!players || !players->IsConnected(sender)) return;
  if (HasNeed(row.needs, Ready) && !players->IsConnectionReady(sender)) return;
  // Held for every row; only rows with PlayerObject refuse a missing record.
  std::shared_ptr<Player> player = players->Hold(sender);
  if (HasNeed(row.needs, PlayerObject) && !player) return;

  // Without a payload the reader covers zero bits, so a handler that reads anyway fails at its
  // first field.
  MessageReader reader(hasPayload ? invocation.payload : nullptr,
                       hasPayload ? invocation.payloadBits : 0);
  RpcCall call{*game, invocation, sender, reader, std::move(player)};
  row.body(call);
}

// The callback gets the invocation and no row, so the row number is part of the function's type.
template <size_t Row>
void Dispatch(RpcInvocation* invocation) {
  Serve(kRows[Row], *invocation);
}

template <size_t... Rows>
constexpr std::array<RpcHandler, sizeof...(Rows)> MakeHandlers(std::index_sequence<Rows...>) {
  return {&Dispatch<Rows>...};
}

// Entry n serves row n: entry 0 is Dispatch<0>, which runs the handler of PlayerTextRpc. The size
// follows the table.
constexpr auto kHandlers = MakeHandlers(std::make_index_sequence<std::size(kRows)>());

}  // namespace

PlayerPool& RpcCall::Players() const { return *game.playerPool; }

// The connection test alone is not enough: if player 5 is kicked inside an event and a newcomer
// gets id 5, the id is connected again but its record is another one.
bool RpcCall::SenderStays() const {
  const PlayerPool* const players = game.playerPool.get();
  return players && players->IsConnected(sender) && players->Holds(sender, player.get());
}

void RpcCall::Reply(RpcId id, const net::BitStream& parameters) const {
  game.Net().SendRpcWithoutReply(reinterpret_cast<const char*>(&id), &parameters,
                                 PacketPriority::High, PacketReliability::Reliable, kReplyChannel,
                                 invocation.caller, false, false);
}

void RegisterActionRpcs(NetServerInterface& net) {
  for (size_t row = 0; row < std::size(kRows); ++row)
    net.RegisterRpc(IdOf(kRows[row]), kHandlers[row]);
}

void UnregisterActionRpcs(NetServerInterface& net) {
  for (const RpcRow& row : kRows) {
    if (row.id != ActorDamageRpc) net.UnregisterRpc(IdOf(row));
  }
}
