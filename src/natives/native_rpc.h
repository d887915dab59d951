// How the natives reach the clients: an RPC with its fields in order, on the channel of world
// changes or of messages, to one player, to everyone, or to those who see him. Main thread only,
// inside a native.
#pragma once

#include <cstdint>
#include <string_view>

#include "net/wire/bit_stream.h"
#include "net/wire/message_writer.h"
#include "protocol/channels.h"
#include "protocol/rpc_ids.h"
#include "server/game_server.h"
#include "server/world/player.h"

inline constexpr size_t kMaxShortTextLength = 255;

// The fields written whole, in order, each at its own width (see `WriteFields`).
template <typename... Fields>
net::BitStream RpcPayload(const Fields&... fields) {
  net::BitStream payload;
  WriteFields(payload, fields...);
  return payload;
}

// A length byte and the text. A longer text is cut to what the byte can count, so that the length
// never wraps and the client never reads fewer bytes than follow.
inline void WriteShortText(net::BitStream& payload, std::string_view text) {
  text = text.substr(0, kMaxShortTextLength);
  payload.Write<uint8_t>(static_cast<uint8_t>(text.size()));
  payload.WriteBytes(text);
}

inline void SendToPlayer(const Player& player, RpcId id, const net::BitStream& payload = {}) {
  player.Game().SendRpcToPlayer(id, payload, player.id, kWorldChannel);
}

// Every connected player, the player himself included.
inline void SendToEveryone(const Player& player, RpcId id, const net::BitStream& payload) {
  player.Game().SendRpcToAll(id, payload, kNoPlayer, kWorldChannel);
}

// First to every other player who has him streamed in, then to the player himself.
inline void SendToStreamersThenPlayer(const Player& player, RpcId id,
                                      const net::BitStream& payload) {
  player.Game().SendRpcToPlayerStreamers(id, payload, player.id, kWorldChannel);
  SendToPlayer(player, id, payload);
}
