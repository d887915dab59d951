/*
 * Turns script calls into messages for one player or for everybody. Client messages go through the
 * game server's own methods; chat lines, death messages and game texts are built here as RPC
 * payloads and sent on the message channel. One builder serves both the single and the general
 * native of a kind, so both send the same bytes. Natives that take a player reach the server
 * mostly through him, while the others ask for the game and send nothing when there is none.
 */
#include "natives/message_natives.h"

#include <cstdint>
#include <string_view>

#include "natives/binding.h"
#include "natives/native_rpc.h"
#include "natives/world_lookups.h"

namespace {

// The message goes as text, never as a format: a '%' in it is shown as it stands.
bool SendClientMessage(Player& player, uint32_t colour, std::string_view message) {
  TheGame()->SendMessageTextToPlayer(player.id, colour, message);
  return true;
}

bool SendClientMessageToAll(uint32_t colour, std::string_view message) {
  // Without a game nothing is sent, yet the script still gets 1.
  if (GameServer* const game = TheGame()) game->SendMessageToAll(colour, message);
  return true;
}

// The sender's id in 16 bits, a length byte, then the text. A message of 300 characters goes out
// as its first 255, so a payload is at most 258 bytes.
net::BitStream PlayerText(const Player& sender, std::string_view message) {
  net::BitStream payload;
  payload.Write<uint16_t>(sender.id);
  WriteShortText(payload, message);
  return payload;
}

bool SendPlayerMessageToPlayer(Player& player, const Player& sender, std::string_view message) {
  player.Game().SendRpcToPlayer(PlayerTextRpc, PlayerText(sender, message), player.id,
                                kMessageChannel);
  return true;
}

bool SendPlayerMessageToAll(Player& sender, std::string_view message) {
  // `kNoPlayer` leaves nobody out, so the sender gets his own line too.
  sender.Game().SendRpcToAll(PlayerTextRpc, PlayerText(sender, message), kNoPlayer,
                             kMessageChannel);
  return true;
}

// Killer and killee go unchecked: 65535 stands for nobody.
net::BitStream DeathMessage(uint16_t killer, uint16_t killee, uint8_t weapon) {
  // Each field takes the width of its parameter, 2 + 2 + 1 bytes, so changing a parameter's type
  // changes what clients receive.
  return RpcPayload(killer, killee, weapon);
}

bool SendDeathMessage(uint16_t killer, uint16_t killee, uint8_t weapon) {
  if (GameServer* const game = TheGame()) {
    game->SendRpcToAll(SendDeathMessageRpc, DeathMessage(killer, killee, weapon), kNoPlayer,
                       kMessageChannel);
  }
  return true;
}

// Makes no test of its own: the send reaches a connected player only.
bool SendDeathMessageToPlayer(uint16_t player, uint16_t killer, uint16_t killee, uint8_t weapon) {
  if (GameServer* const game = TheGame()) {
    game->SendRpcToPlayer(SendDeathMessageRpc, DeathMessage(killer, killee, weapon), player,
                          kMessageChannel);
  }
  return true;
}

// The native's last value goes first: clients read them in that order.
net::BitStream GameText(std::string_view text, int32_t first, int32_t second) {
  // With `first` 3000 and `second` 4 the payload holds 4, then 3000, then the text.
  return RpcPayload(second, first, Text32{text});
}

bool GameTextForAll(std::string_view text, int32_t first, int32_t second) {
  GameServer* const game = TheGame();
  // An empty text is refused with 0, as is a missing game, which the death messages do not report.
  if (!game || text.empty()) return false;
  game->SendRpcToAll(GameTextRpc, GameText(text, first, second), kNoPlayer, kMessageChannel);
  return true;
}

bool GameTextForPlayer(Player& player, std::string_view text, int32_t first, int32_t second) {
  if (text.empty()) return false;
  player.Game().SendRpcToPlayer(GameTextRpc, GameText(text, first, second), player.id,
                                kMessageChannel);
  return true;
}

constexpr ScriptNativeEntry kMessageNatives[] = {
    Native<SendClientMessage>("SendClientMessage"),
    Native<SendClientMessageToAll>("SendClientMessageToAll"),
    Native<SendDeathMessage>("SendDeathMessage"),
    Native<SendDeathMessageToPlayer>("SendDeathMessageToPlayer"),
    Native<GameTextForAll>("GameTextForAll"),
    Native<GameTextForPlayer>("GameTextForPlayer"),
    Native<SendPlayerMessageToPlayer>("SendPlayerMessageToPlayer"),
    Native<SendPlayerMessageToAll>("SendPlayerMessageToAll"),
};

}  // namespace

std::span<const ScriptNativeEntry> MessageNatives() { return kMessageNatives; }
