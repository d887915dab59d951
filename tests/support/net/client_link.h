// The game client's end of a link, without a socket: it numbers, resends and acknowledges messages,
// drops duplicates, keeps their order and joins split ones. It sends at once, with no pacing, and
// never splits. One thread at a time; it may be sent through from inside its own callbacks.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "support/net/client_wire.h"

// A message whose bytes are valid only during the call that is given it.
struct MessageView {
  std::span<const uint8_t> bytes;
  int bitCount = 0;
  PacketReliability reliability = PacketReliability::Reliable;
  uint8_t channel = 0;
};

struct ClientMessage {
  ClientMessage() = default;
  explicit ClientMessage(const MessageView& view)
      : bytes(view.bytes.begin(), view.bytes.end()),
        bitCount(view.bitCount),
        reliability(view.reliability),
        channel(view.channel) {}

  MessageView View() const { return {bytes, bitCount, reliability, channel}; }

  std::vector<uint8_t> bytes;
  int bitCount = 0;
  PacketReliability reliability = PacketReliability::Reliable;
  uint8_t channel = 0;
};

class ClientLink {
 public:
  using Transmit = std::function<void(std::span<const uint8_t> datagram)>;
  using Deliver = std::function<void(const MessageView&)>;

  ClientLink(Transmit transmit, Deliver deliver)
      : transmit_(std::move(transmit)), deliver_(std::move(deliver)) {}

  void Send(const MessageView& message);
  // Allocates nothing for a whole message that comes in its turn.
  void HandleDatagram(std::span<const uint8_t> datagram);
  // Sends the acknowledgements that no message has carried yet, and what is due for resending.
  void Flush();

  // While off, what arrives is still delivered but never acknowledged.
  void SetAcknowledging(bool isOn) { isAcknowledging_ = isOn; }
  bool IsEverythingAcknowledged() const { return unacknowledged_.empty(); }
  // Uses up a message number, for a record that the caller writes by hand.
  uint16_t TakeMessageNumber() { return nextNumber_++; }

 private:
  struct Unacknowledged {
    uint16_t orderingIndex;
    ClientMessage message;
    NetTime resendTime;
  };

  struct SplitMessage {
    explicit SplitMessage(uint32_t partCount) : count(partCount) {}

    uint32_t count;
    std::map<uint32_t, ClientMessage> parts;  // By index.
  };

  using IndexPerChannel = std::array<uint16_t, kOrderingChannelCount>;

  void SendRecord(uint16_t number, uint16_t orderingIndex, const MessageView& message);
  void SendAcks();
  void Acknowledge(uint16_t number);
  bool IsNew(uint16_t number);
  void Join(const WireRecord& part);
  void Order(const MessageView& message, uint16_t index);

  Transmit transmit_;
  Deliver deliver_;
  bool isAcknowledging_ = true;

  uint16_t nextNumber_ = 0;
  IndexPerChannel nextSequencedOut_{};
  IndexPerChannel nextOrderedOut_{};
  std::map<uint16_t, Unacknowledged> unacknowledged_;
  std::vector<WireAckRange> acksIn_;
  std::vector<WireAckRange> acksOut_;

  IndexPerChannel nextSequencedIn_{};
  IndexPerChannel nextOrderedIn_{};
  std::map<std::pair<uint8_t, uint16_t>, ClientMessage> early_;
  std::map<uint16_t, SplitMessage> splits_;  // By split id.
  uint16_t highestSeen_ = UINT16_MAX;
  std::bitset<65536> seen_;
};
