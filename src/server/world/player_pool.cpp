/*
 * Keeps the table of connected players: a record per slot, with arrays beside it for name, score,
 * world and the like. AddPlayer fills a slot, announces it and raises the connect event;
 * RemovePlayer raises the disconnect event while the player still counts as connected, then
 * empties the slot. Events run scripts that may remove players, so loops that can raise them hold
 * each record. The pool also copies every player's position and state and keeps a bit table of who
 * has whom streamed in. Records report those changes through the Note methods, which accept them
 * only from the record now in the slot.
 */
#include "server/world/player_pool.h"
#include "base/clock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "base/text.h"
#include "net/peer/connection_record.h"
#include "net/wire/bit_stream.h"
#include "protocol/channels.h"
#include "server/log.h"
#include "server/world/menu_pool.h"
#include "server/world/object_pool.h"
#include "server/world/vehicle_pool.h"
#include "server/world/world_events.h"
#include "server/world/world_host.h"

namespace {

constexpr float kServerTickPeriodSeconds = 30.0f;

// The name's length travels in one byte, so names must stay within 255 bytes. AddPlayer bounds
// them by kMaxPlayerNameLength before one gets here.
net::BitStream PlayerConnectMessage(PlayerIndex id, uint32_t colour, bool npc,
                                    std::string_view name) {
  net::BitStream message;
  message.Write<uint16_t>(id);
  message.Write<uint32_t>(colour);
  message.Write<uint8_t>(npc ? 1 : 0);
  message.Write<uint8_t>(static_cast<uint8_t>(name.size()));
  message.WriteBytes(name);
  return message;
}

}  // namespace

// Starting from the present time means that the time since a slot's last scores reply counts from
// the making of the pool, not from zero.
PlayerPool::PlayerPool(WorldHost& game) : game_(game) { lastScoresReplyMs.fill(GetClockMs()); }

PlayerPool::~PlayerPool() {
  // RemovePlayer ignores empty slots, so all ids can be tried. Each connected player still gets
  // his disconnect event, broadcast and log line, so the host has to be usable while the pool is
  // destroyed.
  for (int id = 0; id < kPlayerCapacity; ++id) RemovePlayer(static_cast<PlayerIndex>(id), 0);
}

bool PlayerPool::AddPlayer(PlayerIndex id, std::string_view playerName,
                           const std::string* serialText, const std::string* versionText,
                           bool isNpc) {
  // All refusals come before the first change, so a false from here or the three length tests
  // leaves the pool as it was.
  if (!IsValidId(id) || connected[id]) return false;
  if (playerName.size() > kMaxPlayerNameLength) return false;
  if (serialText && serialText->size() > kMaxSerialLength) return false;
  if (versionText && versionText->size() > kMaxVersionLength) return false;

  // Whoever still has the previous holder of the id flagged drops him now, as the next scan would
  // have: otherwise the newcomer would pass for streamed in, and never be sent.
  std::array<PlayerIndex, kPlayerCapacity> stale;
  for (const PlayerIndex receiver : WatchersOf(id, stale)) {
    if (const std::shared_ptr<Player> watcher = players_.Hold(receiver)) {
      watcher->StreamOutPlayer(id);
    }
  }

  Player& player = players_.Emplace(id, game_);
  // The copies are filled by hand because the new record has the id kNoPlayer until SetId, so
  // nothing it reported while being built could reach this slot.
  positions_[id] = player.Position();
  states_[id] = player.State();
  name[id] = std::string(playerName);
  serial[id] = serialText ? *serialText : std::string();
  version[id] = versionText ? *versionText : std::string();
  player.SetId(id);

  // RemovePlayer leaves score, money, world and drunk level as they were, so the next holder of
  // the id would inherit them without these resets.
  score[id] = 0;
  money[id] = 0;
  admin[id] = false;
  world[id] = 0;
  drunkLevel[id] = 0;
  npc[id] = isNpc;
  // Counted as soon as he is connected, so that the sends and pool size of `OnPlayerConnect` see
  // him.
  connected[id] = true;
  ++playerCount;
  // This must come before CountDistinctAddresses, which scans only up to highestId: a newcomer in
  // a new top slot would otherwise not be counted. RemovePlayer keeps the same order.
  UpdateHighestId();
  CountDistinctAddresses();

  game_.SendRpcToAll(PlayerConnectRpc, PlayerConnectMessage(id, 0, isNpc, playerName), id,
                     kWorldChannel);
  const std::string address = game_.Net().GetPlayerIDFromIndex(id).FormatAddress(false);
  ServerLog(isNpc ? "[npc:join] %s has joined the server (%u:%s)"
                  : "[join] %s has joined the server (%u:%s)",
            name[id].c_str(), static_cast<unsigned>(id), address.c_str());
  player.SendServerTick();

  // The hold makes the test after the event reliable. If a script kicks him and somebody else
  // takes the id, the old record is still alive, so the new one cannot have the same address and
  // pass for it.
  const std::shared_ptr<Player> held = players_.Hold(id);
  RaiseInFilterScriptsThenGameMode(game_, events::OnPlayerConnect, id);
  // A script may have kicked him; then no world goes to the free slot.
  return players_.Holds(id, held.get()) && !leaving_[id];
}

bool PlayerPool::RemovePlayer(PlayerIndex id, uint8_t reason) {
  if (!IsValidId(id) || !connected[id] || leaving_[id] || !players_.Has(id)) return false;
  // Kicks and bans inside the event find him leaving and do nothing; for every other native he is
  // still connected.
  leaving_[id] = true;
  const std::shared_ptr<Player> held = players_.Hold(id);
  RaiseInFilterScriptsThenGameMode(game_, events::OnPlayerDisconnect, id, reason);

  connected[id] = false;
  admin[id] = false;
  // The slot is free from here on, but the hold keeps the record alive until the method returns,
  // so its destructor does not run in the middle of the removal.
  players_.Take(id);
  // This clears him as a watcher only. The flags of those who had him streamed in stay set, and
  // AddPlayer drops any that are left when the id is given out again. It is called directly
  // because NoteStreamsCleared ignores a record that is no longer in the pool.
  ForgetWatcher(id);
  --playerCount;
  UpdateHighestId();
  CountDistinctAddresses();
  ReleaseWorldHolds(id);

  net::BitStream message;
  message.Write<uint16_t>(id);
  message.Write<uint8_t>(reason);
  game_.SendRpcToAll(PlayerDisconnectRpc, message, id, kWorldChannel);

  ServerLog(npc[id] ? "[npc:part] %s has left the server (%u:%u)"
                    : "[part] %s has left the server (%u:%u)",
            name[id].c_str(), static_cast<unsigned>(id), static_cast<unsigned>(reason));
  // Cleared only after the log line, which chooses its wording by this flag.
  npc[id] = false;
  leaving_[id] = false;
  return true;
}

void PlayerPool::Tick(float seconds) {
  // No script runs in a player's tick, so no record can go during it, and a hold's shared count
  // would cost every player another cache line every tick. The records lie apart, and the tick
  // reads the first line of each: asking for a few ahead lets those fetches overlap.
  constexpr int kFetchAhead = 8;
  for (int id = 0; id <= highestId; ++id) {
    // At id 0 this asks for record 8, at id 1 for record 9, and so on; records 0 to 7 are visited
    // without a fetch ahead.
    if (const Player* ahead = players_.Get(id + kFetchAhead)) __builtin_prefetch(ahead);
    if (!connected[id]) continue;
    if (Player* player = players_.Get(id)) player->Tick(seconds);
  }
  serverTickSeconds_ += seconds;
  // The sum restarts at zero and drops the excess: 29.99 s plus a tick of 0.02 s gives 30.01,
  // which sends and begins again from 0. A sum of exactly 30 waits for the next tick.
  if (serverTickSeconds_ > kServerTickPeriodSeconds) {
    SendServerTickToAll();
    serverTickSeconds_ = 0;
  }
}

void PlayerPool::SendServerTickToAll() {
  for (int id = 0; id <= highestId; ++id) {
    if (Player* player = Get(id); player && connected[id]) player->SendServerTick();
  }
}

void PlayerPool::StreamInForPlayer(PlayerIndex player, PlayerIndex receiver) {
  if (Player* record = Get(player)) record->StreamInForPlayer(receiver);
}

// Only sends the message: the receiver's streamed set is not changed here, so the caller has to
// keep it in step. Nothing is sent once the player's record is gone.
void PlayerPool::StreamOutForPlayer(PlayerIndex player, PlayerIndex receiver) {
  if (!Get(player)) return;
  net::BitStream message;
  message.Write<uint16_t>(player);
  game_.SendRpcToPlayer(StreamOutPlayerRpc, message, receiver, kWorldChannel);
}

// The other half of the join broadcast in AddPlayer: that tells the others about the newcomer,
// this tells the newcomer about them, with the colours they have now.
void PlayerPool::SendPlayerListTo(PlayerIndex newcomer) {
  for (int id = 0; id <= highestId; ++id) {
    const Player* player = Get(id);
    if (!player || !connected[id] || id == newcomer) continue;
    game_.SendRpcToPlayer(
        PlayerConnectRpc,
        PlayerConnectMessage(static_cast<PlayerIndex>(id), player->colour, npc[id], name[id]),
        newcomer, kWorldChannel);
  }
}

// Gives 3 when either player is not connected, 2 for the same team and 1 otherwise. Two players
// who both have kNoTeam get 1 although the values are equal, since having no team never makes them
// team mates.
int PlayerPool::CompareTeams(PlayerIndex first, PlayerIndex second) const {
  const Player* a = IsConnected(first) ? Get(first) : nullptr;
  const Player* b = IsConnected(second) ? Get(second) : nullptr;
  if (!a || !b) return 3;
  const uint8_t teamA = a->spawnInfo.team;
  const uint8_t teamB = b->spawnInfo.team;
  return teamA == kNoTeam || teamB == kNoTeam || teamA != teamB ? 1 : 2;
}

float PlayerPool::DistanceBetween(PlayerIndex first, PlayerIndex second) const {
  return std::sqrt(SquaredDistanceBetween(first, second));
}

// Ignores case and counts NPCs too. AddPlayer does not ask this, so a caller that wants unique
// names has to ask first.
bool PlayerPool::IsNameInUse(std::string_view playerName) const {
  for (int id = 0; id <= highestId; ++id) {
    if (connected[id] && EqualsNoCase(name[id], playerName)) return true;
  }
  return false;
}

// The loops hold each player: streaming out raises events, inside which scripts may remove him.
template <typename Visit>
void PlayerPool::ForEachConnected(Visit visit) {
  // The bound and the connected flag are read afresh for each id, so a player removed by an event
  // during an earlier visit is skipped.
  for (int id = 0; id <= highestId; ++id) {
    if (!connected[id]) continue;
    if (const std::shared_ptr<Player> player = players_.Hold(id)) visit(*player);
  }
}

void PlayerPool::StreamOutVehicleForAll(VehicleIndex vehicle) {
  ForEachConnected([&](Player& player) {
    // StreamedSet::Remove lowers its count without looking at the flag, so only players who have
    // the vehicle are asked to drop it.
    if (player.streamedVehicles.Has(vehicle)) player.StreamOutVehicle(vehicle);
  });
}

void PlayerPool::StreamInVehicleForAll(VehicleIndex vehicle) {
  ForEachConnected([&](Player& player) {
    // The false leaves out the distance test, so players far from the vehicle are asked to stream
    // it in as well.
    if (!player.streamedVehicles.Has(vehicle)) player.StreamInVehicle(vehicle, false);
  });
}

void PlayerPool::StreamOutPlayerForAll(PlayerIndex streamed) {
  ForEachConnected([&](Player& player) {
    if (player.id != streamed && player.streamedPlayers.Has(streamed)) {
      player.StreamOutPlayer(streamed);
    }
  });
}

void PlayerPool::StreamOutActorForAll(ActorIndex actor) {
  ForEachConnected([&](Player& player) {
    if (player.streamedActors.Has(actor)) player.StreamOutActor(actor);
  });
}

// Players stay connected through a mode change: scripts are told that each one left, with reason
// 1, and his record is cleared in place. Name, score and money are not touched here.
void PlayerPool::ResetForGameModeChange() {
  for (int id = 0; id <= highestId; ++id) {
    if (!connected[id]) continue;
    const auto index = static_cast<PlayerIndex>(id);
    const std::shared_ptr<Player> player = players_.Hold(id);
    // The game mode hears of it before the filter scripts, the reverse of the order used when a
    // player really joins or leaves.
    if (EventReceiver* gameMode = GameModeOf(game_))
      gameMode->Raise(events::OnPlayerDisconnect, index, 1);
    if (EventReceiver* filterScripts = FilterScriptsOf(game_)) {
      filterScripts->Raise(events::OnPlayerDisconnect, index, 1);
    }
    // A script may have kicked him meanwhile; his slot is then already clean.
    if (players_.Holds(id, player.get()) && connected[id]) player->Clear();
  }
  // Done after the loop, so that the disconnect handlers can still read the worlds the players
  // were in.
  world.fill(0);
}

void PlayerPool::SetVirtualWorld(PlayerIndex id, int32_t virtualWorld) {
  if (IsConnected(id)) world[id] = virtualWorld;
}

int PlayerPool::GetPlayerCount() const {
  int count = 0;
  for (int id = 0; id <= highestId; ++id) count += connected[id] && !npc[id];
  return count;
}

int PlayerPool::GetNpcCount() const {
  int count = 0;
  for (int id = 0; id <= highestId; ++id) count += connected[id] && npc[id];
  return count;
}

void PlayerPool::ForEachListedPlayer(const std::function<void(const Listed&)>& visit) const {
  for (int id = 0; id <= highestId; ++id) {
    if (!connected[id] || npc[id]) continue;
    const PlayerID address = game_.Net().GetPlayerIDFromIndex(id);
    const int ping = game_.Net().GetLastPing(address);
    // A negative ping is raised to 0 before the cast, which would turn -1 into 4294967295.
    visit(Listed{static_cast<PlayerIndex>(id), name[id], score[id],
                 static_cast<uint32_t>(std::max(ping, 0))});
  }
}

// An NPC is ready as soon as he is connected; anyone else only once his link has reached the
// Client state.
bool PlayerPool::IsConnectionReady(PlayerIndex id) const {
  if (!IsConnected(id)) return false;
  if (npc[id]) return true;
  const ConnectionRecord* record =
      game_.Net().GetConnectionRecord(game_.Net().GetPlayerIDFromIndex(id));
  return record && record->authState == AuthState::Client;
}

void PlayerPool::ReleaseWorldHolds(PlayerIndex id) {
  if (MenuPool* menus = game_.menuPool.get()) menus->RemovePlayer(id);
  if (VehiclePool* vehicles = game_.vehiclePool.get()) {
    // Every vehicle is searched, since his own record has already left the pool. A driver id left
    // behind would name whoever gets the slot next.
    for (int vehicleId = 1; vehicleId <= vehicles->HighestId(); ++vehicleId) {
      Vehicle* vehicle = vehicles->Get(vehicleId);
      if (vehicle && vehicle->driver == id) vehicle->driver = kNoPlayer;
    }
  }
  if (ObjectPool* objects = game_.objectPool.get()) objects->DestroyAllForPlayer(id);
}

// A slot's record and its connected flag come and go together.
void PlayerPool::UpdateHighestId() { highestId = players_.HighestId(); }

// Rebuilt from scratch: a player's address is his link's, which the pool does not follow.
void PlayerPool::CountDistinctAddresses() {
  // Left uninitialised on purpose: only the first count entries are written, and only those are
  // read.
  std::array<uint32_t, kPlayerCapacity> addresses;
  int count = 0;
  for (int id = 0; id <= highestId; ++id) {
    if (connected[id]) addresses[count++] = game_.Net().GetPlayerIDFromIndex(id).binaryAddress;
  }
  // std::unique drops only neighbouring duplicates, hence the sort: A, B, A becomes A, A, B and
  // counts as 2.
  std::sort(addresses.begin(), addresses.begin() + count);
  distinctAddresses = static_cast<int>(std::unique(addresses.begin(), addresses.begin() + count) -
                                       addresses.begin());
}

void PlayerPool::NoteStreamedIn(const Player& receiver, int player) {
  // A record that was removed but is still held somewhere may report late. Without the Holds test
  // it would set flags for the new holder of its id.
  if (!IsValidId(player) || !players_.Holds(receiver.id, &receiver)) return;
  // The row is the watched player and the bit is the watcher: receiver 70 is bit 6 of word 1.
  watcherBits_[player][receiver.id / 64] |= uint64_t{1} << (receiver.id % 64);
}

void PlayerPool::NoteStreamedOut(const Player& receiver, int player) {
  if (!IsValidId(player) || !players_.Holds(receiver.id, &receiver)) return;
  watcherBits_[player][receiver.id / 64] &= ~(uint64_t{1} << (receiver.id % 64));
}

// Clears the receiver in all rows at once, so the streamed set need not report each player it
// drops.
void PlayerPool::NoteStreamsCleared(const Player& receiver) {
  if (players_.Holds(receiver.id, &receiver)) ForgetWatcher(receiver.id);
}

void PlayerPool::NoteMoved(const Player& player) {
  if (players_.Holds(player.id, &player)) positions_[player.id] = player.Position();
}

void PlayerPool::NoteStateChanged(const Player& player) {
  if (players_.Holds(player.id, &player)) states_[player.id] = player.State();
}

// Clears one column of the table: for receiver 130 that is bit 2 of word 2 in every row. The id is
// not tested, so it must be a valid slot.
void PlayerPool::ForgetWatcher(PlayerIndex receiver) {
  const uint64_t keep = ~(uint64_t{1} << (receiver % 64));
  for (std::array<uint64_t, kWatcherWords>& bits : watcherBits_) bits[receiver / 64] &= keep;
}
