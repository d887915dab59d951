// The peer's remote procedure calls: registering handlers, sending calls, and running the calls
// that arrive as the user takes them from the peer.
#include <array>
#include <vector>

#include "net/peer/connection_record.h"
#include "net/peer/net_peer.h"
#include "net/peer/peer_core.h"
#include "net/peer/router_interface.h"
#include "net/wire/message_ids.h"

// Turns RPC calls into messages and back. A message holds a message id, optionally a time prefix,
// then the call's id byte, a compressed bit count and the payload. `SendRpc` and `SendRpcNow` both
// build it with `WriteRpcMessage`; the first queues it or hands it to the router, the second
// passes it directly to the core. On arrival `HandleRpcMessage` looks the id up in the table that
// the register methods fill, and a message that fails a check is dropped before any handler runs.
bool NetPeer::HandleRpcMessage(std::span<const uint8_t> message, PlayerID sender) {
  net::BitStream stream(const_cast<uint8_t*>(message.data()), static_cast<unsigned>(message.size()),
                        /*copy=*/false);
  uint8_t messageId = 0;
  stream.Read(messageId);
  // The prefix moves the call's id back by its own length.
  if (messageId == ID_TIME_PREFIX) stream.SkipBits(kTimePrefixBits);
  uint8_t id = 0;
  if (!stream.Read(id) || id == 0xFF) return false;
  uint32_t bitCount = 0;
  if (!stream.ReadCompressed(bitCount)) return false;
  const RpcSlot* slot = core_->rpcTable.Find(id);
  if (!slot) return false;
  RpcInvocation invocation{nullptr, 0, sender, this};
  // A call without parameters reaches its handler with a null payload and 0 bits, so handlers must
  // check before reading.
  if (bitCount == 0) {
    slot->handler(&invocation);
    return true;
  }
  const int unread = stream.UnreadBits();
  // Comes before the buffer is sized, so the message's real length bounds the allocation: a
  // 100-byte message that claims 4,000,000,000 bits is dropped here.
  if (unread == 0 || bitCount > static_cast<uint32_t>(unread)) return false;
  // The payload may start in the middle of a byte, so it is copied out to start on a byte
  // boundary. The stack array spares a heap allocation for all but payloads larger than a
  // datagram.
  std::array<uint8_t, SocketLayer::kMaxDatagramBytes> small;
  std::vector<uint8_t> large;
  uint8_t* scratch = small.data();
  if (BitsToBytes(bitCount) > small.size()) {
    large.resize(BitsToBytes(bitCount));
    scratch = large.data();
  }
  if (!stream.GetBits(scratch, static_cast<int>(bitCount), /*rightAlign=*/false)) return false;
  // Points into this call's local buffer, so a handler that needs the data after it returns must
  // copy it.
  invocation.payload = scratch;
  invocation.payloadBits = bitCount;
  slot->handler(&invocation);
  return true;
}

// Only the first byte of `id` counts, so "A" and "AB" name the same call, 65. A null id, a zero
// byte or a null handler is ignored without notice.
void NetPeer::RegisterRpc(const char* id, RpcHandler handler) {
  if (id && *id && handler) core_->rpcTable.Add(static_cast<uint8_t>(*id), handler, false);
}

// Differs from `RegisterRpc` only in the flag stored with the handler; `HandleRpcMessage` invokes
// both kinds alike.
void NetPeer::RegisterMemberRpc(const char* id, RpcHandler handler) {
  if (id && *id && handler) core_->rpcTable.Add(static_cast<uint8_t>(*id), handler, true);
}

void NetPeer::UnregisterRpc(const char*) {}

bool NetPeer::SendRpc(const char* id, const char* data, uint32_t bitLength, PacketPriority priority,
                      PacketReliability reliability, char orderingChannel, PlayerID target,
                      bool broadcast, bool addTimePrefix, NetworkObjectId, net::BitStream*) {
  PeerCore& core = *core_;
  if (!id) return false;
  // Keeps the length from promising bits that a null pointer cannot supply; the call then goes out
  // without a payload.
  if (!data) bitLength = 0;
  net::BitStream message;
  WriteRpcMessage(message, static_cast<uint8_t>(*id), data, bitLength, addTimePrefix);
  const auto bits = static_cast<uint32_t>(message.numberOfBitsUsed);
  const SendOptions options{priority, reliability, orderingChannel};
  if (!broadcast) {
    const ConnectionRecord* record = core.FindActive(target);
    // A target that is unknown or already closing is offered to the router, and without a router
    // the call fails. The local copy makes the test and the call use the same pointer.
    if (!record || IsClosing(record->State())) {
      RouterInterface* router = core.router;
      return router && router->RouteMessage(reinterpret_cast<const char*>(message.Bytes().data()),
                                            bits, priority, reliability, orderingChannel, target);
    }
    return SendBits(message.Bytes(), bits, options, target, false);
  }
  bool isSent = false;
  // A broadcast becomes one queued send for each link active at this moment, so a system that
  // connects later does not get it. The router plays no part here.
  for (const auto& record : core.records) {
    if (!record->IsActive() || record->Address() == target) continue;
    // `|=` evaluates the send every time; a short-circuiting `||` would stop after the first
    // success. The result is true if at least one send was queued.
    isSent |= SendBits(message.Bytes(), bits, options, record->Address(), false);
  }
  return isSent;
}

bool NetPeer::SendRpcStream(const char* id, const net::BitStream* parameters,
                            PacketPriority priority, PacketReliability reliability,
                            char orderingChannel, PlayerID target, bool broadcast,
                            bool addTimePrefix, NetworkObjectId networkObject,
                            net::BitStream* reply) {
  const char* data = parameters ? reinterpret_cast<const char*>(parameters->Bytes().data()) : "";
  // The length is in bits, so a partly filled last byte keeps its exact size.
  const auto bits = parameters ? static_cast<uint32_t>(parameters->numberOfBitsUsed) : 0;
  return SendRpc(id, data, bits, priority, reliability, orderingChannel, target, broadcast,
                 addTimePrefix, networkObject, reply);
}

// Unlike `SendRpc`, neither looks the target up here nor falls back to the router; the result is
// whatever the core's `SendNow` reports.
bool NetPeer::SendRpcNow(const char* id, const net::BitStream* parameters, PacketPriority priority,
                         PacketReliability reliability, char orderingChannel, PlayerID target,
                         bool addTimePrefix) {
  if (!id) return false;
  const char* data = parameters ? reinterpret_cast<const char*>(parameters->Bytes().data()) : "";
  const auto bits = parameters ? static_cast<uint32_t>(parameters->numberOfBitsUsed) : 0;
  net::BitStream message;
  WriteRpcMessage(message, static_cast<uint8_t>(*id), data, bits, addTimePrefix);
  return core_->SendNow(message.Bytes(), static_cast<uint32_t>(message.numberOfBitsUsed),
                        {priority, reliability, orderingChannel}, target, false, GetClockUs());
}

// Returns a pointer into the peer or the link's record, not a copy, so it must not be kept past
// the life of either. A remote address without an active link gives null.
RpcTable* NetPeer::GetRpcTable(PlayerID address) {
  if (address == UNASSIGNED_PLAYER_ID) return &core_->rpcTable;
  ConnectionRecord* record = core_->FindActive(address);
  return record ? &record->rpcTable : nullptr;
}
