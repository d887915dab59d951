// The records in which a peer hands received messages and calls to its user. Plug-ins read them,
// so their layouts are fixed. A packet belongs to the one thread that holds it.
#pragma once

#include <cstdint>
#include <memory>

#include "net/wire/player_id.h"

class NetPeer;

// The `slotIndex` of a sender that has no connection record.
inline constexpr uint16_t kNoSlotIndex = 0xFFFF;

#pragma pack(push, 1)
struct Packet {
  uint16_t slotIndex = kNoSlotIndex;
  PlayerID senderId;
  uint32_t byteLength = 0;
  uint32_t bitLength = 0;
  // Starts with the message id, or with the time prefix and then the id.
  uint8_t* bytes = nullptr;
  // Whether `bytes` is a block of its own, from new[], rather than the space behind this header.
  bool ownsBytes = false;
};

struct RpcInvocation {
  // Starts at the top bit of byte 0 and is valid only during the call; null without any bits.
  uint8_t* payload;
  uint32_t payloadBits;
  PlayerID caller;
  NetPeer* receiver;
};
#pragma pack(pop)
static_assert(sizeof(Packet) == 17 + sizeof(void*));
static_assert(sizeof(RpcInvocation) == 10 + 2 * sizeof(void*));

using RpcHandler = void (*)(RpcInvocation* invocation);

// A packet with room for `byteLength` bytes behind its header, from nobody and with no bits.
Packet* NewPacket(uint32_t byteLength);

// A packet that takes over `block`, from new[]. A null or empty block is not taken over.
Packet* NewPacketOwning(uint32_t byteLength, uint8_t* block);

// Frees a packet of either kind. Null is ignored.
void DeletePacket(Packet* packet);

struct PacketDeleter {
  void operator()(Packet* packet) const { DeletePacket(packet); }
};
// Also fit to hold what a peer's `PopPacket` returns.
using PacketPtr = std::unique_ptr<Packet, PacketDeleter>;
