// One message, or one part of a split message, as the delivery layer sees it. Modules are shown
// these records, so the layout is a binary interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/wire/bit_stream.h"
#include "net/wire/send_options.h"

// Every message of a link gets the next number when it is queued. It wraps.
using MessageNumberType = uint16_t;

#pragma pack(push, 1)
struct InternalPacket {
  MessageNumberType messageNumber = 0;
  uint32_t datagramNumber = 0;  // Of the datagram that last carried it.
  PacketPriority priority = PacketPriority::System;
  PacketReliability reliability = PacketReliability::Unreliable;
  uint8_t orderingChannel = 0;
  uint16_t orderingIndex = 0;
  uint16_t splitId = 0;
  uint32_t splitIndex = 0;
  uint32_t splitCount = 0;  // 0 for a whole message.
  int64_t creationTimeUs = 0;
  int64_t nextActionTimeUs = 0;  // When it is due for resending; 0 once it is acknowledged.
  uint32_t dataBitLength = 0;
  const uint8_t* data = nullptr;  // Borrowed from the queue or datagram that holds the message.
  uint32_t windowMarker = 0;      // The loss measurement during which it was last sent.

  std::span<const uint8_t> Bytes() const { return {data, BitsToBytes(dataBitLength)}; }
};
#pragma pack(pop)
static_assert(sizeof(InternalPacket) == 51 + sizeof(void*));

// The record without its data, for keeping after the bytes that it borrows are gone.
inline InternalPacket CopyRecordHeader(const InternalPacket& record) {
  InternalPacket header = record;
  header.data = nullptr;
  return header;
}
