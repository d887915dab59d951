// What passes between a delivery layer and the peer that owns it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "base/clock.h"
#include "net/wire/bit_stream.h"
#include "net/wire/player_id.h"

struct InternalPacket;

// The range of the MTU. No datagram that a layer builds is longer than `kMaxMtu`.
inline constexpr int kMinMtu = 512;
inline constexpr int kMaxMtu = 576;

// Who stands at this end of the link.
enum class LinkRole : uint8_t {
  // Refuses split records, and lets a client occupy only a few megabytes.
  GameServer,
  // Joins split messages, and has room for whole files.
  Peer,
};

// The records that a layer refused to take in, while its owner's reader fell behind.
struct RefusedRecords {
  uint64_t dropped = 0;   // Unreliable ones, lost.
  uint64_t heldBack = 0;  // Reliable ones, left unacknowledged for the other side to send again.
};

// Takes finished datagrams to the socket.
class DatagramSink {
 public:
  // `datagram` is valid only during the call.
  virtual void SendDatagram(std::span<const uint8_t> datagram, PlayerID target) = 0;

 protected:
  ~DatagramSink() = default;
};

// Is shown every record that a layer writes or reads. It may queue messages meanwhile, but must not
// tick or reset the layer that is calling it.
class RecordObserver {
 public:
  virtual void OnDeliveryRecord(InternalPacket* record, uint32_t datagramNumber, PlayerID address,
                                NetTime time, bool sent) = 0;

 protected:
  ~RecordObserver() = default;
};

// A complete incoming message; false when it stands for none.
struct ReceivedMessage {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t bitLength = 0;
  // Made by the layer itself, such as a report on a split message, rather than sent by the remote
  // system. A remote system may send the same ids, so only this tells the two apart.
  bool isLinkNotice = false;

  static ReceivedMessage CopyOf(std::span<const uint8_t> source, uint32_t bitLength) {
    ReceivedMessage message{.bytes = std::make_unique_for_overwrite<uint8_t[]>(source.size()),
                            .bitLength = bitLength};
    std::copy(source.begin(), source.end(), message.bytes.get());
    return message;
  }

  size_t ByteLength() const { return BitsToBytes(bitLength); }
  std::span<const uint8_t> Bytes() const { return {bytes.get(), ByteLength()}; }
  explicit operator bool() const { return bitLength != 0; }
};
