// Maps the one byte of an RPC id to its handler. The id is the index: there is no search. Written
// before the network thread starts and only read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "net/peer/packet.h"
#include "net/wire/bit_stream.h"

struct RpcSlot {
  uint8_t id;
  RpcHandler handler;
  uint8_t isMember;  // Kept for the callers that ask; dispatch does not look at it.
};

class RpcTable {
 public:
  // Replaces an entry that is already there.
  void Add(uint8_t id, RpcHandler handler, bool isMember) {
    slots_[id] = std::make_unique<RpcSlot>(RpcSlot{id, handler, isMember});
  }
  const RpcSlot* Find(uint8_t id) const { return slots_[id].get(); }
  void Clear() {
    for (auto& slot : slots_) slot.reset();
  }

 private:
  std::array<std::unique_ptr<RpcSlot>, 256> slots_{};
};

// Appends a call: the optional time prefix, the call id, the RPC id, the compressed bit count and
// the payload bits straight after it, not byte-aligned.
void WriteRpcMessage(net::BitStream& message, uint8_t id, const char* data, uint32_t bitLength,
                     bool addTimePrefix);
