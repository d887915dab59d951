// The RPCs of the player's own actions: chat, commands, class and spawn requests, spawning, death,
// vehicles entered, left, damaged, modified and reported dead, interiors, script cash and damage.
#include <string>

#include "server/chat_text.h"
#include "server/console/settings.h"
#include "server/game_rpcs_call.h"
#include "server/game_server.h"
#include "server/log.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle.h"
#include "server/world/vehicle_pool.h"

namespace {

inline constexpr size_t kMaxChatTextLength = 128;
inline constexpr uint32_t kMinCommandLength = 2;
inline constexpr uint32_t kMaxCommandLength = 255;
// Both this limit and the skin limit are inclusive: class 318 and skin 319 still pass.
inline constexpr uint32_t kMaxClassIndex = 318;
inline constexpr uint32_t kMaxSpawnSkin = 319;
inline constexpr uint32_t kSpawnBanMs = 600000;
inline constexpr uint32_t kEveryColour = 0xFFFFFFFF;
inline constexpr int kMaxVehicleId = kVehicleCapacity - 1;

// The values are those sent by the client. Any 32-bit number can be cast to this type, so a switch
// over it must expect values that have no name.
enum class VehicleModType : uint32_t { Paintjob = 1, Component = 2, Colours = 3, ModShop = 4 };

// The vehicle of a reported id, when the pool has one.
Vehicle* VehicleOf(const RpcCall& call, uint32_t id) {
  // Null stands for a missing pool, an id past the last slot and an empty slot alike. The bound is
  // tested before the lookup, so callers may pass an id straight from the payload.
  VehiclePool* const vehicles = call.game.vehiclePool.get();
  return vehicles && id <= kMaxVehicleId ? vehicles->Get(static_cast<int>(id)) : nullptr;
}

}  // namespace

// The table does not ask for a running gamemode here, so chat works without one: the gamemode
// takes over the line when it exists, and otherwise this handler broadcasts it.
void HandlePlayerTextRpc(RpcCall& call) {
  std::string text = call.reader.ReadText8(kMaxChatTextLength);
  if (!call.reader.Ok()) return;
  // Cleaned before anything else uses it, so the log and the scripts see the same text. Logging
  // comes before the scripts, so a line that they suppress is still logged.
  SanitizeChatText(text);
  if (Config().chatLogging != 0) {
    // The line is the client's: it may not forge another one in the log.
    ServerLog("[chat] [%s]: %s", call.Players().name[call.sender].c_str(), OnOneLine(text).c_str());
  }
  FilterScripts* const filterScripts = FilterScriptsOf(call.game);
  // Here 0 stops the line. For commands it is the other way round: a nonzero result means that a
  // script took the command.
  if (filterScripts && filterScripts->Raise(events::OnPlayerText, call.sender, text) == 0) return;
  if (GameMode* const gameMode = GameModeOf(call.game)) {
    // It sends the line itself when the script lets it pass, and only to a sender who stays.
    gameMode->OnPlayerText(call.sender, text);
    return;
  }
  // The scripts may have shortened the line; it goes out as they left it.
  if (call.SenderStays()) call.player->BroadcastChat(text);
}

void HandleCommandTextRpc(RpcCall& call) {
  const auto length = call.reader.Read<uint32_t>();
  // The announced length is tested before any text is read, so a huge number never reaches
  // ReadText.
  if (!call.reader.Require(length >= kMinCommandLength && length <= kMaxCommandLength)) return;
  std::string text = call.reader.ReadText(length);
  if (!call.reader.Ok()) return;
  SanitizeChatText(text);
  // Tested again because cleaning can change the size: a text announced with 2 characters that
  // keeps only 1 is dropped here.
  if (text.size() < kMinCommandLength) return;
  if (FilterScripts* const filterScripts = FilterScriptsOf(call.game)) {
    if (filterScripts->Raise(events::OnPlayerCommandText, call.sender, text) != 0) return;
  }
  GameMode* const gameMode = GameModeOf(call.game);
  // The unknown command message needs a gamemode that was asked and returned 0; without a gamemode
  // the sender gets no answer.
  if (!gameMode || gameMode->Raise(events::OnPlayerCommandText, call.sender, text) != 0) return;
  // A script may kick the sender and still return 0.
  if (call.SenderStays()) {
    call.game.SendMessageTextToPlayer(call.sender, kEveryColour, "SERVER: Unknown command.");
  }
}

void HandlePlayerRequestClassRpc(RpcCall& call) {
  const auto classIndex = call.reader.Read<uint32_t>();
  if (!call.reader.Ok() || classIndex > kMaxClassIndex) return;
  // An index from classCount up to 318 is not an error: with 10 classes, index 12 leaves the spawn
  // information as it was, yet the events and the reply follow. The information is stored before
  // the events so that the scripts can change it.
  if (classIndex < static_cast<uint32_t>(call.game.classCount)) {
    call.player->StoreSpawnInfo(call.game.classes[classIndex]);
  }
  const auto index = static_cast<EventValue>(classIndex);
  if (FilterScripts* const filterScripts = FilterScriptsOf(call.game)) {
    // The filterscripts' result is ignored; only the gamemode's goes into the reply.
    filterScripts->Raise(events::OnPlayerRequestClass, call.sender, index);
  }
  cell result = 1;
  if (GameMode* const gameMode = GameModeOf(call.game)) {
    result = gameMode->Raise(events::OnPlayerRequestClass, call.sender, index);
  }
  if (!call.SenderStays()) return;
  // The spawn information as the scripts left it.
  net::BitStream reply;
  reply.Write<uint8_t>(static_cast<uint8_t>(result));
  reply.Write(call.player->spawnInfo);
  call.Reply(PlayerRequestClassRpc, reply);
}

void HandlePlayerRequestSpawnRpc(RpcCall& call) {
  FilterScripts* const filterScripts = FilterScriptsOf(call.game);
  // Both sides must agree: a 0 from the filterscripts refuses the spawn, and the gamemode is then
  // not asked.
  bool allowed =
      !filterScripts || filterScripts->Raise(events::OnPlayerRequestSpawn, call.sender) != 0;
  GameMode* const gameMode = GameModeOf(call.game);
  if (gameMode && allowed)
    allowed = gameMode->Raise(events::OnPlayerRequestSpawn, call.sender) != 0;
  if (!call.SenderStays()) return;
  // HandlePlayerSpawnRpc looks for this flag when the client reports its spawn. A refusal does not
  // clear a permission given earlier. The record may be missing here, and then the answer goes out
  // without a flag being set.
  if (allowed && call.player) call.player->spawnAllowed = true;
  net::BitStream reply;
  reply.Write<uint8_t>(allowed ? 1 : 0);
  call.Reply(PlayerRequestSpawnRpc, reply);
}

void HandlePlayerSpawnRpc(RpcCall& call) {
  // The reference outlives a kick during the handler, because the call holds the record.
  Player& player = *call.player;
  // The cast to unsigned also refuses negative skins: -1 becomes 4294967295, far above 319.
  if (!player.spawnInfoSet || static_cast<uint32_t>(player.spawnInfo.skin) > kMaxSpawnSkin) return;
  // Bots need no permission, so the flag counts for human players only.
  if (!call.Players().npc[call.sender] && !player.spawnAllowed) {
    // A client that spawns without asking is no honest one. The ban is the network layer's alone:
    // it ends with the process, and after ten minutes.
    if (call.invocation.caller != UNASSIGNED_PLAYER_ID) {
      const std::string address = call.invocation.caller.FormatAddress(false);
      // The ban is entered before the kick, so it already stands when the client is dropped.
      call.game.Net().AddToBanList(address.c_str(), kSpawnBanMs);
    }
    call.game.KickPlayer(call.sender);
    return;
  }
  player.DoSpawn();
  // The spawn may have cost the sender his place, and the event names him by id alone.
  if (!call.SenderStays()) return;
  RaiseInFilterScriptsThenGameMode(call.game, events::OnPlayerSpawn, call.sender);
}

void HandlePlayerDeathRpc(RpcCall& call) {
  const auto reason = call.reader.Read<uint8_t>();
  const auto killer = call.reader.Read<uint16_t>();
  if (!call.reader.Ok()) return;
  // The killer's id is passed on as sent, without a test that such a player is connected.
  call.player->Die(reason, killer);
}

void HandlePlayerEnterVehicleRpc(RpcCall& call) {
  // A report too short for its fields still counts, with 0 for what is missing.
  const auto vehicle = call.reader.Read<uint16_t>();
  // A payload of just 16 bits gives the vehicle and a 0 here, so the sender enters as no
  // passenger.
  const auto passenger = call.reader.Read<uint8_t>();
  if (vehicle == kNoVehicle) {
    call.game.KickPlayer(call.sender);
    return;
  }
  // An id without a vehicle is ignored, while the reserved id above costs the sender his
  // connection.
  if (VehicleOf(call, vehicle)) call.player->EnterVehicle(vehicle, passenger != 0);
}

void HandlePlayerExitVehicleRpc(RpcCall& call) {
  const auto vehicle = call.reader.Read<uint16_t>();
  if (!call.reader.Ok()) return;
  if (vehicle == kNoVehicle) {
    call.game.KickPlayer(call.sender);
    return;
  }
  // The id is not looked up in the pool first, unlike on entering, so ExitVehicle may get one
  // whose vehicle is gone.
  call.player->ExitVehicle(vehicle);
}

void HandleVehicleDamageRpc(RpcCall& call) {
  const auto id = call.reader.Read<uint16_t>();
  const auto damageA = call.reader.Read<uint32_t>();
  const auto damageB = call.reader.Read<uint32_t>();
  const auto damageC = call.reader.Read<uint8_t>();
  const auto damageD = call.reader.Read<uint8_t>();
  if (!call.reader.Ok()) return;
  Vehicle* const vehicle = VehicleOf(call, id);
  // Only the driver's report counts; one from a passenger or a bystander is dropped.
  if (!vehicle || vehicle->driver != call.sender) return;
  vehicle->SetDamageStatus(call.sender, damageA, damageB, damageC, damageD);
}

void HandleVehicleModEventRpc(RpcCall& call) {
  // The field is 32 bits wide on the wire but only the low 16 count: 65541 is taken as vehicle 5.
  // All tests and calls below use the cut id.
  const auto id = static_cast<uint16_t>(call.reader.Read<uint32_t>());
  const auto value1 = call.reader.Read<uint32_t>();
  const auto value2 = call.reader.Read<uint32_t>();
  const auto type = static_cast<VehicleModType>(call.reader.Read<uint32_t>());
  if (!call.reader.Ok()) return;
  Vehicle* const vehicle = VehicleOf(call, id);
  Player& player = *call.player;
  // The vehicle must exist, be streamed to the sender and be the one his record names. He need not
  // be its driver.
  if (!vehicle || !player.streamedVehicles.Has(id) || player.vehicle != id) return;
  // A type outside 1 to 4, such as 0 or 5, matches no case and changes nothing.
  switch (type) {
    case VehicleModType::Paintjob:
      vehicle->SetPaintjob(call.sender, static_cast<uint8_t>(value1));
      break;
    case VehicleModType::Component:
      vehicle->AddComponent(call.sender, static_cast<uint16_t>(value1));
      break;
    case VehicleModType::Colours:
      // The colours are signed, so 4294967295 on the wire arrives as -1.
      vehicle->SetColor(call.sender, static_cast<int32_t>(value1), static_cast<int32_t>(value2));
      break;
    case VehicleModType::ModShop:
      player.SetModShopState(id, static_cast<int32_t>(value1), static_cast<int32_t>(value2));
      break;
  }
}

void HandleVehicleDeathReportRpc(RpcCall& call) {
  const auto id = call.reader.Read<uint16_t>();
  if (!call.reader.Ok()) return;
  Vehicle* const vehicle = VehicleOf(call, id);
  // Being streamed to the sender is the whole condition; he need not sit in the vehicle, as he
  // must for a modification.
  if (!vehicle || !call.player->streamedVehicles.Has(id)) return;
  // Anyone who sees the vehicle may report it; its tick raises the event once.
  vehicle->Die(call.sender);
}

void HandleInteriorChangeRpc(RpcCall& call) {
  const auto interior = call.reader.Read<uint8_t>();
  if (!call.reader.Ok()) return;
  Player& player = *call.player;
  // Kept before the field is overwritten, so both events report the same previous interior.
  const int32_t old = player.interior;
  player.interior = interior;
  if (GameMode* const gameMode = GameModeOf(call.game)) {
    gameMode->Raise(events::OnPlayerInteriorChange, call.sender, interior, old);
  }
  // A gamemode that set the interior meanwhile is seen here.
  if (FilterScripts* const filterScripts = FilterScriptsOf(call.game)) {
    // If the old interior is 0, the client sends 3 and the gamemode sets 5, the gamemode gets 3
    // and 0, the filterscripts 5 and 0. The record is still readable if the gamemode kicked the
    // sender, since the call holds it.
    filterScripts->Raise(events::OnPlayerInteriorChange, call.sender, player.interior, old);
  }
}

void HandleScriptCashRpc(RpcCall& call) {
  const auto first = call.reader.Read<int32_t>();
  const auto second = call.reader.Read<int32_t>();
  if (!call.reader.Ok()) return;
  // The two numbers go to the scripts as sent; nothing is stored or tested here.
  RaiseInGameModeThenFilterScripts(call.game, events::OnScriptCash, call.sender, first, second);
}

void HandleDamageRpc(RpcCall& call) {
  // The first bit picks the event. The sender is its first argument either way, so the other id is
  // the second party both when damage is taken and when it is given.
  const bool taken = call.reader.Read<bool>();
  const auto other = call.reader.Read<uint16_t>();
  const auto valueA = call.reader.Read<int32_t>();
  const auto valueB = call.reader.Read<int32_t>();
  const auto valueC = call.reader.Read<int32_t>();
  if (!call.reader.Ok()) return;
  // The server only tells the scripts: no health is changed here, and the other id is not tested.
  RaiseInFilterScriptsThenGameMode(call.game,
                                   taken ? events::OnPlayerTakeDamage : events::OnPlayerGiveDamage,
                                   call.sender, other, valueA, valueB, valueC);
}

void HandleActorDamageRpc(RpcCall& call) {
  // The payload starts with one bit that is not used. It must still be skipped, or each later
  // field would be read one bit too early.
  call.reader.SkipBits(1);
  const auto actor = call.reader.Read<uint16_t>();
  const auto valueA = call.reader.Read<int32_t>();
  const auto valueB = call.reader.Read<int32_t>();
  const auto valueC = call.reader.Read<int32_t>();
  if (!call.reader.Ok()) return;
  RaiseInFilterScriptsThenGameMode(call.game, events::OnPlayerGiveDamageActor, call.sender, actor,
                                   valueA, valueB, valueC);
}
