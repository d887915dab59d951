/*
 * Checks the counters that a link keeps of its traffic, by passing datagrams from one link to
 * another in memory and comparing the counts with lengths worked out from the wire layout. A
 * queued message leaves with a tick, once the manual clock has moved on, and is counted again
 * where the datagram is handled. Two of the tests look at the record as raw bytes instead, because
 * the offsets of its fields are themselves part of a format.
 */
#include "net/delivery/connection_statistics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "tests/net/delivery/datagram_text.h"
#include "tests/net/delivery/link_fixture.h"

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::SizeIs;

using RecordBytes = std::array<uint8_t, sizeof(ConnectionStatistics)>;

RecordBytes BytesOf(const ConnectionStatistics& statistics) {
  RecordBytes bytes;
  std::memcpy(bytes.data(), &statistics, bytes.size());
  return bytes;
}

// The end is left out, so 112 to 116 covers one field of 4 bytes.
std::vector<uint8_t> Slice(const RecordBytes& bytes, size_t from, size_t to) {
  return {bytes.begin() + from, bytes.begin() + to};
}

class Statistics : public testing::Test {
 protected:
  // Clock and host come before the links, which are constructed from them and have to be destroyed
  // first. Both ends share the clock, so waiting on one end lets time pass on the other.
  ManualClock clock_;
  TestHost host_;
  TestLink sender_{clock_, host_};
  TestLink receiver_{clock_, host_};
};

TEST_F(Statistics, CountWhatGoesOutAndComesIn) {
  sender_.Queue("AB");
  const auto sent = sender_.TickAfter(200);
  ASSERT_THAT(sent, ElementsAre(DatagramText().NoAcks().Record(0, 8, "AB").Bytes()));
  receiver_.HandleAll(sent);

  const ConnectionStatistics& out = sender_.Statistics();
  EXPECT_EQ(out.messagesSent[1], 1u);
  EXPECT_EQ(out.reliableMessagesSent[1], 1u);
  // The unary plus makes a temporary, so that the macro binds its reference to a copy and not to
  // the field itself. Fields of this record need not be aligned: the bandwidth, a double, lies at
  // offset 260.
  EXPECT_EQ(+out.messageDataBitsSent[1], 16u);
  EXPECT_EQ(+out.messageTotalBitsSent[1], 47u);  // The record, without the leading 0.
  EXPECT_EQ(out.packetsSent, 1u);
  EXPECT_EQ(+out.totalBitsSent, 48u);
  EXPECT_EQ(out.messagesWaitingForAck, 1u);
  // Asked with true, the refresh reports 0 although the message is still unacknowledged.
  EXPECT_EQ(sender_.Layer().RefreshStatistics(true)->messagesWaitingForAck, 0u);

  const ConnectionStatistics& in = receiver_.Statistics();
  EXPECT_EQ(in.packetsReceived, 1u);
  EXPECT_EQ(+in.bitsReceived, 48u);
  EXPECT_EQ(in.messagesReceived, 1u);
  EXPECT_EQ(in.acksSent, 1u);
  EXPECT_EQ(in.acksInSendBuffer, 1u);
  EXPECT_EQ(in.messagesInOutputQueue, 1u);

  receiver_.TickAfter(200);
  // The count 1 compresses to 6 bits, and the range takes a flag and a 16-bit number: 6 + 17 = 23.
  // The leading 1 of the datagram is not included.
  EXPECT_EQ(+receiver_.Statistics().ackBitsSent, 23u);  // The count and one single range.
  EXPECT_EQ(receiver_.Statistics().acksInSendBuffer, 0u);
}

TEST_F(Statistics, RefreshTheQueuesAndTheBandwidth) {
  sender_.Queue("s", PacketReliability::Reliable, 0, PacketPriority::System);
  sender_.Queue("s", PacketReliability::Reliable, 0, PacketPriority::System);
  sender_.Queue("l", PacketReliability::Reliable, 0, PacketPriority::Low);
  // Number 1 is missing, so 0 and 2 cannot join into one range.
  sender_.Handle(DatagramText().NoAcks().Record(0, 8, "a").Record(2, 8, "b").Bytes());
  const ConnectionStatistics& statistics = sender_.Statistics();
  EXPECT_THAT(statistics.messagesInSendBuffer, ElementsAre(2, 0, 0, 1));
  EXPECT_EQ(statistics.acksInSendBuffer, 2u);  // Ranges, not numbers.
  EXPECT_EQ(statistics.messagesInOutputQueue, 2u);
  EXPECT_EQ(+statistics.bitsPerSecond, 28800.0);
  EXPECT_EQ(statistics.connectionStartTime, GetClockMs());
}

// The record travels to administrators as it is.
TEST_F(Statistics, AreAWireRecord) {
  for (int i = 0; i < 20; ++i) sender_.Queue("x");
  receiver_.HandleAll(sender_.TickAfter(1000));
  sender_.HandleAll(receiver_.TickAfter(1000));
  const RecordBytes bytes = BytesOf(*sender_.Layer().RefreshStatistics(true));

  EXPECT_THAT(Slice(bytes, 112, 116), Each(0));  // Never counted.
  EXPECT_THAT(Slice(bytes, 244, 248), Each(0));
  EXPECT_THAT(Slice(bytes, 156, 160), Each(0));                                       // Skipped.
  EXPECT_THAT(Slice(bytes, 260, 268), ElementsAre(0, 0, 0, 0, 0, 0x20, 0xDC, 0x40));  // 28800.0
  EXPECT_THAT(Slice(bytes, 16, 20), ElementsAre(0, 0, 0, 0));
  EXPECT_THAT(Slice(bytes, 20, 24), ElementsAre(20, 0, 0, 0));    // Sent at high priority.
  EXPECT_THAT(Slice(bytes, 232, 236), ElementsAre(19, 0, 0, 0));  // One range, 0 to 19.
}

TEST(ConnectionStatisticsTotals, LeaveOutTheReliableCountsAndEverythingFromTheBandwidthOn) {
  ConnectionStatistics total;
  ConnectionStatistics other;
  // Adding 0x01010101 to itself gives 0x02020202 without a carry, so each byte shows by itself
  // whether its field was summed (2) or left alone (1).
  std::memset(&total, 0x01, sizeof total);
  std::memset(&other, 0x01, sizeof other);
  total.Add(other);

  const RecordBytes bytes = BytesOf(total);
  EXPECT_THAT(Slice(bytes, 0, 32), Each(2));
  EXPECT_THAT(Slice(bytes, 32, 48), Each(1));
  EXPECT_THAT(Slice(bytes, 48, 260), Each(2));
  EXPECT_THAT(Slice(bytes, 260, 296), Each(1));
}

TEST_F(Statistics, CountDatagramsThatTheCipherRefuses) {
  const CipherKey key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  sender_.Layer().SetCipherKey(key.data());
  receiver_.Layer().SetCipherKey(key.data());
  sender_.Queue("secret");
  const auto sent = sender_.TickAfter(200);
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_GT(+sender_.Statistics().encryptionBitsSent, 0u);
  EXPECT_EQ(+sender_.Statistics().totalBitsSent, 8 * sent[0].size());

  auto damaged = sent[0];
  damaged[2] ^= 0x10;
  EXPECT_FALSE(receiver_.Handle(damaged));
  EXPECT_EQ(receiver_.Statistics().badPacketsReceived, 1u);
  EXPECT_EQ(+receiver_.Statistics().badBitsReceived, 8 * damaged.size());
  // The refused copy must leave no trace: had its message number been noted, the intact datagram
  // would now pass for a duplicate.
  EXPECT_TRUE(receiver_.Handle(sent[0]));
  EXPECT_THAT(receiver_.TakeAll(), ElementsAre("secret"));
}

}  // namespace
