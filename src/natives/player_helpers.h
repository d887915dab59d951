// What the player natives share: sending an RPC to the one player that a native names, on the
// channel of world changes, and handing a vector to three float references.
#pragma once

#include <cstdint>

#include "natives/binding.h"
#include "net/wire/bit_stream.h"
#include "protocol/rpc_ids.h"
#include "server/game_server.h"
#include "server/world/player.h"

inline constexpr uint8_t kPlayerRpcChannel = 2;

inline void SendToPlayer(const Player& player, RpcId id, const net::BitStream& payload = {}) {
  player.Game().SendRpcToPlayer(id, payload, player.id, kPlayerRpcChannel);
}

// A payload of the values in order, each written as its own type.
template <typename... Values>
net::BitStream Payload(const Values&... values) {
  net::BitStream payload;
  (payload.Write(values), ...);
  return payload;
}

inline void StoreVector(Vector3 value, Ref<float> x, Ref<float> y, Ref<float> z) {
  x = value.x;
  y = value.y;
  z = value.z;
}
