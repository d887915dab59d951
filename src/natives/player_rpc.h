// How the player natives reach one client: an RPC with its fields in order, on the world's channel.
// Main thread only, inside a native.
#pragma once

#include <cstdint>

#include "net/wire/bit_stream.h"
#include "protocol/rpc_ids.h"
#include "server/game_server.h"
#include "server/world/player.h"

// Almost every RPC of the natives travels on it, ordered with the world's other changes.
inline constexpr uint8_t kNativeChannel = 2;

// The fields written whole, in order, each at its own width.
template <typename... Fields>
net::BitStream RpcPayload(const Fields&... fields) {
  net::BitStream payload;
  (payload.Write(fields), ...);
  return payload;
}

inline void SendToPlayer(const Player& player, RpcId id, const net::BitStream& payload = {}) {
  player.Game().SendRpcToPlayer(id, payload, player.id, kNativeChannel);
}

// Every connected player, the player himself included.
inline void SendToEveryone(const Player& player, RpcId id, const net::BitStream& payload) {
  player.Game().SendRpcToAll(id, payload, kNoPlayer, kNativeChannel);
}

// First to every other player who has him streamed in, then to the player himself.
inline void SendToStreamersThenPlayer(const Player& player, RpcId id,
                                      const net::BitStream& payload) {
  player.Game().SendRpcToPlayerStreamers(id, payload, player.id, kNativeChannel);
  SendToPlayer(player, id, payload);
}
