/*
 * Runs a ClientLink without a socket: the fixture's two callbacks collect the datagrams it sends
 * and the messages it delivers, and the tests compare both with hand-written bits and bytes. Input
 * enters as whole datagrams, and time moves only when a test advances the manual clock and then
 * calls Flush. TakeSent empties its list, so an expectation covers what was sent since the last
 * look, while the delivered messages pile up over the whole test.
 */
#include "support/net/client_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/base/manual_clock.h"
#include "tests/net/support/wire_bits.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing::ElementsAre;
using testing::IsEmpty;

class ClientLinkTest : public testing::Test {
 protected:
  // The link takes a length in bits, so the byte count goes in times 8.
  void Send(std::initializer_list<uint8_t> bytes, PacketReliability reliability,
            uint8_t channel = 0) {
    const Bytes message(bytes);
    link_.Send({message, 8 * static_cast<int>(message.size()), reliability, channel});
  }

  // The datagrams sent since the last call, as bit texts.
  std::vector<std::string> TakeSent() {
    std::vector<std::string> texts;
    for (const Bytes& datagram : sent_) texts.push_back(BitTextOf(datagram));
    sent_.clear();
    return texts;
  }

  // One call makes one datagram, acknowledgements in front of the records.
  void Receive(const std::vector<WireRecord>& records, const std::vector<WireAckRange>& acks = {}) {
    link_.HandleDatagram(MakeWireDatagram(acks, records));
  }

  ManualClock clock_;
  std::vector<Bytes> sent_;
  std::vector<Bytes> delivered_;
  // Declared last, so that the vectors its callbacks fill exist before it and are destroyed after
  // it. Both callbacks copy, because a span only views bytes that belong to someone else.
  ClientLink link_{[this](std::span<const uint8_t> datagram) {
                     sent_.emplace_back(datagram.begin(), datagram.end());
                   },
                   [this](const MessageView& message) {
                     delivered_.emplace_back(message.bytes.begin(), message.bytes.end());
                   }};
};

// Message numbers run 0, 1, 2 over all kinds, while the ordered and the sequenced messages of
// channel 2 count their indices apart: the ordered ones get 0 and 1, the sequenced one between
// them its own 0.
TEST_F(ClientLinkTest, NumbersWhatItSendsAndAcknowledgesWhatArrives) {
  Send({0x41}, PacketReliability::ReliableOrdered, 2);
  Send({0x42}, PacketReliability::UnreliableSequenced, 2);
  Send({0x43}, PacketReliability::ReliableOrdered, 2);
  EXPECT_THAT(TakeSent(),
              ElementsAre(PaddedBits("0 00000000 00000000 1001 00010 00000000 00000000 0 111000 "
                                     "| 0000000 01000001"),
                          PaddedBits("0 00000001 00000000 0111 00010 00000000 00000000 0 111000 "
                                     "| 0000000 01000010"),
                          PaddedBits("0 00000010 00000000 1001 00010 00000001 00000000 0 111000 "
                                     "| 0000000 01000011")));

  // A reliable message numbered 5, which the next message acknowledges.
  const Bytes fromServer = BytesOf("0 00000101 00000000 1000 0 111000 | 0000 10011001");
  link_.HandleDatagram(fromServer);
  EXPECT_THAT(delivered_, ElementsAre(Bytes{0x99}));
  // The waiting acknowledgement travels in front of this message, so no Flush is needed for it.
  Send({0x44}, PacketReliability::Reliable);
  EXPECT_THAT(TakeSent(), ElementsAre(PaddedBits("1 110001 1 00000101 00000000 "
                                                 "00000011 00000000 1000 0 111000 | 00000 "
                                                 "01000100")));

  // A duplicate is acknowledged again, on its own, but not delivered again.
  link_.HandleDatagram(fromServer);
  link_.Flush();
  EXPECT_THAT(delivered_, ElementsAre(Bytes{0x99}));
  EXPECT_THAT(TakeSent(), ElementsAre(PaddedBits("1 110001 1 00000101 00000000")));
  // An acknowledgement goes out once for each arrival, so a second Flush has nothing left to send.
  link_.Flush();
  EXPECT_THAT(TakeSent(), IsEmpty());
}

TEST_F(ClientLinkTest, ResendsAReliableMessageEverySecondUntilItIsAcknowledged) {
  Send({0x41}, PacketReliability::Reliable);
  Send({0x42}, PacketReliability::Unreliable);
  const std::vector<std::string> first = TakeSent();

  // One millisecond short of the interval nothing may go out; the next one makes it 1000. Only the
  // reliable message returns, bit for bit the same and under its old number 0.
  clock_.AdvanceMs(999);
  link_.Flush();
  EXPECT_THAT(TakeSent(), IsEmpty());
  clock_.AdvanceMs(1);
  link_.Flush();
  EXPECT_THAT(TakeSent(), ElementsAre(first[0]));

  // A range with equal ends acknowledges the single number 0. The unreliable message 1 needs no
  // acknowledgement for the link to count as settled.
  Receive({}, {{0, 0}});
  EXPECT_TRUE(link_.IsEverythingAcknowledged());
  clock_.AdvanceMs(5000);
  link_.Flush();
  EXPECT_THAT(TakeSent(), IsEmpty());
}

TEST_F(ClientLinkTest, OrdersSequencesAndJoins) {
  constexpr auto kOrdered = PacketReliability::ReliableOrdered;
  constexpr auto kSequenced = PacketReliability::UnreliableSequenced;
  const uint8_t b[] = {0xB0, 0xB1, 0xC3, 0xC5, 0xC9, 0xA0, 0xA1, 0xA2, 0xEE};
  const auto one = [&](int i) { return std::span(b).subspan(i, 1); };
  // Parts of the split message 4. They differ in message number, because each part is a record of
  // its own.
  const auto part = [&](uint16_t number, uint32_t index, uint32_t count, int byte) {
    return WireRecord{.number = number, .split = {{4, index, count}}, .bytes = one(byte)};
  };

  // Index 1 comes first and is held until index 0 has arrived, so 0xB0 is delivered before 0xB1.
  Receive({{.number = 0, .reliability = kOrdered, .orderingIndex = 1, .bytes = one(1)},
           {.number = 1, .reliability = kOrdered, .orderingIndex = 0, .bytes = one(0)}});
  // Sequenced messages are never held: 5 is delivered at once, 3 is older and dropped, 9 is
  // delivered. So 0xC3 never shows up.
  Receive(
      {{.number = 2, .reliability = kSequenced, .channel = 1, .orderingIndex = 5, .bytes = one(3)},
       {.number = 3, .reliability = kSequenced, .channel = 1, .orderingIndex = 3, .bytes = one(2)},
       {.number = 4,
        .reliability = kSequenced,
        .channel = 1,
        .orderingIndex = 9,
        .bytes = one(4)}});
  // Two parts that cannot belong: one past the count, one that counts otherwise.
  Receive({part(5, 2, 3, 7), part(6, 0, 3, 5), part(7, 3, 3, 8), part(8, 1, 4, 8)});
  // Still only 0xB0, 0xB1, 0xC5 and 0xC9. Had the part that counts 4 been taken as index 1, the
  // message would be complete here with 0xEE in its middle.
  EXPECT_EQ(delivered_.size(), 4u);
  // The missing middle completes the message. The parts came as 2, 0, 1 and are joined by index,
  // not by arrival.
  Receive({part(9, 1, 3, 6)});

  EXPECT_THAT(delivered_, ElementsAre(Bytes{0xB0}, Bytes{0xB1}, Bytes{0xC5}, Bytes{0xC9},
                                      Bytes{0xA0, 0xA1, 0xA2}));
}

}  // namespace
