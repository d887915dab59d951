// The layouts that a game client writes and reads. They are written apart from the server's code on
// purpose, so that a mistake on one side is not mirrored on the other.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/wire/bit_stream.h"
#include "net/wire/send_options.h"

// One record of a datagram. Nothing is checked when it is written, so it may be a forbidden one.
struct WireRecord {
  struct Split {
    uint16_t id = 0;
    uint32_t index = 0;
    uint32_t count = 0;
  };

  uint16_t number = 0;
  PacketReliability reliability = PacketReliability::Reliable;
  uint8_t channel = 0;
  uint16_t orderingIndex = 0;
  std::optional<Split> split{};
  std::span<const uint8_t> bytes{};
  int bitCount = 0;  // 0 for all of `bytes`.
};

struct WireAckRange {
  uint16_t lowest = 0;
  uint16_t highest = 0;

  bool operator==(const WireAckRange&) const = default;
};

// What a datagram opens with, also when it acknowledges nothing.
void WriteWireAcks(net::BitStream& datagram, std::span<const WireAckRange> ranges);
void WriteWireRecord(net::BitStream& datagram, const WireRecord& record);
std::vector<uint8_t> MakeWireDatagram(const std::vector<WireAckRange>& acks,
                                      const std::vector<WireRecord>& records);

// Replaces `ranges`. False when the datagram ends inside them.
bool ReadWireAcks(net::BitStream& datagram, std::vector<WireAckRange>& ranges);
// The record's bytes point into `datagram`.
std::optional<WireRecord> ReadWireRecord(net::BitStream& datagram);

// Appends the check byte and the scrambled `plain` for the server that is configured with `port`.
void WriteScrambled(net::BitStream& datagram, std::span<const uint8_t> plain, uint16_t port);

struct ReceivedRpc {
  uint8_t id = 0;
  std::vector<uint8_t> payload;  // From the top bit of its first byte; the last is padded with 0.
  int bitCount = 0;
};

void WriteWireRpc(net::BitStream& message, uint8_t id, std::span<const uint8_t> payload,
                  int bitCount);
// Nothing when the message is no RPC. A time prefix is passed over.
std::optional<ReceivedRpc> ReadWireRpc(std::span<const uint8_t> message);
