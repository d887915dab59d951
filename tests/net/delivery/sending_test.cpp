#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "net/delivery/record_format.h"
#include "tests/net/delivery/datagram_text.h"
#include "tests/net/delivery/link_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

class Sending : public testing::Test {
 protected:
  ManualClock clock_;
  TestHost host_;
  TestLink link_{clock_, host_};
};

// The records of a datagram, as the reader sees them.
std::vector<InternalPacket> RecordsOf(std::vector<uint8_t>& datagram) {
  net::BitStream stream(datagram.data(), static_cast<unsigned>(datagram.size()), /*copy=*/false);
  bool hasAcks = false;
  EXPECT_TRUE(stream.Read(hasAcks));
  EXPECT_FALSE(hasAcks);
  std::vector<InternalPacket> records;
  for (InternalPacket record;
       ReadRecord(stream, /*acceptSplit=*/true, record) != RecordKind::None;) {
    records.push_back(record);
  }
  return records;
}

TEST_F(Sending, BringsOptionsOutOfRangeIntoIt) {
  struct Case {
    int priority, reliability, channel;
    size_t queue;
    int wireReliability, wireChannel;
  };
  const Case cases[] = {
      {4, 9, 40, 1, 9, 0}, {-1, 10, -1, 1, 10, 0}, {3, 12, 31, 3, 8, -1},
      {0, 5, 7, 0, 8, -1}, {2, -3, 0, 2, 8, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.priority << " " << c.reliability << " " << c.channel);
    TestLink link(clock_, host_);
    ASSERT_TRUE(link.Layer().QueueMessage(
        reinterpret_cast<const uint8_t*>("x"), 8,
        {static_cast<PacketPriority>(c.priority), static_cast<PacketReliability>(c.reliability),
         static_cast<char>(c.channel)},
        kMtu, GetClockUs()));
    EXPECT_EQ(link.Statistics().messagesInSendBuffer[c.queue], 1u);

    DatagramText expected;
    expected.NoAcks();
    if (c.wireChannel < 0) {
      expected.Record(0, c.wireReliability, "x");
    } else {
      expected.Record(0, c.wireReliability, "x", {{c.wireChannel, 0}});
    }
    EXPECT_THAT(link.TickAfter(200), ElementsAre(expected.Bytes()));
  }
}

TEST_F(Sending, RefusesAnEmptyMessage) {
  EXPECT_FALSE(link_.Queue(""));
  EXPECT_FALSE(link_.Layer().HasPendingData());
}

// Whatever its length, a message leaves its queue as it went in, over several blocks.
TEST_F(Sending, CarriesMessagesOfEveryLengthByteForByte) {
  std::vector<std::string> queued;
  for (size_t length = 1; length <= 100; ++length) {
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(length + 7 * i);
    ASSERT_TRUE(link_.Queue(text, PacketReliability::Unreliable));
    queued.push_back(std::move(text));
  }
  std::vector<std::string> sent;
  for (int tick = 0; tick < 20 && sent.size() < queued.size(); ++tick) {
    for (auto& datagram : link_.TickAfter(1000)) {
      for (const InternalPacket& record : RecordsOf(datagram)) {
        sent.emplace_back(AsText(record.Bytes()));
      }
    }
  }
  EXPECT_EQ(sent, queued);
}

TEST_F(Sending, SplitsWhatTheHeaderEstimateLeavesNoRoomFor) {
  struct Case {
    PacketReliability reliability;
    size_t bytes;
    uint32_t parts;  // 0: unsplit.
  };
  const Case cases[] = {
      {PacketReliability::Reliable, 541, 0},         {PacketReliability::Reliable, 542, 2},
      {PacketReliability::ReliableOrdered, 538, 0},  {PacketReliability::ReliableOrdered, 539, 2},
      {PacketReliability::ReliableOrdered, 2000, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes);
    TestLink link(clock_, host_);
    ASSERT_TRUE(link.Queue(std::string(c.bytes, 'm'), c.reliability));
    const ConnectionStatistics& statistics = link.Statistics();
    EXPECT_EQ(statistics.messagesUnsplit, c.parts == 0 ? 1u : 0u);
    EXPECT_EQ(statistics.messagesSplit, c.parts == 0 ? 0u : 1u);
    EXPECT_EQ(statistics.splitPartsMade, c.parts);
    EXPECT_EQ(statistics.messagesInSendBuffer[1], std::max(c.parts, 1u));
  }

  // A 154-bit header leaves 576 - 28 - 20 = 528 bytes for each part.
  link_.Queue(std::string(2000, 'm'), PacketReliability::ReliableOrdered, 6);
  std::vector<uint32_t> lengths;
  for (auto& datagram : link_.TickAfter(1000)) {
    for (const InternalPacket& record : RecordsOf(datagram)) {
      EXPECT_EQ(+record.splitCount, 4u);
      EXPECT_EQ(+record.splitIndex, +record.messageNumber);
      EXPECT_EQ(record.orderingChannel, 6);
      lengths.push_back(record.dataBitLength / 8);
    }
  }
  EXPECT_THAT(lengths, ElementsAre(528, 528, 528, 416));
}

TEST_F(Sending, WaitsForAFullDatagramsAllowance) {
  link_.Queue("x");
  EXPECT_THAT(link_.TickAfter(167), IsEmpty());  // 4809.6 bits of the 4832 needed.
  EXPECT_THAT(link_.TickAfter(1), SizeIs(1));
}

// A datagram that the system refused never left: its allowance comes back, and it was not sent.
TEST_F(Sending, TakesBackTheDatagramsThatTheSystemRefused) {
  link_.Queue("x");
  const auto refused = link_.TickAfter(168);
  ASSERT_THAT(refused, SizeIs(1));
  EXPECT_EQ(link_.Statistics().packetsSent, 1u);
  link_.Queue("y");
  EXPECT_THAT(link_.TickAfter(1), IsEmpty());  // The allowance went with "x".

  link_.Layer().TakeBackRefused({.datagrams = 1, .bits = 8 * refused[0].size()});
  EXPECT_EQ(link_.Statistics().packetsSent, 0u);
  EXPECT_EQ(link_.Statistics().totalBitsSent, 0u);
  ASSERT_THAT(link_.TickAfter(1), SizeIs(1));
  EXPECT_EQ(link_.Statistics().packetsSent, 1u);
  // A link's own counters never go below what it counted, whatever a link before it left behind.
  link_.Layer().TakeBackRefused({.datagrams = 5, .bits = 1'000'000});
  EXPECT_EQ(link_.Statistics().packetsSent, 0u);
  EXPECT_EQ(link_.Statistics().totalBitsSent, 0u);
  // The allowance comes back no fuller than the bandwidth: a second's worth of datagrams.
  for (int i = 0; i < 20; ++i) link_.Queue(std::string(500, 'z'));
  EXPECT_THAT(link_.TickAfter(1), SizeIs(6));  // 28800 bits, 4320 and more each.
}

TEST_F(Sending, ResendsAfterThreeTimesThePing) {
  struct Case {
    uint32_t pingMs;
    int64_t resendMs;
  };
  // Without a measurement the estimate is a second; one beyond the time-out counts as 500 ms.
  const Case cases[] = {{0, 3000}, {100, 300}, {10, 90}, {10'001, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pingMs);
    TestLink link(clock_, host_);
    if (c.pingMs != 0) link.Layer().SetPingEstimate(c.pingMs);
    link.Queue("again");
    ASSERT_THAT(link.TickAfter(200), SizeIs(1));
    EXPECT_THAT(link.TickAfter(c.resendMs), IsEmpty());
    const auto resent = link.TickAfter(1);
    EXPECT_THAT(resent, ElementsAre(DatagramText().NoAcks().Record(0, 8, "again").Bytes()));
    EXPECT_EQ(link.Statistics().messagesResent, 1u);
    EXPECT_EQ(link.Statistics().packetsWithOnlyAcksAndResends, 1u);
  }
}

TEST_F(Sending, AResendThatDoesNotFitEndsTheDatagram) {
  const std::string big(530, 'b');
  link_.Queue(big);
  ASSERT_THAT(link_.TickAfter(200), SizeIs(1));

  // Twenty single acknowledgements, then the resend, which no longer fits beside them.
  DatagramText incoming;
  incoming.NoAcks();
  for (uint16_t number = 0; number < 40; number += 2) incoming.Record(number, 8, "i");
  link_.Handle(incoming.Bytes());
  link_.Queue("s", PacketReliability::Unreliable);

  const auto sent = link_.TickAfter(3001);
  ASSERT_THAT(sent, SizeIs(2));
  EXPECT_EQ(sent[0],
            DatagramText()
                .Acks({{0, 0},   {2, 2},   {4, 4},   {6, 6},   {8, 8},   {10, 10}, {12, 12},
                       {14, 14}, {16, 16}, {18, 18}, {20, 20}, {22, 22}, {24, 24}, {26, 26},
                       {28, 28}, {30, 30}, {32, 32}, {34, 34}, {36, 36}, {38, 38}})
                .Bytes());
  EXPECT_EQ(sent[1], DatagramText().NoAcks().Record(0, 8, big).Record(1, 6, "s").Bytes());
}

TEST_F(Sending, PutsTheLinksOwnMessagesAheadOfTheResends) {
  // Fills a datagram on its own, so that what goes first takes the first datagram.
  const std::string big(535, 'b');
  link_.Queue(big);
  ASSERT_THAT(link_.TickAfter(200), SizeIs(1));
  link_.Queue("ping", PacketReliability::Unreliable, 0, PacketPriority::System);

  const auto sent = link_.TickAfter(3001);
  ASSERT_THAT(sent, SizeIs(2));
  EXPECT_EQ(sent[0], DatagramText().NoAcks().Record(1, 6, "ping").Bytes());
  EXPECT_EQ(sent[1], DatagramText().NoAcks().Record(0, 8, big).Bytes());
}

TEST_F(Sending, DropsUnreliableMessagesThatOutlivedTheirLifetime) {
  link_.Layer().SetUnreliableLifetime(100);
  link_.Queue("old", PacketReliability::UnreliableSequenced, 2);
  link_.Queue("kept");
  clock_.AdvanceMs(101);
  link_.Queue("new", PacketReliability::Unreliable);
  EXPECT_THAT(
      link_.TickAfter(100),
      ElementsAre(DatagramText().NoAcks().Record(1, 8, "kept").Record(2, 6, "new").Bytes()));
}

// A link that has fallen behind what is sent to it holds a lifetime of unreliable messages at
// most, even while flow control lets nothing go; reliable messages all wait for their turn.
TEST_F(Sending, DropsStaleUnreliableMessagesWhileNoDatagramMayGo) {
  link_.Layer().SetUnreliableLifetime(100);
  clock_.AdvanceMs(200);
  link_.Queue("first");
  for (int i = 0; i < 100; ++i) link_.Queue(std::string(20, 'u'), PacketReliability::Unreliable);
  link_.Queue("second");
  ASSERT_THAT(link_.TickAfter(1), SizeIs(1));  // The allowance is spent.
  const uint32_t left = link_.Statistics().messagesInSendBuffer[1];
  ASSERT_GT(left, 50u);

  EXPECT_THAT(link_.TickAfter(99), IsEmpty());
  EXPECT_EQ(link_.Statistics().messagesInSendBuffer[1], left);
  EXPECT_THAT(link_.TickAfter(11), IsEmpty());
  EXPECT_EQ(link_.Statistics().messagesInSendBuffer[1], 1u);

  link_.Queue("fresh", PacketReliability::Unreliable);
  EXPECT_THAT(
      link_.TickAfter(100),
      ElementsAre(
          DatagramText().NoAcks().Record(101, 8, "second").Record(102, 6, "fresh").Bytes()));

  // The last message stays however long it waits, for nothing newer stands in for it: the notice
  // that closes a link is such a message.
  link_.Queue("bye", PacketReliability::Unreliable);
  EXPECT_THAT(link_.TickAfter(300),
              ElementsAre(DatagramText().NoAcks().Record(103, 6, "bye").Bytes()));
}

// Flow control counts a resend as a loss. No acknowledgement comes sooner after a sending than the
// shortest wait since a first sending, so the resends sent within that wait before an
// acknowledgement are told needless, and their losses are taken back: whether the acknowledgement
// had waited unread at this end, or the resend delay was shorter than the round trip. A loss that
// stays lowers the bandwidth.
TEST_F(Sending, TakesBackTheLossesOfResendsThatTheAcknowledgementShowsNeedless) {
  struct Case {
    const char* name;
    int64_t firstAckMs;    // How long the acknowledgements of two messages before took.
    bool wereResent;       // Whether those two messages were resent before that.
    int resends;           // Of the message measured, before its acknowledgement.
    int64_t lastResendMs;  // How long its acknowledgement came after the last of them.
    double bandwidth;
  };
  const Case cases[] = {
      {"waited unread after the resend", 10, false, 1, 2, 28800},
      {"may answer the resend", 10, false, 1, 20, 21600},
      {"two resends within the round trip", 200, false, 2, 10, 28800},
      {"the first of three resends may have been needed", 200, false, 3, 10, 21600},
      {"every first sending resent, as when the ping is too short", 200, true, 1, 10, 28800},
  };
  constexpr int64_t kResendMs = 95;  // Resends after 90 ms, at the next tick.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first measurement runs from 2500 to 2750 ms after the link began.
    const int64_t beganUs = GetClockUs();
    TestLink link(clock_, host_);
    link.Layer().SetPingEstimate(30);
    for (uint16_t number = 0; number < 2; ++number) {
      link.Queue("a");
      ASSERT_THAT(link.TickAfter(200), SizeIs(1));
      if (c.wereResent) {
        ASSERT_THAT(link.TickAfter(kResendMs), SizeIs(1));
      }
      clock_.AdvanceMs(c.firstAckMs - (c.wereResent ? kResendMs : 0));
      link.Handle(DatagramText().Acks({{number, number}}).Bytes());
    }

    const int64_t lastResendUs = beganUs + (2750 - 50) * 1000;
    clock_.AdvanceUs(lastResendUs - c.resends * kResendMs * 1000 - GetClockUs());
    link.Queue("x");
    ASSERT_THAT(link.Tick(), SizeIs(1));
    for (int resend = 0; resend < c.resends; ++resend) {
      ASSERT_THAT(link.TickAfter(kResendMs), SizeIs(1));
    }
    clock_.AdvanceMs(c.lastResendMs);
    link.Handle(DatagramText().Acks({{2, 2}}).Bytes());
    link.TickAfter(200);
    const double bandwidth = link.Statistics().bitsPerSecond;  // Packed: no reference to it.
    EXPECT_EQ(bandwidth, c.bandwidth);
  }
}

TEST_F(Sending, CountsAnAcknowledgementOfAnUnknownNumberAsADuplicate) {
  link_.Queue("x");
  link_.TickAfter(200);
  EXPECT_TRUE(link_.Handle(DatagramText().Acks({{7, 7}}).Bytes()));
  EXPECT_EQ(link_.Statistics().duplicateAcksReceived, 1u);
  EXPECT_EQ(link_.Statistics().acksReceived, 0u);  // A range adds highest - lowest.
  EXPECT_EQ(link_.Statistics().messagesWaitingForAck, 1u);

  EXPECT_TRUE(link_.Handle(DatagramText().Acks({{0, 2}}).Bytes()));
  EXPECT_EQ(link_.Statistics().duplicateAcksReceived, 3u);
  EXPECT_EQ(link_.Statistics().acksReceived, 2u);
  EXPECT_EQ(link_.Statistics().messagesWaitingForAck, 0u);

  // The highest number ends a range like any other.
  EXPECT_TRUE(link_.Handle(DatagramText().Acks({{65530, 65535}}).Bytes()));
  EXPECT_EQ(link_.Statistics().duplicateAcksReceived, 9u);
}

TEST_F(Sending, DiesWhenAReliableMessageOutlivesItsNumber) {
  link_.Layer().SetTimeout(1'000'000);
  link_.Queue("first");
  ASSERT_THAT(link_.TickAfter(200), SizeIs(1));

  // The numbers come round while the first message still waits for its acknowledgement.
  link_.Layer().SetUnreliableLifetime(1);
  for (int i = 1; i < 65536; ++i) link_.Queue("u", PacketReliability::Unreliable);
  link_.TickAfter(2);
  ASSERT_FALSE(link_.Layer().IsDead());
  link_.Queue("second");
  link_.TickAfter(200);
  EXPECT_TRUE(link_.Layer().IsDead());
  EXPECT_EQ(link_.Statistics().messagesWaitingForAck, 1u);
}

TEST_F(Sending, DiesWhenReliableDataGoesUnacknowledgedForTheTimeout) {
  EXPECT_EQ(link_.Layer().GetTimeout(), 10'000u);
  link_.TickAfter(60'000);  // With nothing outstanding a silent link lives.
  EXPECT_FALSE(link_.Layer().IsDead());

  link_.Queue("x");
  link_.Queue("y");
  ASSERT_THAT(link_.TickAfter(200), SizeIs(1));
  link_.TickAfter(5000);
  link_.Handle(DatagramText().Acks({{0, 0}}).Bytes());  // Still one outstanding.
  link_.TickAfter(10'000);
  EXPECT_FALSE(link_.Layer().IsDead());
  link_.Queue("z");
  EXPECT_THAT(link_.TickAfter(1), IsEmpty());
  EXPECT_TRUE(link_.Layer().IsDead());
}

// Acknowledging now and then keeps a link from timing out however far it falls behind, so its
// reliable backlog, queued and sent alike, has a limit of its own.
TEST_F(Sending, DiesWhenItsReliableBacklogPassesTheLimit) {
  link_.Queue("sent");
  ASSERT_THAT(link_.TickAfter(200), SizeIs(1));
  for (size_t i = 1; i < kMaxReliableBacklog; ++i) link_.Queue("r");
  link_.Queue("u", PacketReliability::Unreliable);
  link_.TickAfter(1000);  // Sends some of them, which still await their acknowledgement.
  EXPECT_FALSE(link_.Layer().IsDead());
  link_.Handle(DatagramText().Acks({{0, 0}}).Bytes());
  link_.Queue("r");
  EXPECT_FALSE(link_.Layer().IsDead());
  link_.Queue("r");
  EXPECT_TRUE(link_.Layer().IsDead());
  EXPECT_TRUE(link_.Layer().IsBacklogOverrun());
}

TEST_F(Sending, ReadsTheTimeoutOnlyWhenMade) {
  host_.timeoutMs = 2000;
  TestLink link(clock_, host_);
  host_.timeoutMs = 50;
  link.Layer().Reset(true);
  EXPECT_EQ(link.Layer().GetTimeout(), 2000u);
}

TEST_F(Sending, ResetFreesEverything) {
  link_.Queue("sent");
  link_.TickAfter(200);
  link_.Queue("waiting");
  link_.Handle(DatagramText().NoAcks().Record(1, 9, "early", {{0, 1}}).Bytes());
  ASSERT_TRUE(link_.Layer().HasPendingData());

  link_.Layer().Reset(false);
  EXPECT_FALSE(link_.Layer().HasPendingData());
  EXPECT_FALSE(link_.Layer().HasPendingAcks());
  EXPECT_THAT(link_.TickAfter(1000), IsEmpty());
  EXPECT_EQ(link_.Statistics().packetsSent, 1u);
}

TEST_F(Sending, ResetForAnotherConnectionStartsAnew) {
  link_.Queue("old");
  link_.TickAfter(200);
  link_.Handle(DatagramText().NoAcks().Record(0, 8, "in").Bytes());
  clock_.AdvanceMs(5000);

  link_.Layer().Reset(true);
  const ConnectionStatistics& statistics = link_.Statistics();
  EXPECT_EQ(statistics.packetsSent, 0u);
  EXPECT_EQ(statistics.packetsReceived, 0u);
  EXPECT_EQ(statistics.connectionStartTime, GetClockMs());
  EXPECT_EQ(statistics.messagesPerSecond.secondStart, GetClockMs());

  // Numbers start at 0 on both sides, and the allowance fills up from nothing.
  link_.Queue("new");
  EXPECT_THAT(link_.TickAfter(167), IsEmpty());
  EXPECT_THAT(link_.TickAfter(1), ElementsAre(DatagramText().NoAcks().Record(0, 8, "new").Bytes()));
  link_.Handle(DatagramText().NoAcks().Record(0, 8, "in again").Bytes());
  EXPECT_THAT(link_.TakeAll(), ElementsAre("in again"));
}

}  // namespace
