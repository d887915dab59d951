/*
 * Pins down the datagram format from both sides: what a link writes is compared with bits spelled
 * out by DatagramText, and datagrams built by DatagramText are fed to a link to see what it
 * delivers, acknowledges or refuses. A datagram starts with its acknowledgements, or a single 0,
 * and records follow until the end or until one cannot be read. The RecordFormat tests call the
 * reading, writing and estimating functions directly, without a link. The role of a link matters
 * here, since a game server refuses split parts and a peer puts them together.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "net/delivery/record_format.h"
#include "tests/net/delivery/datagram_text.h"
#include "tests/net/delivery/link_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

// The kinds as they stand in the 4 bits of a record. They are plain integers so that tests can
// also write numbers outside the known kinds, such as 5 or 12.
constexpr int kUnreliable = 6;
constexpr int kReliable = 8;
constexpr int kReliableOrdered = 9;

class DatagramFormat : public testing::Test {
 protected:
  ManualClock clock_;
  TestHost host_;
  TestLink server_{clock_, host_};
  TestLink peer_{clock_, host_, LinkRole::Peer};
};

TEST_F(DatagramFormat, WritesRecordsBackToBackAfterALeadingZero) {
  server_.Queue("A", PacketReliability::ReliableOrdered, 3);
  server_.Queue("AB", PacketReliability::ReliableOrdered, 3);
  // Unreliable messages draw from the same numbering as the reliable ones, so this one becomes
  // number 2. It carries no channel or index.
  server_.Queue("u", PacketReliability::Unreliable);
  const auto sent = server_.TickAfter(200);

  ASSERT_THAT(sent, SizeIs(1));
  const auto expected = DatagramText()
                            .NoAcks()
                            .Record(0, kReliableOrdered, "A", {{3, 0}})
                            .Record(1, kReliableOrdered, "AB", {{3, 1}})
                            .Record(2, kUnreliable, "u");
  EXPECT_EQ(BitText(sent[0]), BitText(expected.Bytes()));
}

// Compares DatagramText itself with bits written by hand, since the other tests take its output as
// the truth. The length 16 has a zero upper byte, written as 1, and then a 0 and all 8 bits,
// because its upper half is not zero. The count of two ranges fits the lower half and shrinks to 1
// 1 0010.
TEST_F(DatagramFormat, StatesTheLayoutBitByBit) {
  // Number 0x0102, reliable, 16 bits of data: the fields of a record one by one.
  const auto datagram = DatagramText().NoAcks().Record(0x0102, kReliable, "hi").Text();
  EXPECT_EQ(datagram, Bits("0 00000010 00000001 1000 0 1 0 00010000 01101000 01101001"));
  EXPECT_EQ(DatagramText().Acks({{5, 5}, {7, 0x0109}}).Text(),
            Bits("1 1 1 0010 1 00000101 00000000 0 00000111 00000000 00001001 00000001"));
}

TEST_F(DatagramFormat, AcknowledgementsLeadTheNextDatagramBack) {
  server_.Queue("one");
  server_.Queue("two", PacketReliability::ReliableOrdered, 1);
  peer_.HandleAll(server_.TickAfter(200));
  EXPECT_THAT(peer_.TakeAll(), ElementsAre("one", "two"));

  peer_.Queue("r");
  const auto reply = peer_.TickAfter(200);
  ASSERT_THAT(reply, SizeIs(1));
  // Each end numbers its own messages, so the reply is record 0 even though it acknowledges the
  // numbers 0 and 1 of the other end.
  const auto expected = DatagramText().Acks({{0, 1}}).Record(0, kReliable, "r");
  EXPECT_EQ(reply[0], expected.Bytes());

  EXPECT_EQ(server_.Statistics().messagesWaitingForAck, 2u);
  EXPECT_TRUE(server_.Handle(expected.Bytes()));
  EXPECT_THAT(server_.TakeAll(), ElementsAre("r"));
  EXPECT_EQ(server_.Statistics().messagesWaitingForAck, 0u);

  // Only the acknowledgement is left to send.
  EXPECT_THAT(server_.TickAfter(200), ElementsAre(DatagramText().Acks({{0, 0}}).Bytes()));
  // The peer sent only one reliable message and it has been acknowledged. Nothing remains, and an
  // empty datagram is not sent.
  EXPECT_THAT(server_.TickAfter(200), IsEmpty());
}

TEST_F(DatagramFormat, CutsALongMessageIntoNumberedParts) {
  std::string message(600, 'x');
  // The pattern repeats every 26 bytes and 531 is no multiple of 26, so the second part starts
  // with an l. Parts joined in the wrong order would not give the message back.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 26);
  peer_.Queue(message, PacketReliability::Unreliable);
  const auto sent = peer_.TickAfter(1000);

  // An unsplit header estimate of 133 bits leaves 576 - 28 - 17 = 531 bytes for each part.
  ASSERT_THAT(sent, SizeIs(2));
  EXPECT_EQ(sent[0], DatagramText()
                         .NoAcks()
                         .Record(0, kUnreliable, message.substr(0, 531), {}, SplitFields{0, 0, 2})
                         .Bytes());
  // Each part is a record with a message number of its own. What ties the parts together is the
  // shared split id 0, with the index and the count.
  EXPECT_EQ(sent[1], DatagramText()
                         .NoAcks()
                         .Record(1, kUnreliable, message.substr(531), {}, SplitFields{0, 1, 2})
                         .Bytes());

  TestLink receiver(clock_, host_, LinkRole::Peer);
  // The last part arrives first and has to be held back until the other one completes the message.
  receiver.Handle(sent[1]);
  EXPECT_THAT(receiver.TakeAll(), IsEmpty());
  receiver.Handle(sent[0]);
  EXPECT_THAT(receiver.TakeAll(), ElementsAre(message));
}

// The result is what handling the datagram returns; delivered lists the messages that come out, in
// order.
struct ReadCase {
  const char* name;
  DatagramText datagram;
  bool result;
  std::vector<std::string> delivered;
};

// Handling fails only if nothing at all could be used. Two zero bytes leave 15 bits after the
// leading 0, too few for a 16-bit number, so that fails. An unreadable second record merely ends
// the reading: the first is delivered, and a good third one is lost with it.
TEST_F(DatagramFormat, ReadsUntilARecordCannotBeRead) {
  const ReadCase cases[] = {
      {"two zero bytes", DatagramText().Raw("00000000 00000000"), false, {}},
      {"only acknowledgements", DatagramText().Acks({{4, 9}}), true, {}},
      {"reliability 5 first", DatagramText().NoAcks().Record(0, 5, "x"), false, {}},
      {"reliability 5 second",
       DatagramText()
           .NoAcks()
           .Record(0, kReliable, "a")
           .Record(1, 5, "x")
           .Record(2, kReliable, "b"),
       true,
       {"a"}},
      {"length 0", DatagramText().NoAcks().Record(0, kReliable, "", {}, {}, 0), false, {}},
      {"cut-off data",
       DatagramText().NoAcks().Record(0, kReliable, "a").Record(1, kReliable, "b", {}, {}, 16),
       true,
       {"a"}},
      {"reliability 11 and 15",
       DatagramText().NoAcks().Record(0, 11, "p").Record(1, 15, "q"),
       true,
       {"p", "q"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh link for each case, because the cases reuse message number 0 and a link that had
    // already seen it could take the next one for a duplicate.
    TestLink receiver(clock_, host_);
    EXPECT_EQ(receiver.Handle(c.datagram.Bytes()), c.result);
    EXPECT_EQ(receiver.TakeAll(), c.delivered);
    EXPECT_FALSE(receiver.flooded);
  }
}

TEST_F(DatagramFormat, AcknowledgesOnlyTheKnownReliabilities) {
  // Kind 12 is delivered like the other message but gets no acknowledgement, so the range sent
  // back starts at 1.
  server_.Handle(DatagramText().NoAcks().Record(0, 12, "p").Record(1, kReliable, "q").Bytes());
  EXPECT_THAT(server_.TakeAll(), ElementsAre("p", "q"));
  EXPECT_THAT(server_.TickAfter(200), ElementsAre(DatagramText().Acks({{1, 1}}).Bytes()));
}

TEST_F(DatagramFormat, IgnoresADatagramOfOneByte) {
  // The byte is accepted without an error, yet neither the datagram nor its 8 bits are counted.
  EXPECT_TRUE(server_.Handle(std::vector<uint8_t>{0x80}));
  EXPECT_EQ(server_.Statistics().packetsReceived, 0u);
  EXPECT_EQ(+server_.Statistics().bitsReceived, 0u);
}

TEST_F(DatagramFormat, TheGameServerRefusesSplitParts) {
  constexpr SplitFields kPart{0, 0, 2};
  EXPECT_FALSE(
      server_.Handle(DatagramText().NoAcks().Record(0, kReliable, "s", {}, kPart).Bytes()));
  EXPECT_THAT(host_.log, ElementsAre("[warning] dropping a split packet from client"));

  // What came before the part stays handled; what follows it is not read.
  const auto datagram = DatagramText()
                            .NoAcks()
                            .Record(1, kReliable, "w")
                            .Record(2, kReliable, "s", {}, kPart)
                            .Record(3, kReliable, "z");
  // The result is true because one record was handled before the refused part, whereas the part on
  // its own gave false.
  EXPECT_TRUE(server_.Handle(datagram.Bytes()));
  EXPECT_THAT(server_.TakeAll(), ElementsAre("w"));
  EXPECT_THAT(host_.log, SizeIs(2));
}

TEST(RecordFormat, RefusesMoreThan4600BitsOfData) {
  for (const uint32_t bits : {4600u, 4601u}) {
    // The 576 bytes hold 4608 bits, enough for both lengths, so 4601 is refused for the limit and
    // not for missing data. There is no acknowledgement bit in front, as ReadRecord starts right
    // at the message number.
    auto bytes = DatagramText().Record(0, kUnreliable, std::string(576, 'd'), {}, {}, bits).Bytes();
    // The stream reads the bytes in place, so they have to outlive it.
    net::BitStream stream(bytes.data(), static_cast<unsigned>(bytes.size()), /*copy=*/false);
    InternalPacket record;
    EXPECT_EQ(ReadRecord(stream, /*acceptSplit=*/true, record),
              bits == 4600 ? RecordKind::Whole : RecordKind::None)
        << bits;
  }
}

// Every shape of header, after every number of bits already in the datagram: the header is
// gathered in registers, and where it falls against their edges must not change a bit.
TEST(RecordFormat, WritesEveryShapeOfHeaderAtEveryOffset) {
  const std::string data(64, 'd');
  // The values reach different compressed widths: 0 and 1 take 8 bits, 300 takes 19, 70000 takes
  // 26, and the two largest take 33.
  const std::optional<SplitFields> splits[] = {
      {}, SplitFields{7, 0, 1}, SplitFields{0xBEEF, 300, 70000}, SplitFields{1, 0x12345678, ~0u}};
  for (int reliability = kUnreliable; reliability <= 10; ++reliability) {
    for (const auto& split : splits) {
      // Lengths whose compressed forms take 6, 10 and 17 bits, and one of a partial byte.
      for (const uint32_t bitLength : {8u, 200u, 400u, 13u}) {
        for (int offset = 0; offset < 8; ++offset) {
          SCOPED_TRACE(testing::Message() << reliability << ", split " << split.has_value() << ", "
                                          << bitLength << " bits at " << offset);
          const auto kind = static_cast<PacketReliability>(reliability);
          const bool isOrdered = HasOrdering(kind);
          // Channel and index are set for every kind, so the comparison also shows that the writer
          // leaves them out for kinds without ordering.
          InternalPacket record{.messageNumber = 0xF00D,
                                .reliability = kind,
                                .orderingChannel = 31,
                                .orderingIndex = 0xABCD,
                                .dataBitLength = bitLength,
                                .data = reinterpret_cast<const uint8_t*>(data.data())};
          if (split) {
            record.splitId = split->id;
            record.splitIndex = split->index;
            record.splitCount = split->count;
          }
          net::BitStream stream;
          // Ones rather than zeros, so that a header that overwrites the bits before it shows up.
          stream.PutBits("\xFF", offset);
          const int written = WriteRecord(stream, record);

          // Data goes out in whole bytes: 13 bits take 2 bytes, and the second is written in full.
          const std::string bytes = data.substr(0, BitsToBytes(bitLength));
          const auto expected =
              DatagramText()
                  .Raw(std::string(offset, '1'))
                  .Record(0xF00D, reliability, bytes,
                          isOrdered ? std::optional(std::pair(31, uint16_t{0xABCD})) : std::nullopt,
                          split, bitLength);
          EXPECT_EQ(BitText(stream), expected.Text());
          // The count includes the padding before the data, which depends on the offset.
          EXPECT_EQ(written, static_cast<int>(expected.Text().size()) - offset);
        }
      }
    }
  }
}

// The estimate reserves full widths, not compressed ones. Ordering adds 5 + 16 bits, 53 to 74;
// being split adds an id of 16 bits and two numbers of 32, 74 to 154.
TEST(RecordFormat, EstimatesTheHeaderAsBothEndsDo) {
  const auto bits = [](PacketReliability reliability, uint32_t splitCount) {
    return HeaderBits({.reliability = reliability, .splitCount = splitCount});
  };
  EXPECT_EQ(bits(PacketReliability::Reliable, 0), 53);
  EXPECT_EQ(bits(PacketReliability::UnreliableSequenced, 0), 74);
  EXPECT_EQ(bits(PacketReliability::ReliableOrdered, 4), 154);
}

}  // namespace
