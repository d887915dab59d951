/*
 * Feeds datagrams spelled out field by field to a delivery layer and checks what it delivers,
 * acknowledges, counts and logs. One and Part build the bytes, TestLink hands them to its layer,
 * TakeAll collects the messages that are ready, and a tick yields the datagrams that carry the
 * acknowledgements. The tests move a manual clock themselves, so time-outs and one-second limits
 * are met to the millisecond. Limits and the warning log sit in the host, which all links of a
 * test share.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "net/delivery/inbox.h"
#include "net/delivery/record_format.h"
#include "tests/net/delivery/datagram_text.h"
#include "tests/net/delivery/link_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// These are literal numbers, so a change to the PacketReliability enumerators would not change
// what the tests send. The tests also write a bare 10, the reliable sequenced kind.
constexpr int kUnreliable = 6;
constexpr int kUnreliableSequenced = 7;
constexpr int kReliable = 8;
constexpr int kReliableOrdered = 9;

class Receiving : public testing::Test {
 protected:
  // The ordering is a pair of channel and ordering index. The message number is separate from it
  // and counts across all channels.
  std::vector<uint8_t> One(uint16_t number, int reliability, std::string_view data,
                           std::optional<std::pair<int, uint16_t>> ordering = {}) {
    return DatagramText().NoAcks().Record(number, reliability, data, ordering).Bytes();
  }

  // The link is built from the clock and the host, so both must be declared before it. Each test
  // gets a fresh fixture, so a limit changed in one does not reach the next.
  ManualClock clock_;
  TestHost host_;
  TestLink link_{clock_, host_};
};

// A refused datagram's acknowledgements count, but its records are neither taken in nor
// acknowledged: the reliable one comes again and is taken then.
TEST_F(Receiving, TakesOnlyTheAcknowledgementsOfARefusedDatagram) {
  // This goes out as our message 0, the one the datagram below acknowledges. The other side's
  // message 0 is unrelated, since each direction has its own numbers.
  link_.Queue("ours");
  ASSERT_EQ(link_.TickAfter(200).size(), 1u);
  const std::vector<uint8_t> datagram = DatagramText()
                                            .Acks({{0, 0}})
                                            .Record(0, kReliable, "kept")
                                            .Record(1, kUnreliable, "lost")
                                            .Bytes();
  RefusedRecords refused;
  bool flooded = false;
  EXPECT_TRUE(link_.Layer().HandleDatagram(datagram, kRemote, nullptr, flooded, &refused));
  // The reliable record counts as held back, because its sender will repeat it, and the unreliable
  // one as dropped, because nobody will.
  EXPECT_EQ(refused.heldBack, 1u);
  EXPECT_EQ(refused.dropped, 1u);
  EXPECT_FALSE(link_.Layer().HasUnacknowledgedMessages());
  // An acknowledgement here would stop the sender from repeating "kept", and the message would be
  // lost for good.
  EXPECT_FALSE(link_.Layer().HasPendingAcks());
  EXPECT_THAT(link_.TakeAll(), IsEmpty());

  // Number 0 is not taken for a duplicate now, so the refusal left the window of received numbers
  // as it was.
  link_.Handle(One(0, kReliable, "kept"));
  EXPECT_THAT(link_.TakeAll(), ElementsAre("kept"));
  EXPECT_TRUE(link_.Layer().HasPendingAcks());
}

TEST_F(Receiving, DeliversADuplicateOnceAndAcknowledgesItAgain) {
  link_.Handle(One(0, kReliable, "twice"));
  link_.Handle(One(0, kReliable, "twice"));
  EXPECT_THAT(link_.TakeAll(), ElementsAre("twice"));
  const ConnectionStatistics& statistics = link_.Statistics();
  // Both copies count, as the first acknowledgement may have been lost on its way. The datagram
  // still names number 0 in one range only.
  EXPECT_EQ(statistics.acksSent, 2u);
  EXPECT_EQ(statistics.duplicateMessagesReceived, 1u);
  EXPECT_EQ(statistics.messagesReceived, 1u);
  EXPECT_EQ(statistics.packetsReceived, 2u);
  EXPECT_THAT(link_.TickAfter(200), ElementsAre(DatagramText().Acks({{0, 0}}).Bytes()));
}

TEST_F(Receiving, HoldsOrderedMessagesUntilTheirTurn) {
  link_.Handle(One(0, kReliableOrdered, "0", {{4, 0}}));
  link_.Handle(One(1, kReliableOrdered, "2", {{4, 2}}));
  link_.Handle(One(2, kReliableOrdered, "other channel", {{5, 0}}));
  // Channel 4 waits for index 1 and holds "2" back, while channel 5 counts its own indexes and is
  // not delayed.
  EXPECT_THAT(link_.TakeAll(), ElementsAre("0", "other channel"));
  EXPECT_TRUE(link_.Layer().HasPendingData());

  link_.Handle(One(3, kReliableOrdered, "1", {{4, 1}}));
  EXPECT_THAT(link_.TakeAll(), ElementsAre("1", "2"));
  // Only "2" counts as out of order, because it came before its turn. The late "1" is the index
  // the channel waited for, so it counts as in order.
  EXPECT_EQ(link_.Statistics().orderedOutOfOrder, 1u);
  EXPECT_EQ(link_.Statistics().orderedInOrder, 3u);

  // Once nothing is held or owed, the link may close.
  link_.TickAfter(200);
  EXPECT_FALSE(link_.Layer().HasPendingData());
}

TEST_F(Receiving, DropsSequencedMessagesOlderThanTheLast) {
  // A sequenced channel does not wait for gaps: index 5 is taken at once, though 0 to 4 never
  // came.
  link_.Handle(One(0, kUnreliableSequenced, "5", {{1, 5}}));
  link_.Handle(One(1, kUnreliableSequenced, "3", {{1, 3}}));
  link_.Handle(One(2, kUnreliableSequenced, "9", {{1, 9}}));
  // The reliable sequenced 8 is dropped because of the unreliable 9, so both kinds share one index
  // per channel.
  link_.Handle(One(3, 10, "8", {{1, 8}}));
  link_.Handle(One(4, 10, "10", {{1, 10}}));
  EXPECT_THAT(link_.TakeAll(), ElementsAre("5", "9", "10"));
  EXPECT_EQ(link_.Statistics().sequencedOutOfOrder, 2u);
  EXPECT_EQ(link_.Statistics().sequencedInOrder, 3u);
  // Reliable sequenced messages are acknowledged even when dropped.
  EXPECT_THAT(link_.TickAfter(200), ElementsAre(DatagramText().Acks({{3, 4}}).Bytes()));
}

TEST(Inbox, TellsOlderIndexesWithAnUnevenWindow) {
  struct Case {
    uint16_t index, expected;
    bool older;
  };
  // Distances are taken modulo 65536, so 65535 is one behind 0. With 32868 expected, index 102 is
  // 32766 back and older, while 101 is 32767 back and passes for a newer one. The expected index
  // itself is never older.
  const Case cases[] = {
      // Below 32768 the window reaches back 32768 indexes, from there on only 32766.
      {5, 5, false},         {6, 5, false},      {4, 5, true},        {65535, 0, true},
      {0, 65535, false},     {32768, 0, true},   {32767, 0, false},   {0, 32767, true},
      {65535, 32767, true},  {1, 32769, false},  {3, 32769, true},    {32769, 65535, true},
      {32768, 65535, false}, {102, 32868, true}, {101, 32868, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Inbox::IsOlderIndex(c.index, c.expected), c.older) << c.index << " " << c.expected;
  }
}

// A hole is given up after the time-out, and the window moves on. Its message may still come: the
// sender has been told that it arrived, and an ordered channel waits for it, so it is taken in
// once.
TEST_F(Receiving, GivesUpAHoleAfterTheTimeoutYetTakesInItsMessageOnce) {
  link_.Handle(One(1, kReliable, "after the hole"));
  // At exactly the time-out the hole at 0 is still open, so message 0 is taken below as an
  // ordinary late one.
  clock_.AdvanceMs(10'000);
  link_.Handle(One(2, kReliable, "in time"));
  link_.Handle(One(0, kReliable, "just in time"));
  EXPECT_THAT(link_.TakeAll(), ElementsAre("after the hole", "in time", "just in time"));

  // Number 3 is now a hole, and the message also waits on channel 4 for index 0, which number 3
  // will bring.
  link_.Handle(One(4, kReliableOrdered, "second", {{4, 1}}));
  clock_.AdvanceMs(10'001);
  // A hole is given up when a later message is taken in, not by the clock alone, so this message
  // is needed to move the window past 3.
  link_.Handle(One(5, kReliable, "settles the window"));
  EXPECT_THAT(link_.TakeAll(), ElementsAre("settles the window"));
  link_.Handle(One(3, kReliableOrdered, "first", {{4, 0}}));
  EXPECT_THAT(link_.TakeAll(), ElementsAre("first", "second"));

  // Behind the window, a number that came, or that came after its hole was given up, is a
  // duplicate, and is acknowledged again.
  for (const uint16_t number : {3, 4, 2}) link_.Handle(One(number, kReliable, "again"));
  // The number alone decides: the text and the reliability of some of these differ from what first
  // came under 3, 4 and 2.
  EXPECT_THAT(link_.TakeAll(), IsEmpty());
  EXPECT_EQ(link_.Statistics().duplicateMessagesReceived, 3u);
  // Numbers 0 to 5 count once each, including 3, which came after its hole was given up.
  EXPECT_EQ(link_.Statistics().messagesReceived, 6u);
  EXPECT_THAT(link_.TickAfter(200), ElementsAre(DatagramText().Acks({{0, 5}}).Bytes()));
}

// Each flood stops the datagram at once, with the warning, and what came before it stays handled.
struct FloodCase {
  const char* name;
  std::vector<uint8_t> datagram;
  bool flooded;
  std::vector<std::string> delivered;
  std::vector<std::string> log;
};

TEST_F(Receiving, StopsAtAHole) {
  const std::string address = kRemote.FormatAddress();
  // The limit of 3000 applies to the distance from the next number awaited, in both directions. In
  // the second case record 0 moves that to 1, so 3002 is 3001 ahead, and record 1 behind it is not
  // read. From 0, number 62535 is 3001 behind across the wrap. For an acknowledged range the limit
  // applies to last minus first, so 10 to 3010 passes although it names 3001 numbers.
  const FloodCase cases[] = {
      {"3000 ahead", One(3000, kUnreliable, "x"), false, {"x"}, {}},
      {"3001 ahead",
       DatagramText().NoAcks().Record(0, 8, "kept").Record(3002, 6, "x").Record(1, 8, "y").Bytes(),
       true,
       {"kept"},
       {"[warning] client exceeded 'messageholelimit' (2) " + address + " (3001) Limit: 3000"}},
      {"3001 behind",
       One(65535 - 3000, kUnreliable, "x"),
       true,
       {},
       {"[warning] client exceeded 'messageholelimit' (2) " + address + " (-3001) Limit: 3000"}},
      {"range of 3000", DatagramText().Acks({{10, 3010}}).Bytes(), false, {}, {}},
      {"range of 3001",
       DatagramText().Acks({{0, 0}, {10, 3011}}).Record(0, 8, "x").Bytes(),
       true,
       {},
       {"[warning] client exceeded 'messageholelimit' (1) " + address + " (3001) Limit: 3000"}},
  };
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_.log.clear();
    // Each case needs a new link, whose window starts at 0. The host is shared, so its log is
    // cleared by hand.
    TestLink link(clock_, host_);
    // A flood is reported through the flag alone; the datagram still counts as handled.
    EXPECT_TRUE(link.Handle(c.datagram));
    EXPECT_EQ(link.flooded, c.flooded);
    EXPECT_EQ(link.TakeAll(), c.delivered);
    EXPECT_EQ(host_.log, c.log);
  }
}

TEST_F(Receiving, JudgesEachSecondOfMessagesWhenItCloses) {
  // The message that closes the second is counted in it: 499 + 0 + 1 = 500 passes, and 499 + 1 + 1
  // = 501 is over the limit of 500.
  struct Case {
    uint16_t atStart, atTheLastMs;  // The second ends 1000 ms after it began.
    bool flooded;
  };
  for (const Case c : {Case{499, 0, false}, Case{500, 0, true}, Case{498, 1, false},
                       Case{499, 1, true}, Case{1000, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.atStart << " " << c.atTheLastMs);
    host_.log.clear();
    TestLink link(clock_, host_);
    uint16_t number = 0;
    for (; number < c.atStart; ++number) ASSERT_TRUE(link.Handle(One(number, kUnreliable, "m")));
    clock_.AdvanceMs(1000);
    for (; number < c.atStart + c.atTheLastMs; ++number) link.Handle(One(number, kUnreliable, "m"));
    // Nothing is judged while the second runs, so even 1000 messages raise no flood yet.
    ASSERT_FALSE(link.flooded);
    clock_.AdvanceMs(1);
    link.Handle(One(number, kUnreliable, "closes"));
    EXPECT_EQ(link.flooded, c.flooded);
    if (c.flooded) {
      EXPECT_THAT(host_.log, ElementsAre("[warning] client exceeded 'messageslimit' " +
                                         kRemote.FormatAddress() + " (" +
                                         std::to_string(number + 1) + ") Limit: 500/sec"));
      // The closing message sets off the flood and is itself lost.
      EXPECT_THAT(link.TakeAll(), testing::Not(testing::Contains("closes")));
    }
  }
}

TEST_F(Receiving, JudgesEachSecondOfAcknowledgementsWhenItCloses) {
  host_.acksLimit = 10;
  // Numbers are counted, not ranges: 6 + 5 = 11. That is already above 10, but the second is still
  // open.
  link_.Handle(DatagramText().Acks({{0, 5}, {20, 24}}).Bytes());
  clock_.AdvanceMs(1001);
  EXPECT_TRUE(link_.Handle(DatagramText().Acks({{100, 100}, {200, 200}}).Bytes()));
  EXPECT_TRUE(link_.flooded);
  // The range of 100 makes it 12 and stops the datagram, so 200 is no longer counted.
  EXPECT_THAT(host_.log, ElementsAre("[warning] client exceeded 'ackslimit' " +
                                     kRemote.FormatAddress() + " (12) Limit: 10/sec"));
}

TEST_F(Receiving, LimitsTheMessagesHeldForTheirTurn) {
  host_.holeLimit = 3;
  // Index 0 never comes, so all of these are held. Their message numbers run on from 0 without a
  // gap, which keeps the limit on message distance out of play.
  for (uint16_t index = 1; index <= 4; ++index) {
    link_.Handle(One(index - 1, kReliableOrdered, "early", {{0, index}}));
    ASSERT_FALSE(link_.flooded);
  }
  // The check looks at what is held before adding, so four messages get in under a limit of 3, and
  // the fifth finds 4 and floods.
  link_.Handle(One(4, kReliableOrdered, "early", {{0, 5}}));
  EXPECT_TRUE(link_.flooded);
  EXPECT_THAT(host_.log, ElementsAre("[warning] Too many out-of-order messages from player " +
                                     kRemote.FormatAddress() + " (4) Limit: 3 (messageholelimit)"));
}

TEST_F(Receiving, DiesRatherThanHoldMoreThanTheRoleAllows) {
  // Only where an operator has widened the hole limit can a client make the server hold megabytes.
  host_.holeLimit = 30'000;
  // This keeps the per-second limit out of the way, so that only the held bytes can end the loop.
  host_.messagesLimit = 100'000;
  TestLink link(clock_, host_);
  const std::vector<uint8_t> data(560, 'h');
  // Starting at 1 leaves the channel waiting for index 0, so every message stays in memory.
  uint16_t index = 1;
  for (; index < 30'000 && !link.Layer().IsDead(); ++index) {
    // The layer's own writer, whose bits are tested elsewhere, is quicker than spelling them out.
    net::BitStream datagram;
    datagram.WriteBitZero();
    WriteRecord(datagram, {.messageNumber = static_cast<uint16_t>(index - 1),
                           .reliability = PacketReliability::ReliableOrdered,
                           .orderingIndex = index,
                           .dataBitLength = 8 * 560,
                           .data = data.data()});
    link.Handle(datagram.Bytes());
  }
  EXPECT_TRUE(link.Layer().IsDead());
  // The bound is 8 MiB. With up to 128 bytes of bookkeeping for each message it is reached after
  // 12192 messages at the earliest, and counting the data alone after about 14980.
  EXPECT_GT(index, 8 * 1024 * 1024 / (560 + 128));
  EXPECT_LT(index, 8 * 1024 * 1024 / 560 + 1);
  // Running out of memory allowance kills the link without marking it as flooded; callers have to
  // look at both.
  EXPECT_FALSE(link.flooded);
}

class SplitReceiving : public Receiving {
 protected:
  // Parts with the same id make up one message of count parts, indexed from 0. Each part travels
  // under a message number of its own.
  std::vector<uint8_t> Part(uint16_t number, int reliability, uint16_t id, uint32_t index,
                            uint32_t count, std::string_view data) {
    return DatagramText()
        .NoAcks()
        .Record(number, reliability, data, {}, SplitFields{id, index, count})
        .Bytes();
  }

  TestLink peer_{clock_, host_, LinkRole::Peer};
};

// A notice carries the first part, so none is made before that part has come, however many of the
// others are held; the count then goes on from where it stands.
TEST_F(SplitReceiving, ReportsProgressEveryFewPartsOnceTheFirstIsHeld) {
  // A notice is the byte 92, the parts held and the parts in all as little-endian 32-bit numbers,
  // a third such number, which is 1 here, and the data of the first part.
  const auto notice = [](uint8_t held) {
    const uint8_t bytes[] = {92, held, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 'a'};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  };
  // With an interval of 2, notices are due at 2 and 4 parts. In the third case the first part is
  // missing at 2 and present at 4, so only the second notice is made. In the fourth it arrives as
  // the third part, which is no multiple of 2. The fifth part completes the message and brings no
  // notice.
  const struct {
    std::vector<uint16_t> arrivals;
    std::vector<std::string> notices;
  } cases[] = {
      {{0, 1, 2, 3, 4}, {notice(2), notice(4)}},
      {{1, 0, 2, 3, 4}, {notice(2), notice(4)}},
      {{1, 2, 3, 0, 4}, {notice(4)}},
      {{1, 2, 0, 3, 4}, {notice(4)}},
      {{4, 3, 2, 1, 0}, {}},
  };
  for (const auto& [arrivals, notices] : cases) {
    SCOPED_TRACE(testing::PrintToString(arrivals));
    TestLink peer(clock_, host_, LinkRole::Peer);
    peer.Layer().SetSplitNoticeInterval(2);
    std::vector<std::string> taken;
    for (const uint16_t i : arrivals) {
      peer.Handle(Part(i, kReliable, 7, i, 5, std::string(1, static_cast<char>('a' + i))));
      // Taking messages after each part, until an empty one ends the loop, shows a notice before
      // the message it announces.
      while (ReceivedMessage message = peer.Layer().TakeMessage()) {
        // Only the layer's own reports are marked as such.
        EXPECT_EQ(message.isLinkNotice, message.bytes[0] == 92);
        taken.push_back(TextOf(message));
      }
    }
    std::vector<std::string> expected = notices;
    expected.push_back("abcde");
    EXPECT_EQ(taken, expected);
  }
}

// The id of a report is no mark: a remote system may send it too.
TEST_F(SplitReceiving, LeavesAReceivedReportUnmarked) {
  peer_.Layer().SetSplitNoticeInterval(1);
  // These are the very bytes the layer writes for one of two parts held with "a" as the first, so
  // only isLinkNotice tells the two apart.
  const std::string forged{92, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 'a'};
  peer_.Handle(One(0, kReliable, forged));
  peer_.Handle(Part(1, kReliable, 3, 0, 2, "a"));
  const ReceivedMessage received = peer_.Layer().TakeMessage();
  EXPECT_EQ(TextOf(received), forged);
  EXPECT_FALSE(received.isLinkNotice);
  const ReceivedMessage own = peer_.Layer().TakeMessage();
  EXPECT_EQ(TextOf(own), forged);
  EXPECT_TRUE(own.isLinkNotice);
}

// A megabyte from another layer, both driven on the clock, as two peers would pass a file.
TEST_F(SplitReceiving, ReportsEveryHundredPartsOfAMegabyteFromAnotherLayer) {
  TestLink sender(clock_, host_, LinkRole::Peer);
  peer_.Layer().SetSplitNoticeInterval(100);
  const std::string file(1 << 20, 'f');
  ASSERT_TRUE(sender.Queue(file, PacketReliability::ReliableOrdered, 0, PacketPriority::Low));
  std::vector<uint32_t> held;
  std::string received;
  // The bound ends the test when the file never arrives.
  for (int step = 0; step < 100'000 && received.empty(); ++step) {
    // Both links share one clock, so only the sender's tick advances it and the receiver ticks in
    // the same millisecond.
    peer_.HandleAll(sender.TickAfter(1));
    sender.HandleAll(peer_.Tick());
    while (ReceivedMessage message = peer_.Layer().TakeMessage()) {
      if (!message.isLinkNotice) {
        received = TextOf(message);
        continue;
      }
      held.push_back(LoadLittleEndian<uint32_t>(message.bytes.get() + 1));
      // The sender splits nothing but this file, so its count of parts made is the total that each
      // notice must name.
      EXPECT_EQ(LoadLittleEndian<uint32_t>(message.bytes.get() + 5),
                sender.Statistics().splitPartsMade);
    }
  }
  EXPECT_EQ(received, file);
  std::vector<uint32_t> expected;
  // The total itself is left out: the part that completes the file delivers it instead of a
  // notice.
  for (uint32_t parts = 100; parts < sender.Statistics().splitPartsMade; parts += 100) {
    expected.push_back(parts);
  }
  EXPECT_EQ(held, expected);
}

TEST_F(SplitReceiving, DropsPartsThatDisagree) {
  peer_.Handle(Part(0, kReliable, 1, 0, 3, "a"));
  // With three parts the indexes run from 0 to 2, so 3 is dropped.
  peer_.Handle(Part(1, kReliable, 1, 3, 3, "index beyond the count"));
  // The first part to come fixed the count for id 1 at 3, so a part that claims 4 is dropped.
  peer_.Handle(Part(2, kReliable, 1, 1, 4, "another count"));
  peer_.Handle(Part(3, kReliable, 1, 1, 3, "b"));
  EXPECT_EQ(peer_.Statistics().splitPartsWaiting, 2u);
  // The new message number gets this past the duplicate check, but index 1 is already held and the
  // earlier "b" stays.
  peer_.Handle(Part(4, kReliable, 1, 1, 3, "b again"));
  peer_.Handle(Part(5, kReliable, 1, 2, 3, "c"));
  EXPECT_THAT(peer_.TakeAll(), ElementsAre("abc"));
  EXPECT_EQ(peer_.Statistics().splitPartsWaiting, 0u);
}

TEST_F(SplitReceiving, FreesUnreliablePartsThatWaitedTenSeconds) {
  peer_.Handle(Part(0, kUnreliable, 1, 0, 2, "u"));
  peer_.Handle(Part(1, kReliable, 2, 0, 2, "r"));
  clock_.AdvanceMs(5000);
  peer_.Handle(Part(2, kUnreliable, 3, 0, 2, "fresh"));
  EXPECT_EQ(peer_.Statistics().splitPartsWaiting, 3u);
  // The first part is now 10,001 ms old and the one of id 3 only 5001.
  clock_.AdvanceMs(5001);
  peer_.Handle(Part(3, kUnreliable, 3, 1, 2, "!"));
  // Only "r" is left. A reliable part has been acknowledged and will not come again, so freeing it
  // would lose its message.
  EXPECT_EQ(peer_.Statistics().splitPartsWaiting, 1u);
  EXPECT_THAT(peer_.TakeAll(), ElementsAre("fresh!"));

  // The other half of id 1 is gone, so this part starts a new message and waits, which is the one
  // counted at the end.
  peer_.Handle(Part(4, kUnreliable, 1, 1, 2, "late"));
  peer_.Handle(Part(5, kReliable, 2, 1, 2, "eliable"));
  EXPECT_THAT(peer_.TakeAll(), ElementsAre("reliable"));
  EXPECT_EQ(peer_.Statistics().splitPartsWaiting, 1u);
}

}  // namespace
