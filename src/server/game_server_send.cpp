// Every message to clients leaves through these, which fix its priority, reliability and channel.
#include <cstdarg>
#include <cstdlib>

#include "base/format.h"
#include "net/wire/bit_stream.h"
#include "protocol/channels.h"
#include "server/console/settings.h"
#include "server/game_server.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"

namespace {

constexpr PacketPriority kGamePriority = PacketPriority::High;
// Both ways of sending a message to one player apply this limit, `FormatMessage` for formatted
// text and `SendMessageTextToPlayer` for text passed in whole.
constexpr size_t kMaxMessageLength = 1023;
constexpr size_t kMaxHostNameLength = 255;
// The text's length travels in one byte, so a higher limit would need a wider field in
// `SendPlayerText`.
constexpr size_t kMaxChatLength = 255;
constexpr float kThinningDistance = 250.0f;
// Clients expect these in the settings, whatever they mean to them.
constexpr int32_t kSettingsConstant = 2;

// Channel 3 carries texts that need not wait for each other.
PacketReliability RpcReliability(uint8_t channel) {
  return channel == kMessageChannel ? PacketReliability::Reliable
                                    : PacketReliability::ReliableOrdered;
}

// Writes the colour, a 32-bit byte count and the bytes, with no terminator. It does not shorten
// the text, so callers cut it to `kMaxMessageLength` first.
net::BitStream ClientMessage(uint32_t colour, std::string_view text) {
  net::BitStream message;
  message.Write<uint32_t>(colour);
  message.Write<uint32_t>(static_cast<uint32_t>(text.size()));
  message.WriteBytes(text);
  return message;
}

// Uses up `arguments`, so the caller starts and ends the list and formats from it once. The cut
// counts bytes: a text of 1030 bytes loses its last 7.
std::string FormatMessage(const char* format, va_list arguments) {
  std::string text = FormatTextList(format, arguments);
  if (text.size() > kMaxMessageLength) text.resize(kMaxMessageLength);
  return text;
}

}  // namespace

// This and `VehicleWatchers` lend the same `watchers_` to the lookup, so finish with one result
// before asking for another. With no player pool nobody watches, and the senders then send
// nothing.
std::span<const PlayerIndex> GameServer::PlayerWatchers(PlayerIndex player) {
  return playerPool ? playerPool->WatchersOf(player, watchers_) : std::span<const PlayerIndex>();
}

std::span<const PlayerIndex> GameServer::VehicleWatchers(VehicleIndex vehicle) {
  const Vehicle* watched = vehiclePool ? vehiclePool->Get(vehicle) : nullptr;
  return watched ? watched->Streamers(watchers_) : std::span<const PlayerIndex>();
}

// Fills the shared `recipients_` in ascending order of id and returns a view of it, which holds
// only until the next choice. `take` runs only while `playerPool` exists and only for connected
// ids, so it may use the pool unchecked.
template <typename Take>
std::span<const uint16_t> GameServer::ChooseRecipients(Take take) {
  size_t count = 0;
  if (playerPool) {
    // The highest id is itself in use, hence the added one: a highest id of 4 visits 0 to 4. The
    // cap keeps ids below `kPlayerCapacity`.
    const int end = std::min(playerPool->HighestId() + 1, kPlayerCapacity);
    for (int id = 0; id < end; ++id) {
      const auto player = static_cast<PlayerIndex>(id);
      if (playerPool->IsConnected(player) && take(player)) recipients_[count++] = player;
    }
  }
  return std::span<const uint16_t>(recipients_.data(), count);
}

// Keeps the order of the candidates and, unlike `ChooseRecipients`, does not ask whether they are
// connected. The count is not checked against `recipients_`, so callers must pass no more
// candidates than it holds.
template <typename Take>
std::span<const uint16_t> GameServer::ChooseAmong(std::span<const PlayerIndex> candidates,
                                                  Take take) {
  size_t count = 0;
  for (const PlayerIndex candidate : candidates) {
    if (take(candidate)) recipients_[count++] = candidate;
  }
  return std::span<const uint16_t>(recipients_.data(), count);
}

void GameServer::SendRpcToRecipients(RpcId id, const net::BitStream& parameters,
                                     PacketReliability reliability, uint8_t channel,
                                     std::span<const uint16_t> recipients) {
  if (recipients.empty()) return;
  net_->SendRpcToPlayers(id, parameters, {kGamePriority, reliability, static_cast<char>(channel)},
                         recipients);
}

// Sync packets are neither resent when lost nor delivered after a newer one on their channel,
// which suits states that the next packet replaces.
void GameServer::SendSyncToRecipients(const net::BitStream& packet,
                                      std::span<const uint16_t> recipients) {
  if (recipients.empty()) return;
  net_->SendStreamToPlayers(
      packet, {kGamePriority, PacketReliability::UnreliableSequenced, kSyncChannel}, recipients);
}

// By slot, as to many players: the slot's address may already be a newcomer's, who took the slot
// before the game heard that its player had gone, and the peer tells the two apart.
bool GameServer::SendRpcTo(RpcId id, const net::BitStream& parameters, PlayerIndex player,
                           PacketReliability reliability, uint8_t channel) {
  // False means that the slot has no connection. True means only that the message was handed to
  // the peer, not that it arrived.
  if (net_->GetPlayerIDFromIndex(player) == UNASSIGNED_PLAYER_ID) return false;
  net_->SendRpcToPlayers(id, parameters, {kGamePriority, reliability, static_cast<char>(channel)},
                         std::span<const uint16_t>(&player, 1));
  return true;
}

bool GameServer::SendRpcToPlayer(RpcId id, const net::BitStream& parameters, int player,
                                 uint8_t channel) {
  // The check must see the full `int`. After the cast to 16 bits, 65536 would pass for player 0.
  if (!IsPlayerConnected(player)) return false;
  return SendRpcTo(id, parameters, static_cast<PlayerIndex>(player), RpcReliability(channel),
                   channel);
}

// `except` is left out, and callers with nobody to leave out pass `kNoPlayer`. A connected id that
// has no player object yet is skipped too.
void GameServer::SendRpcToAll(RpcId id, const net::BitStream& parameters, PlayerIndex except,
                              uint8_t channel) {
  SendRpcToRecipients(id, parameters, RpcReliability(channel), channel,
                      ChooseRecipients([&](PlayerIndex receiver) {
                        return receiver != except && playerPool->Get(receiver) != nullptr;
                      }));
}

void GameServer::SendRpcToPlayerStreamers(RpcId id, const net::BitStream& parameters,
                                          PlayerIndex player, uint8_t channel) {
  // Ordered on whatever channel is given, so texts sent this way on `kMessageChannel` do wait for
  // each other, unlike those that use `RpcReliability`.
  SendRpcToRecipients(id, parameters, PacketReliability::ReliableOrdered, channel,
                      ChooseAmong(PlayerWatchers(player),
                                  [&](PlayerIndex receiver) { return receiver != player; }));
}

void GameServer::SendRpcToVehicleStreamers(RpcId id, const net::BitStream& parameters,
                                           VehicleIndex vehicle, PlayerIndex except,
                                           uint8_t channel) {
  SendRpcToRecipients(id, parameters, PacketReliability::ReliableOrdered, channel,
                      ChooseAmong(VehicleWatchers(vehicle),
                                  [&](PlayerIndex receiver) { return receiver != except; }));
}

void GameServer::SendPacketToPlayer(const net::BitStream& packet, PlayerIndex player) {
  SendSyncToRecipients(packet, std::span<const uint16_t>(&player, 1));
}

// Leaves the choice of receivers to the peer: no address is excluded and the last argument asks
// for a broadcast. The player pool is not consulted.
void GameServer::BroadcastPacket(const net::BitStream& packet) {
  net_->SendStream(&packet, kGamePriority, PacketReliability::UnreliableSequenced, kSyncChannel,
                   UNASSIGNED_PLAYER_ID, true);
}

void GameServer::SendSyncToPlayerStreamers(const net::BitStream& packet, PlayerIndex player,
                                           bool thin) {
  // The choice below calls into the pool, both for the watchers and for their distances.
  if (!playerPool) return;
  // One pass over the watchers both chooses and thins, so that each is visited once.
  SendSyncToRecipients(
      packet, playerPool->ChooseWatchers(player, recipients_, [&](PlayerIndex receiver) {
        if (receiver == player) return false;
        // Without `thin` neither the distance is computed nor a random number drawn.
        return !thin ||
               !ThinOutBySquaredDistance(playerPool->SquaredDistanceBetween(player, receiver));
      }));
}

void GameServer::SendSyncToVehicleStreamers(const net::BitStream& packet, VehicleIndex vehicle,
                                            PlayerIndex except) {
  SendSyncToRecipients(packet, ChooseAmong(VehicleWatchers(vehicle), [&](PlayerIndex receiver) {
                         return receiver != except;
                       }));
}

// 250 squared is exact in a float, and the root of the float just below it rounds below 250, so
// comparing squares decides as comparing distances would, without a root per relay.
bool GameServer::ThinOutBySquaredDistance(float squaredDistance) {
  // Nearer than 250 nothing is dropped; from 250 on, about every second packet is, by a fresh draw
  // for each receiver. At distance 200 the square 40000 is below 62500 and the packet goes out; at
  // 300 the square 90000 leaves it to the draw.
  return squaredDistance >= kThinningDistance * kThinningDistance && (std::rand() & 1) != 0;
}

// `format` is read for directives, so text from elsewhere belongs in an argument or in
// `SendMessageTextToPlayer`.
void GameServer::SendMessageToPlayer(PlayerIndex player, uint32_t colour, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatMessage(format, arguments);
  va_end(arguments);
  SendMessageTextToPlayer(player, colour, text);
}

void GameServer::SendMessageTextToPlayer(PlayerIndex player, uint32_t colour,
                                         std::string_view text) {
  text = text.substr(0, kMaxMessageLength);
  SendRpcToPlayer(SendClientMessageRpc, ClientMessage(colour, text), player, kMessageChannel);
}

void GameServer::SendMessageToAll(uint32_t colour, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatMessage(format, arguments);
  va_end(arguments);
  SendRpcToAll(SendClientMessageRpc, ClientMessage(colour, text), kNoPlayer, kMessageChannel);
}

void GameServer::SendMessageToAll(uint32_t colour, std::string_view text) {
  // Passing the text as an argument keeps its per cent signs from being read as directives, and
  // the precision bounds a view that need not end in a zero byte. The formatting overload then
  // applies the length limit.
  SendMessageToAll(colour, "%.*s", static_cast<int>(text.size()), text.data());
}

// The fields carry no names or tags, so the reader relies on their order and widths. Where `Write`
// names no type, the member's own type sets the width, and changing that type in `world` changes
// the message.
void GameServer::SendGameSettings(PlayerIndex player) {
  const Settings& config = Config();
  net::BitStream settings;
  settings.Write(world.reservedSetting);
  settings.Write(world.playerPedAnimations);
  settings.Write(world.interiorWeapons);
  settings.Write(world.chatRadiusLimited);
  settings.Write<float>(world.chatRadius);
  settings.Write(world.stuntBonus);
  settings.Write<float>(world.nameTagDrawDistance);
  settings.Write(world.interiorEntrancesDisabled);
  settings.Write(world.nameTagLineOfSight);
  settings.Write(world.manualEngineAndLights);
  settings.Write<int32_t>(classCount);
  settings.Write<uint16_t>(player);
  settings.Write(world.showNameTags);
  settings.Write<int32_t>(world.playerMarkerMode);
  settings.Write<uint8_t>(world.worldHour);
  settings.Write<uint8_t>(world.weather);
  settings.Write<float>(world.gravity);
  settings.Write(world.lanMode);
  settings.Write<int32_t>(world.deathDropAmount);
  settings.Write(false);
  settings.Write<int32_t>(config.onFootRate);
  settings.Write<int32_t>(config.inCarRate);
  settings.Write<int32_t>(config.weaponRate);
  settings.Write<int32_t>(kSettingsConstant);
  settings.Write<int32_t>(config.lagCompMode);
  // A longer name would not fit its length byte.
  const std::string_view hostName = std::string_view(config.hostName).substr(0, kMaxHostNameLength);
  // The cast loses nothing after the cut above: a name of 300 bytes is sent as 255 with the length
  // 255.
  settings.Write<uint8_t>(static_cast<uint8_t>(hostName.size()));
  settings.WriteBytes(hostName);
  const VehiclePool::ModelUse modelUse =
      vehiclePool ? vehiclePool->ModelUseBytes() : VehiclePool::ModelUse{};
  settings.WriteBytes(modelUse.data(), static_cast<int>(modelUse.size()));
  settings.Write<int32_t>(world.vehicleFriendlyFire);
  // Shares its ordered channel with the changes of time, weather and gravity, so a change sent
  // after these settings is not overtaken by them.
  SendRpcToPlayer(GameSettingsRpc, settings, player, kWorldChannel);
}

// Stores the hour as well as sending it, since `SendGameSettings` gives the stored one to players
// who are told later.
void GameServer::SetWorldTime(uint8_t hour) {
  world.worldHour = hour;
  net::BitStream message;
  message.Write<uint8_t>(hour);
  SendRpcToAll(SetWorldTimeRpc, message, kNoPlayer, kWorldChannel);
  // The console shows a full hour: 7 becomes "07:00".
  Console().SetStringVariable("worldtime", FormatText("%02d:%02d", hour, 0));
}

void GameServer::SetWeather(uint8_t weather) {
  world.weather = weather;
  net::BitStream message;
  message.Write<uint8_t>(weather);
  SendRpcToAll(SetWeatherRpc, message, kNoPlayer, kWorldChannel);
  Console().SetStringVariable("weather", FormatText("%d", weather));
}

void GameServer::SetGravity(float gravity) {
  world.gravity = gravity;
  // The console text keeps six decimals, so 0.008 reads "0.008000", while clients get the float
  // itself.
  Console().SetStringVariable("gravity", FormatText("%f", gravity));
  net::BitStream message;
  message.Write<float>(gravity);
  SendRpcToAll(SetGravityRpc, message, kNoPlayer, kWorldChannel);
}

// Sends one chat line, to all players or to those within the chat radius of the sender. An id that
// is not connected sends nothing.
void GameServer::SendPlayerText(int playerId, std::string_view text) {
  if (!IsPlayerConnected(playerId)) return;
  const auto sender = static_cast<PlayerIndex>(playerId);
  // Cut before the length is written, so that the length byte and the bytes after it agree.
  text = text.substr(0, kMaxChatLength);
  net::BitStream chat;
  chat.Write<uint16_t>(sender);
  chat.Write<uint8_t>(static_cast<uint8_t>(text.size()));
  chat.WriteBytes(text);
  if (!world.chatRadiusLimited) {
    SendRpcToAll(PlayerTextRpc, chat, kNoPlayer, kMessageChannel);
    return;
  }
  // The sender always sees his own line, whatever the radius.
  SendRpcToRecipients(PlayerTextRpc, chat, RpcReliability(kMessageChannel), kMessageChannel,
                      ChooseRecipients([&](PlayerIndex receiver) {
                        // The sender is accepted before any lookup or distance. For others the
                        // radius is inclusive: at a radius of 50, a player exactly 50 away still
                        // gets the line.
                        return receiver == sender ||
                               (playerPool->Get(receiver) != nullptr &&
                                playerPool->DistanceBetween(sender, receiver) <= world.chatRadius);
                      }));
}
