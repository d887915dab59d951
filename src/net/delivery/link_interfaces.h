// What passes between a delivery layer and the peer that owns it.
#pragma once

#include <algorithm>
#include <atomic>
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

// The datagrams of one link that the system refused after the link had counted them sent: the
// thread that sends them adds each refusal, and the link's next turn takes them back from its
// allowance and its counters (`DeliveryLayer::TakeBackRefused`). One word, so that a refusal costs
// one atomic addition and a turn one load: the count in the top 16 bits, the bits below. A link
// sends far fewer than 65536 datagrams between two of its turns.
class RefusedTally {
 public:
  struct Taken {
    uint32_t datagrams = 0;
    uint64_t bits = 0;
  };

  void Add(size_t bytes) {
    value_.fetch_add(kOneDatagram + 8 * static_cast<uint64_t>(bytes), std::memory_order_relaxed);
  }
  Taken Take() {
    if (value_.load(std::memory_order_relaxed) == 0) return {};
    const uint64_t value = value_.exchange(0, std::memory_order_relaxed);
    return {static_cast<uint32_t>(value / kOneDatagram), value % kOneDatagram};
  }

 private:
  static constexpr uint64_t kOneDatagram = uint64_t{1} << 48;

  std::atomic<uint64_t> value_ = 0;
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
