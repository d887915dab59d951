// A message on its way into the links, checked and brought into range once however many links
// queue it, as a crowd's relays are. Any thread may make one; it borrows its data.
#pragma once

#include <cstdint>

#include "net/delivery/record_format.h"
#include "net/wire/bit_stream.h"
#include "net/wire/send_options.h"

struct OutgoingMessage {
  // Options out of range become high priority, reliable and channel 0.
  OutgoingMessage(const uint8_t* bytes, uint32_t bits, SendOptions sendOptions)
      : data(bytes), bitLength(bits), options(InRange(sendOptions)) {}

  // No link takes an empty message.
  bool IsEmpty() const { return data == nullptr || bitLength == 0; }
  // Its bytes with the header of a whole message: what a datagram must have room for unless the
  // message is split.
  int WholeRecordBytes() const {
    return static_cast<int>(BitsToBytes(bitLength)) +
           BitsToBytes(HeaderBits(options.reliability, /*isSplit=*/false));
  }

  const uint8_t* data;
  uint32_t bitLength;
  SendOptions options;

 private:
  static SendOptions InRange(SendOptions options) {
    if (options.priority < PacketPriority::System || options.priority > PacketPriority::Low) {
      options.priority = PacketPriority::High;
    }
    if (options.reliability < PacketReliability::Unreliable ||
        options.reliability > PacketReliability::ReliableSequenced) {
      options.reliability = PacketReliability::Reliable;
    }
    if (static_cast<uint8_t>(options.channel) >= kOrderingChannelCount) options.channel = 0;
    return options;
  }
};
