// How a message lies in a datagram. A datagram is one bit that announces acknowledgements, the
// `RangeList` if it does, and then records back to back:
//
//   message number   16 bits
//   reliability       4 bits
//   channel, index    5 and 16 bits, for the sequenced and ordered kinds only
//   split flag        1 bit
//   id, index, count 16 bits and two compressed 32-bit numbers, for a part of a split message only
//   length in bits    a compressed 16-bit number
//   data              whole bytes, from the next byte boundary of the datagram
#pragma once

#include "net/delivery/internal_packet.h"
#include "net/wire/bit_stream.h"

// Only an estimate, but both ends know the sizes at which it makes a message split.
constexpr int HeaderBits(const InternalPacket& record) {
  constexpr int kCommonBits = 53;
  constexpr int kOrderingBits = 21;
  constexpr int kSplitBits = 80;
  return kCommonBits + (HasOrdering(record.reliability) ? kOrderingBits : 0) +
         (record.splitCount != 0 ? kSplitBits : 0);
}

// For a message that is not a record yet.
constexpr int HeaderBits(PacketReliability reliability, bool isSplit) {
  return HeaderBits({.reliability = reliability, .splitCount = isSplit ? 1u : 0u});
}

// Returns the number of bits written.
int WriteRecord(net::BitStream& datagram, const InternalPacket& record);

enum class RecordKind {
  None,  // The datagram has ended, or nothing more of it can be read.
  Whole,
  SplitPart,  // Its index and count are as the sender wrote them.
  RefusedSplitPart,
};

// `record.data` points into the datagram. Reliabilities above the known ones are let through.
RecordKind ReadRecord(net::BitStream& datagram, bool acceptSplit, InternalPacket& record);
