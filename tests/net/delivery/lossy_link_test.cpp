// Two layers talk through a simulated wire that loses, duplicates, delays and reorders datagrams.
// Every reliable message must arrive once, and every ordered one in its turn, across the wrap of
// the message numbers and of the ordering indexes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/net/delivery/link_fixture.h"

namespace {

struct LinkConditions {
  const char* name;
  int lossPercent;
  int duplicatePercent;
  int latencyMs;
  int jitterMs;  // Each datagram is late by up to this much more, so the wire reorders them.
  LinkRole role;
  uint32_t messageBytes;  // Above what one datagram holds, messages travel in parts.
  uint32_t messageCount;
  // So long that no hole is given up, unless the case asks for less.
  int timeoutMs = 60'000;
};

// So many that the message numbers wrap, and the ordering indexes of the busiest channel too.
constexpr uint32_t kManyMessages = 80'000;

const LinkConditions kConditions[] = {
    {"clean", 0, 0, 5, 0, LinkRole::GameServer, 8, kManyMessages},
    {"lossy, duplicating and slow", 25, 25, 1000, 0, LinkRole::GameServer, 8, kManyMessages},
    // Some messages come only after their holes were given up.
    {"past the time-out", 25, 25, 1000, 0, LinkRole::GameServer, 8, kManyMessages, 10'000},
    {"heavily reordered", 2, 0, 20, 400, LinkRole::GameServer, 8, kManyMessages},
    {"everything, in parts", 10, 10, 200, 200, LinkRole::Peer, 2000, 400},
};

constexpr int64_t kStepMs = 10;
constexpr uint32_t kMessagesPerStep = 5;

// One direction of the wire.
class SimulatedWire : public DatagramSink {
 public:
  SimulatedWire(const LinkConditions& conditions, uint32_t seed)
      : conditions_(conditions), random_(seed) {}

  void SendDatagram(std::span<const uint8_t> datagram, PlayerID) override {
    if (Percent() < conditions_.lossPercent) return;
    const int copies = Percent() < conditions_.duplicatePercent ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      const int64_t delayMs = conditions_.latencyMs + Below(conditions_.jitterMs + 1);
      inFlight_.emplace(GetClockUs() + delayMs * 1000,
                        std::vector<uint8_t>(datagram.begin(), datagram.end()));
    }
  }

  void DeliverDue(DeliveryLayer& receiver) {
    const auto end = inFlight_.upper_bound(GetClockUs());
    for (auto entry = inFlight_.begin(); entry != end; ++entry) {
      bool flooded = false;
      receiver.HandleDatagram(entry->second, kRemote, nullptr, flooded);
      ASSERT_FALSE(flooded);
    }
    inFlight_.erase(inFlight_.begin(), end);
  }

 private:
  int Below(int bound) { return static_cast<int>(random_() % static_cast<uint32_t>(bound)); }
  int Percent() { return Below(100); }

  const LinkConditions& conditions_;
  std::mt19937 random_;
  std::multimap<int64_t, std::vector<uint8_t>> inFlight_;
};

// Message i carries i in its first four bytes. One in 16 goes reliable, one in 16 ordered on
// channel 31, the others ordered on channel 2.
SendOptions OptionsOf(uint32_t i) {
  const auto ordered = [](char channel) {
    return SendOptions{PacketPriority::High, PacketReliability::ReliableOrdered, channel};
  };
  return i % 16 == 0   ? SendOptions{PacketPriority::High, PacketReliability::Reliable, 0}
         : i % 16 == 8 ? ordered(31)
                       : ordered(2);
}

bool IsOrdered(uint32_t i) { return i % 16 != 0; }

// Queues messages at the pace of a busy game: flow control cannot see loss while the resend delay
// outlasts its measurement, so a sender that gave it everything at once would outrun the numbers.
class Sender {
 public:
  Sender(const LinkConditions& conditions, uint32_t count)
      : message_(conditions.messageBytes), count_(count) {
    for (size_t i = 4; i < message_.size(); ++i) message_[i] = static_cast<uint8_t>(i);
  }

  void QueueSome(DeliveryLayer& layer, uint32_t most) {
    for (const uint32_t end = std::min(count_, next_ + most); next_ < end; ++next_) {
      std::memcpy(message_.data(), &next_, sizeof next_);
      ASSERT_TRUE(layer.QueueMessage(message_.data(), static_cast<uint32_t>(8 * message_.size()),
                                     OptionsOf(next_), kMtu, GetClockUs()));
    }
  }

 private:
  std::vector<uint8_t> message_;
  const uint32_t count_;
  uint32_t next_ = 0;
};

class Receiver {
 public:
  Receiver(const LinkConditions& conditions, uint32_t count)
      : conditions_(conditions), seen_(count) {}

  void TakeAll(DeliveryLayer& layer) {
    while (ReceivedMessage message = layer.TakeMessage()) {
      ASSERT_EQ(message.ByteLength(), conditions_.messageBytes);
      uint32_t i = 0;
      std::memcpy(&i, message.bytes.get(), sizeof i);
      ASSERT_LT(i, seen_.size());
      ASSERT_FALSE(seen_[i]) << "message " << i << " came twice";
      seen_[i] = true;
      ++received_;
      if (IsOrdered(i)) {
        const int channel = OptionsOf(i).channel;
        ASSERT_TRUE(i > lastOrdered_[channel] || lastOrdered_[channel] == kNone)
            << "message " << i << " came after " << lastOrdered_[channel];
        lastOrdered_[channel] = i;
      }
    }
  }

  bool HasAll() const { return received_ == seen_.size(); }
  uint32_t Received() const { return received_; }

 private:
  const LinkConditions& conditions_;
  std::vector<bool> seen_;
  uint32_t received_ = 0;
  static constexpr uint32_t kNone = UINT32_MAX;
  std::array<uint32_t, kOrderingChannelCount> lastOrdered_ = Filled(kNone);

  static std::array<uint32_t, kOrderingChannelCount> Filled(uint32_t value) {
    std::array<uint32_t, kOrderingChannelCount> values;
    values.fill(value);
    return values;
  }
};

// Holes may stay open for a few resends in a row, so the test allows what a peer allows.
class PatientHost : public TestHost {
 public:
  explicit PatientHost(int linkTimeoutMs) {
    holeLimit = std::numeric_limits<int16_t>::max();
    messagesLimit = acksLimit = std::numeric_limits<int>::max();
    timeoutMs = linkTimeoutMs;
  }
};

class LossyLink : public testing::TestWithParam<LinkConditions> {};

TEST_P(LossyLink, DeliversEveryReliableMessageOnceAndInTurn) {
  const LinkConditions& conditions = GetParam();
  ManualClock clock;
  PatientHost host(conditions.timeoutMs);
  DeliveryLayer a(host, conditions.role);
  DeliveryLayer b(host, conditions.role);
  SimulatedWire aToB(conditions, 1);
  SimulatedWire bToA(conditions, 2);

  const uint32_t backCount = conditions.messageCount / 10;
  Sender toB(conditions, conditions.messageCount);
  Sender toA(conditions, backCount);
  Receiver atB(conditions, conditions.messageCount);
  Receiver atA(conditions, backCount);

  constexpr int64_t kMaxSteps = 1000 * 1000 / kStepMs;  // 1000 simulated seconds.
  int64_t step = 0;
  const auto run = [&] {
    clock.AdvanceMs(kStepMs);
    toB.QueueSome(a, kMessagesPerStep);
    toA.QueueSome(b, 1);
    aToB.DeliverDue(b);
    bToA.DeliverDue(a);
    atB.TakeAll(b);
    atA.TakeAll(a);
    a.Tick(aToB, kRemote, kMtu, GetClockUs(), nullptr);
    b.Tick(bToA, kRemote, kMtu, GetClockUs(), nullptr);
    ASSERT_FALSE(a.IsDead());
    ASSERT_FALSE(b.IsDead());
  };
  for (; (!atB.HasAll() || !atA.HasAll()) && step < kMaxSteps && !HasFatalFailure(); ++step) {
    run();
  }
  EXPECT_TRUE(atB.HasAll()) << atB.Received() << " of " << conditions.messageCount;
  EXPECT_TRUE(atA.HasAll()) << atA.Received() << " of " << backCount;

  // The last acknowledgements settle, and then nothing is left to do.
  for (; (a.HasPendingData() || b.HasPendingData()) && step < kMaxSteps && !HasFatalFailure();
       ++step) {
    run();
  }
  EXPECT_FALSE(a.HasPendingData());
  EXPECT_FALSE(b.HasPendingData());
  const ConnectionStatistics& statistics = *b.RefreshStatistics(false);
  EXPECT_EQ(statistics.orderedInOrder + statistics.orderedOutOfOrder,
            conditions.messageCount - (conditions.messageCount + 15) / 16);
}

INSTANTIATE_TEST_SUITE_P(Conditions, LossyLink, testing::ValuesIn(kConditions),
                         [](const auto& test) {
                           std::string name = test.param.name;
                           std::erase_if(name, [](char c) { return !std::isalnum(c); });
                           return name;
                         });

}  // namespace
