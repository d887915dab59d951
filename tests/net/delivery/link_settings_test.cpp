/*
 * Covers what can be attached to a link or set on it, namely an observer of records, a cipher key
 * and a simulated bad connection, and then when a link may go without ticks. The last two tests
 * drive the send queues alone: messages are pushed, looked at and popped by priority, and the
 * bytes that come out are checked as well as the order. Time comes from the manual clock
 * throughout, so delays can be measured exactly in milliseconds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/random.h"
#include "net/delivery/send_queues.h"
#include "tests/net/delivery/datagram_text.h"
#include "tests/net/delivery/link_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

class LinkSettings : public testing::Test {
 protected:
  ManualClock clock_;
  TestHost host_;
  TestLink link_{clock_, host_};
};

// Keeps copies of the fields, so nothing depends on how long the record shown to the observer
// lives.
struct Shown {
  uint16_t messageNumber;
  uint32_t datagramNumber;
  NetTime time;
  bool sent;
};

struct RecordingObserver : RecordObserver {
  std::vector<Shown> shown;

  void OnDeliveryRecord(InternalPacket* record, uint32_t datagramNumber, PlayerID address,
                        NetTime time, bool sent) override {
    EXPECT_EQ(address, kRemote);
    shown.push_back({record->messageNumber, datagramNumber, time, sent});
  }
};

TEST_F(LinkSettings, ShowsEveryRecordWithItsDatagramNumber) {
  RecordingObserver observer;
  CapturingSink sink;
  link_.Queue("a");
  link_.Queue("b");
  clock_.AdvanceMs(200);
  // Ticks the layer directly, because the helper of TestLink passes no observer. The local sink is
  // never emptied, so the datagrams of both ticks are still there to be handled below.
  link_.Layer().Tick(sink, kRemote, kMtu, GetClockUs(), &observer);
  // Two messages of 500 bytes cannot share a datagram of 576, so they go out as datagrams 1 and 2,
  // while a and b shared datagram 0.
  link_.Queue(std::string(500, 'c'));
  link_.Queue(std::string(500, 'd'));
  clock_.AdvanceMs(1000);
  link_.Layer().Tick(sink, kRemote, kMtu, GetClockUs(), &observer);
  ASSERT_THAT(sink.datagrams, SizeIs(3));

  bool flooded = false;
  for (const auto& datagram : sink.datagrams) {
    // The link is handed its own datagrams. This works because sending and receiving are numbered
    // separately, so the same message and datagram numbers are shown a second time, now as
    // received.
    link_.Layer().HandleDatagram(datagram, kRemote, &observer, flooded);
  }
  const NetTime first = GetClockMs() - 1000;
  const NetTime now = GetClockMs();
  const auto fields = [](const Shown& s) {
    return std::make_tuple(s.messageNumber, s.datagramNumber, s.time, s.sent);
  };
  // Tuples can be compared and printed by the matcher; Shown defines no comparison.
  std::vector<std::tuple<uint16_t, uint32_t, NetTime, bool>> seen;
  for (const Shown& s : observer.shown) seen.push_back(fields(s));
  EXPECT_THAT(seen,
              ElementsAre(std::make_tuple(0, 0, first, true), std::make_tuple(1, 0, first, true),
                          std::make_tuple(2, 1, now, true), std::make_tuple(3, 2, now, true),
                          std::make_tuple(0, 0, now, false), std::make_tuple(1, 0, now, false),
                          std::make_tuple(2, 1, now, false), std::make_tuple(3, 2, now, false)));
}

TEST_F(LinkSettings, LeavesRoomForTheCipher) {
  const CipherKey key{};
  for (const size_t bytes : {533u, 534u}) {
    TestLink link(clock_, host_);
    // The key has to be set before the message is queued: the count is read without a tick in
    // between, so the decision to split has already been made by then.
    link.Layer().SetCipherKey(key.data());
    link.Queue(std::string(bytes, 'k'));
    EXPECT_EQ(link.Statistics().messagesSplit, bytes == 534 ? 1u : 0u) << bytes;
  }
}

TEST_F(LinkSettings, SimulatesDelayInMilliseconds) {
  SeedRandom(7);
  const uint32_t delayMs = 20 + NextRandom() % 30;
  // Seeding again rewinds the generator, so the link draws the number that was just used to
  // predict the delay. This holds as long as nothing else draws first. The delay lies between 20
  // and 49 ms, which is why the wait below stops at 50.
  SeedRandom(7);
  link_.Layer().ApplySimulation(0, 20, 30);
  link_.Queue("late");
  EXPECT_THAT(link_.TickAfter(200), IsEmpty());
  uint32_t waitedMs = 0;
  while (link_.TickAfter(1).empty()) ASSERT_LT(++waitedMs, 50u);
  // Only the empty ticks are counted, not the one that brings the datagram out. With a delay of 20
  // it appears on the 21st tick of 1 ms.
  EXPECT_EQ(waitedMs, delayMs);

  // At the simulated rate every datagram is lost; far below it next to none.
  TestLink lossy(clock_, host_);
  lossy.Layer().ApplySimulation(28800, 0, 0);
  for (int i = 0; i < 10; ++i) {
    lossy.Queue("lost");
    EXPECT_THAT(lossy.TickAfter(200), IsEmpty());
  }
  lossy.Layer().ApplySimulation(1e12, 0, 0);
  lossy.Queue("kept");
  EXPECT_THAT(lossy.TickAfter(200), SizeIs(1));
}

// A link is busy while a message waits to be sent or to be acknowledged, and also once a
// measurement of flow control falls due.
TEST_F(LinkSettings, AnIdleLinkNeedsNoTicks) {
  link_.Queue("x");
  EXPECT_FALSE(link_.Layer().IsIdle(GetClockUs()));
  link_.TickAfter(200);
  EXPECT_FALSE(link_.Layer().IsIdle(GetClockUs()));  // Waiting for the acknowledgement.
  link_.Handle(DatagramText().Acks({{0, 0}}).Bytes());
  link_.TickAfter(1);
  EXPECT_TRUE(link_.Layer().IsIdle(GetClockUs()));

  // Until flow control has its next measurement to make.
  int64_t idleMs = 0;
  while (link_.Layer().IsIdle(GetClockUs() + 1000 * idleMs)) ++idleMs;
  EXPECT_GT(idleMs, 500);
  EXPECT_LT(idleMs, 3000);
  link_.Queue("y");
  EXPECT_FALSE(link_.Layer().IsIdle(GetClockUs()));
}

TEST(SendQueues, DropSequencedMessagesOfOneChannel) {
  SendQueues queues;
  const auto push = [&](PacketReliability reliability, uint8_t channel, uint16_t number) {
    // This byte is gone when the lambda returns, so the check of the data further down shows that
    // the queue took its own copy.
    const uint8_t data = static_cast<uint8_t>(number);
    queues.Push({.messageNumber = number,
                 .priority = PacketPriority::Low,
                 .reliability = reliability,
                 .orderingChannel = channel,
                 .dataBitLength = 8,
                 .data = &data});
  };
  push(PacketReliability::UnreliableSequenced, 3, 0);
  push(PacketReliability::ReliableOrdered, 3, 1);
  push(PacketReliability::ReliableSequenced, 3, 2);
  push(PacketReliability::UnreliableSequenced, 4, 3);
  push(PacketReliability::Reliable, 3, 4);
  // Both conditions must hold, a sequenced kind and channel 3. That removes 0 and 2, while 1 is
  // ordered, 3 is on channel 4 and 4 is merely reliable.
  queues.DropSequencedInQueue(3, PacketPriority::Low);

  std::vector<uint16_t> left;
  for (; queues.Size(PacketPriority::Low) != 0; queues.Pop(PacketPriority::Low)) {
    const InternalPacket record = queues.Peek(PacketPriority::Low);
    EXPECT_EQ(record.data[0], record.messageNumber);
    left.push_back(record.messageNumber);
  }
  EXPECT_THAT(left, ElementsAre(1, 3, 4));
  EXPECT_TRUE(queues.IsEmpty());
}

// A queue that backs up spans several blocks and hands them back as it drains: through backlogs
// and emptyings, each message comes out whole and in its turn.
TEST(SendQueues, KeepOrderAndBytesAcrossBlocksAndEmptying) {
  SendQueues queues;
  uint16_t nextPushed = 0;
  uint16_t nextPopped = 0;
  // The length runs from 1 to 300 and jumps from message to message: number 8 has 297 bytes,
  // number 9 has 34. The content starts at the number itself, so bytes of a neighbour would be
  // noticed.
  const auto bytesOf = [](uint16_t number) {
    std::vector<uint8_t> bytes(1 + number * 37 % 300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(number + i);
    return bytes;
  };
  const auto push = [&](int count) {
    for (int i = 0; i < count; ++i, ++nextPushed) {
      const std::vector<uint8_t> bytes = bytesOf(nextPushed);
      queues.Push({.messageNumber = nextPushed,
                   .priority = PacketPriority::Medium,
                   .dataBitLength = static_cast<uint32_t>(8 * bytes.size()),
                   .data = bytes.data()});
    }
  };
  // A failed assertion leaves only this lambda, not the test.
  const auto pop = [&](int count) {
    for (int i = 0; i < count; ++i, ++nextPopped) {
      ASSERT_NE(queues.Size(PacketPriority::Medium), 0u);
      const InternalPacket record = queues.Peek(PacketPriority::Medium);
      ASSERT_EQ(record.messageNumber, nextPopped);
      // Copied before the pop, since the record points at bytes that the queue may give up with
      // it.
      const std::vector<uint8_t> bytes(record.data, record.data + record.Bytes().size());
      ASSERT_EQ(bytes, bytesOf(nextPopped));
      queues.Pop(PacketPriority::Medium);
    }
  };
  // {pushed, popped}: one message in and out, a backlog of many blocks half drained and topped
  // up, then all of it, again and again.
  const std::pair<int, int> steps[] = {{1, 1}, {1, 1},     {40, 20}, {40, 60}, {3, 2},
                                       {0, 1}, {100, 100}, {1, 0},   {0, 1},   {7, 7}};
  // The backlog after the steps is 0, 0, 20, 0, 1, 0, 0, 1, 0 and 0, so the queue is refilled both
  // from empty and from half drained.
  for (const auto& [pushed, popped] : steps) {
    push(pushed);
    pop(popped);
    EXPECT_EQ(queues.Size(PacketPriority::Medium), uint32_t{nextPushed} - nextPopped);
    EXPECT_EQ(queues.IsEmpty(), nextPushed == nextPopped);
  }
  EXPECT_EQ(queues.Size(PacketPriority::Low), 0u);

  // Cleared with a backlog of several blocks, it starts again from nothing.
  push(50);
  queues.Clear();
  EXPECT_TRUE(queues.IsEmpty());
  EXPECT_EQ(queues.Size(PacketPriority::Medium), 0u);
  // The 50 cleared messages are never popped, so the expected number skips them, from 193 to 243.
  nextPopped = nextPushed;
  push(30);
  pop(30);
  EXPECT_TRUE(queues.IsEmpty());
}

}  // namespace
