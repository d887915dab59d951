// The RPCs of what the player does with the interface and with objects: map, player and text draw
// clicks, menus, dialogs, pickups, object and attachment edits, object selection, client checks
// and the camera target; and his requests for the scoreboard and the network statistics.
#include <array>
#include <bit>
#include <string>

#include "net/delivery/connection_statistics.h"
#include "protocol/channels.h"
#include "server/game_rpcs_call.h"
#include "server/game_server.h"
#include "server/world/object_pool.h"
#include "server/world/player_pool.h"

namespace {

inline constexpr uint8_t kMaxDialogTextLength = 128;
inline constexpr int kMaxObjectId = kObjectCapacity - 1;
inline constexpr uint16_t kFirstPlayerTextDrawId = 2048;
inline constexpr uint32_t kScoresIntervalMs = 2000;

// How the sender sees an object that he selected or edited.
enum class ObjectKind : int32_t { None = 0, Global = 1, PlayerObject = 2 };

bool HasGlobalObject(const RpcCall& call, int id) {
  const ObjectPool* const objects = call.game.objectPool.get();
  return objects && id <= kMaxObjectId && objects->Get(id) != nullptr;
}

bool HasPlayerObject(const RpcCall& call, int id) {
  const ObjectPool* const objects = call.game.objectPool.get();
  return objects && id <= kMaxObjectId && objects->GetForPlayer(call.sender, id) != nullptr;
}

EventValue Cell(float value) { return std::bit_cast<EventValue>(value); }

}  // namespace

void HandleClickMapRpc(RpcCall& call) {
  const auto x = call.reader.Read<float>();
  const auto y = call.reader.Read<float>();
  const auto z = call.reader.Read<float>();
  if (!call.reader.Ok()) return;
  RaiseInGameModeThenFilterScripts(call.game, events::OnPlayerClickMap, call.sender, x, y, z);
}

void HandlePickUpPickupRpc(RpcCall& call) {
  // Not tested against the pickups: the scripts get the id as sent.
  const auto pickup = call.reader.Read<int32_t>();
  if (!call.reader.Ok()) return;
  RaiseInGameModeThenFilterScripts(call.game, events::OnPlayerPickUpPickup, call.sender, pickup);
}

void HandleSelectedMenuRowRpc(RpcCall& call) {
  const auto row = call.reader.Read<uint8_t>();
  if (!call.reader.Ok()) return;
  RaiseInGameModeThenFilterScripts(call.game, events::OnPlayerSelectedMenuRow, call.sender, row);
}

void HandleMenuExitRpc(RpcCall& call) {
  RaiseInGameModeThenFilterScripts(call.game, events::OnPlayerExitedMenu, call.sender);
}

void HandlePlayerDialogResponseRpc(RpcCall& call) {
  const auto dialog = call.reader.Read<uint16_t>();
  const auto response = call.reader.Read<uint8_t>();
  const auto listItem = call.reader.Read<int16_t>();
  const auto length = call.reader.Read<uint8_t>();
  // Any other length leaves the text empty and is answered all the same.
  const bool hasText = length >= 1 && length <= kMaxDialogTextLength;
  std::string text = hasText ? call.reader.ReadText(length) : std::string();
  if (!call.reader.Ok()) return;
  if (call.player->dialogId != dialog) return;
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  // The dialog stays current: a client may answer it again.
  if (FilterScripts* const filterScripts = FilterScriptsOf(call.game)) {
    filterScripts->Raise(events::OnDialogResponse, call.sender, dialog, response, listItem, text);
  }
  if (GameMode* const gameMode = GameModeOf(call.game)) {
    gameMode->Raise(events::OnDialogResponse, call.sender, dialog, response, listItem, text);
  }
}

void HandlePlayerClickPlayerRpc(RpcCall& call) {
  const auto clicked = call.reader.Read<uint16_t>();
  const auto source = call.reader.Read<uint8_t>();
  if (!call.reader.Ok() || !call.Players().IsConnected(clicked)) return;
  RaiseInFilterScriptsThenGameMode(call.game, events::OnPlayerClickPlayer, call.sender, clicked,
                                   source);
}

void HandleEditAttachedObjectRpc(RpcCall& call) {
  if (call.player->editingAttachment == 0) return;
  const auto response = call.reader.Read<int32_t>();
  const auto slot = call.reader.Read<int32_t>();
  const auto attachment = call.reader.Read<AttachedObjectSlot>();
  if (!call.reader.Ok()) return;
  // Nothing is stored: the scripts decide what to keep. The edit goes on until a script ends it.
  const AttachedObjectSlot& a = attachment;
  RaiseUnlessFilterScriptsTakeIt(
      call.game, events::OnPlayerEditAttachedObject, call.sender, response, slot, a.model, a.bone,
      Cell(a.offset.x), Cell(a.offset.y), Cell(a.offset.z), Cell(a.rotation.x), Cell(a.rotation.y),
      Cell(a.rotation.z), Cell(a.scale.x), Cell(a.scale.y), Cell(a.scale.z));
}

void HandleEditObjectRpc(RpcCall& call) {
  if (call.player->editingObject == 0) return;
  const bool playerObject = call.reader.Read<bool>();
  const auto object = call.reader.Read<uint16_t>();
  const auto response = call.reader.Read<int32_t>();
  std::array<float, 6> placement{};
  for (float& value : placement) value = call.reader.Read<float>();
  if (!call.reader.Ok()) return;
  if (!(playerObject ? HasPlayerObject(call, object) : HasGlobalObject(call, object))) return;
  const auto [x, y, z, rx, ry, rz] = placement;
  RaiseUnlessFilterScriptsTakeIt(call.game, events::OnPlayerEditObject, call.sender,
                                 playerObject ? 1 : 0, object, response, x, y, z, rx, ry, rz);
}

void HandleSelectObjectRpc(RpcCall& call) {
  call.reader.Read<int32_t>();  // The client's kind; the server knows better.
  const auto object = call.reader.Read<uint16_t>();
  const auto model = call.reader.Read<int32_t>();
  const auto x = call.reader.Read<float>();
  const auto y = call.reader.Read<float>();
  const auto z = call.reader.Read<float>();
  if (!call.reader.Ok()) return;
  ObjectKind kind = ObjectKind::None;
  if (HasGlobalObject(call, object)) {
    kind = ObjectKind::Global;
  } else if (HasPlayerObject(call, object)) {
    kind = ObjectKind::PlayerObject;
  } else {
    return;
  }
  RaiseUnlessFilterScriptsTakeIt(call.game, events::OnPlayerSelectObject, call.sender,
                                 static_cast<EventValue>(kind), object, model, x, y, z);
}

void HandleSelectTextDrawRpc(RpcCall& call) {
  // A click too short to carry an id counts as 65535, which names no text draw.
  auto id = call.reader.Read<uint16_t>();
  if (!call.reader.Ok()) id = kNoTextDraw;
  const auto playerTextDraw = static_cast<uint16_t>(id - kFirstPlayerTextDrawId);
  if (playerTextDraw < kPlayerTextDrawCapacity) {
    RaiseUnlessFilterScriptsTakeIt(call.game, events::OnPlayerClickPlayerTextDraw, call.sender,
                                   playerTextDraw);
  } else {
    RaiseUnlessFilterScriptsTakeIt(call.game, events::OnPlayerClickTextDraw, call.sender, id);
  }
}

void HandleSendClientCheckRpc(RpcCall& call) {
  // Values that the payload lacks are 0.
  const auto type = call.reader.Read<uint8_t>();
  const auto address = call.reader.Read<int32_t>();
  const auto checksum = call.reader.Read<uint8_t>();
  // The gamemode is not asked: the check is the filterscripts' business.
  if (FilterScripts* const filterScripts = FilterScriptsOf(call.game)) {
    filterScripts->Raise(events::OnClientCheckResponse, call.sender, type, address, checksum);
  }
}

void HandlePlayerCameraTargetRpc(RpcCall& call) {
  // The four ids come as one block: without all of it, all four are 0.
  struct Target {
    uint16_t object, vehicle, player, actor;
  };
  const auto target = call.reader.Read<Target>();
  call.player->StoreCameraTarget(target.object, target.vehicle, target.player, target.actor);
}

void HandleScoresAndPingsRpc(RpcCall& call) {
  const NetTime now = GameServer::GetTime();
  PlayerPool& players = call.Players();
  // A slot unused for weeks is answered at once.
  if (MsSince(players.lastScoresReplyMs[call.sender], now) < kScoresIntervalMs) return;
  players.lastScoresReplyMs[call.sender] = now;
  NetServerInterface& net = call.game.Net();
  net::BitStream reply;
  for (int id = 0; id <= players.HighestId(); ++id) {
    if (!players.connected[id]) continue;
    reply.Write<uint16_t>(static_cast<uint16_t>(id));
    reply.Write<int32_t>(players.score[id]);
    reply.Write<int32_t>(net.GetLastPing(net.GetPlayerIDFromIndex(id)));
  }
  reply.Write<uint16_t>(static_cast<uint16_t>(players.distinctAddresses));
  call.Reply(ScoresAndPingsRpc, reply);
}

void HandleServerStatsRpc(RpcCall& call) {
  if (!call.Players().admin[call.sender]) return;
  const ConnectionStatistics* const statistics =
      call.game.Net().CollectStatistics(UNASSIGNED_PLAYER_ID);
  if (!statistics) return;
  net::BitStream reply;
  reply.WriteBytes(statistics, sizeof(ConnectionStatistics));
  call.Reply(ServerStatsRpc, reply);
}

void HandleRelayToAllRpc(RpcCall& call) {
  const auto value = call.reader.Read<uint16_t>();
  if (!call.reader.Ok()) return;
  net::BitStream relay;
  relay.Write<uint16_t>(value);
  const RpcId id = RelayedToAllRpc;
  // To every connected system, the sender included.
  call.game.Net().SendRpcWithoutReply(reinterpret_cast<const char*>(&id), &relay,
                                      PacketPriority::High, PacketReliability::Reliable,
                                      kReplyChannel, UNASSIGNED_PLAYER_ID, true, false);
}
