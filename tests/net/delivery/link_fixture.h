// What the tests of the delivery layer share: a host with settable limits that keeps its log, a
// sink that keeps the datagrams it is handed, and a layer driven on the manual clock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/delivery/delivery_layer.h"
#include "net/net_host.h"
#include "support/base/manual_clock.h"

inline constexpr int kMtu = 576;
inline constexpr PlayerID kRemote{0x0100007F, 7777};

class TestHost : public NetHost {
 public:
  int holeLimit = 3000;
  int messagesLimit = 500;
  int acksLimit = 3000;
  int timeoutMs = 10'000;
  std::vector<std::string> log;

  void WriteLog(std::string_view line) override { log.emplace_back(line); }
  int GetMessageHoleLimit() const override { return holeLimit; }
  int GetMessagesLimit() const override { return messagesLimit; }
  int GetAcksLimit() const override { return acksLimit; }
  int GetPlayerTimeout() const override { return timeoutMs; }
};

struct CapturingSink : DatagramSink {
  std::vector<std::vector<uint8_t>> datagrams;

  void SendDatagram(std::span<const uint8_t> datagram, PlayerID) override {
    datagrams.emplace_back(datagram.begin(), datagram.end());
  }
  // Empties the sink.
  std::vector<std::vector<uint8_t>> Take() { return std::exchange(datagrams, {}); }
};

inline std::vector<uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string TextOf(const ReceivedMessage& message) {
  return {reinterpret_cast<const char*>(message.bytes.get()), message.ByteLength()};
}

// One end of a link, on the manual clock.
class TestLink {
 public:
  explicit TestLink(ManualClock& clock, TestHost& host, LinkRole role = LinkRole::GameServer)
      : clock_(clock), layer_(host, role) {}

  DeliveryLayer& Layer() { return layer_; }

  bool Queue(std::string_view text, PacketReliability reliability = PacketReliability::Reliable,
             char channel = 0, PacketPriority priority = PacketPriority::High) {
    return layer_.QueueMessage(reinterpret_cast<const uint8_t*>(text.data()),
                               static_cast<uint32_t>(8 * text.size()),
                               {priority, reliability, channel}, kMtu, GetClockUs());
  }

  // Ticks once now, and returns what went out.
  std::vector<std::vector<uint8_t>> Tick() {
    layer_.Tick(sink_, kRemote, kMtu, GetClockUs(), nullptr);
    return sink_.Take();
  }

  // Lets the allowance fill up, then ticks.
  std::vector<std::vector<uint8_t>> TickAfter(int64_t ms) {
    clock_.AdvanceMs(ms);
    return Tick();
  }

  bool Handle(std::span<const uint8_t> datagram) {
    flooded = false;
    return layer_.HandleDatagram(datagram, kRemote, nullptr, flooded);
  }
  void HandleAll(const std::vector<std::vector<uint8_t>>& datagrams) {
    for (const auto& datagram : datagrams) Handle(datagram);
  }

  std::vector<std::string> TakeAll() {
    std::vector<std::string> texts;
    while (ReceivedMessage message = layer_.TakeMessage()) texts.push_back(TextOf(message));
    return texts;
  }

  const ConnectionStatistics& Statistics() { return *layer_.RefreshStatistics(false); }

  bool flooded = false;

 private:
  ManualClock& clock_;
  DeliveryLayer layer_;
  CapturingSink sink_;
};
