/*
 * Checks the client's wire layouts in both directions against bits written out by hand:
 * acknowledgements, records, calls and the scrambling that depends on the server's port. Writers
 * fill an empty stream that is compared as text. Readers take a borrowed datagram and each goes on
 * where the one before stopped, so the acknowledgements have to be read before the records.
 */
#include "support/net/client_wire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "tests/net/support/wire_bits.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes StreamBytes(const net::BitStream& stream) {
  return Bytes(stream.Bytes().begin(), stream.Bytes().end());
}

const uint8_t kOneByte[] = {0xAB};
const uint8_t kTwelveBits[] = {0xFF, 0xE0, 0x99};  // The third byte lies past the bits.

// One layout: `write` fills an empty stream, and `bits` is all that it must then hold, padding
// included.
struct WrittenCase {
  const char* name;
  std::function<void(net::BitStream&)> write;
  const char* bits;
};

const WrittenCase kWrittenCases[] = {
    {"acknowledgements of 5 and of 7 to 9",
     [](net::BitStream& out) {
       // The count 2 is compressed to 11 0010. A range of one number has the flag 1 and that
       // number alone; 7 to 9 has the flag 0 and both ends, low byte first.
       WriteWireAcks(out, std::array<WireAckRange, 2>{{{5, 5}, {7, 9}}});
     },
     "1 110010  1 00000101 00000000  0 00000111 00000000 00001001 00000000"},
    {"no acknowledgements", [](net::BitStream& out) { WriteWireAcks(out, {}); }, "0"},
    {"a reliable ordered record",
     [](net::BitStream& out) {
       // This header takes 16 + 4 + 5 + 16 + 1 + 6 = 48 bits, which ends on a byte boundary, so no
       // padding comes before the data.
       WriteWireRecord(out, {.number = 0x0304,
                             .reliability = PacketReliability::ReliableOrdered,
                             .channel = 3,
                             .orderingIndex = 0x0102,
                             .bytes = kOneByte});
     },
     "00000100 00000011  1001  00011 00000010 00000001  0  111000 | 10101011"},
    {"an unreliable record after an empty acknowledgement flag",
     [](net::BitStream& out) {
       // The single flag bit shifts the record that follows: 1 + 16 + 4 + 1 + 6 = 28 bits, hence
       // four bits of padding. An unreliable record has neither channel nor ordering index.
       WriteWireAcks(out, {});
       WriteWireRecord(
           out, {.number = 1, .reliability = PacketReliability::Unreliable, .bytes = kOneByte});
     },
     "0  00000001 00000000  0110  0  111000 | 0000 10101011"},
    {"a split part of twelve bits",
     [](net::BitStream& out) {
       // Index and count are compressed 32-bit values: three ones for the zero upper bytes, a one
       // for the small low byte, then four bits. The length is stated as 12 bits, but the data
       // fills two whole bytes, and the 0x99 must not appear.
       WriteWireRecord(out, {.number = 0,
                             .split = WireRecord::Split{.id = 7, .index = 1, .count = 3},
                             .bytes = kTwelveBits,
                             .bitCount = 12});
     },
     "00000000 00000000  1000  1 00000111 00000000  1111 0001  1111 0011  111100 | 00000 "
     "11111111 11100000"},
    {"a call with three bits",
     [](net::BitStream& out) { WriteWireRpc(out, 5, std::array<uint8_t, 1>{0xA0}, 3); },
     "00010100 00000101  11110011  101"},
    {"a call without bits, which carries a second zero",
     [](net::BitStream& out) { WriteWireRpc(out, 7, {}, 0); },
     "00010100 00000111  11110000  11110000"},
};

TEST(ClientWire, WritesEachLayoutBitByBit) {
  for (const WrittenCase& test : kWrittenCases) {
    SCOPED_TRACE(test.name);
    net::BitStream stream;
    // Each case starts on a fresh stream, since the padding depends on the bits already written.
    test.write(stream);
    EXPECT_EQ(BitText(stream), PaddedBits(test.bits));
  }
}

TEST(ClientWire, ScramblesForTheServersPort) {
  // The port 7777 gives the key 0x5D, the low byte of 0x1E61 ^ 0x5A3C. Each byte b is sent as the
  // byte that the table maps to it, (167 x + 13) mod 256 = b, and every second one XOR the key.
  // The open request carries the cookie 0x1234 XOR 0x7E21.
  const std::array<uint8_t, 3> openRequest = {0x18, 0x15, 0x6C};
  net::BitStream scrambled;
  // For the first byte, 167 * 0xFD + 13 = 42264, which is 0x18 mod 256, so 0x18 is sent as 0xFD.
  // Of the three bytes only the second is XORed with the key.
  WriteScrambled(scrambled, openRequest, 7777);
  // The check byte is 0x10 ^ 0x11 ^ 0x20, the plain bytes masked with 0xB3.
  EXPECT_THAT(StreamBytes(scrambled), testing::ElementsAre(0x21, 0xFD, 0xB8 ^ 0x5D, 0x89));

  // Without input the check byte is still written, as the XOR of nothing.
  net::BitStream empty;
  WriteScrambled(empty, {}, 7777);
  EXPECT_THAT(StreamBytes(empty), testing::ElementsAre(0x00));
}

TEST(ClientWire, ReadsWhatTheServerSends) {
  const Bytes datagram = BytesOf(
      "1 110001  0 00001010 00000000 00001100 00000000"  // 10 to 12
      "11111111 11111111  1010  11111 11111111 11111111  0  1 0 00010000 | 0000 "
      "00000001 00000010"  // Sequenced, channel 31, index 65535, 16 bits.
      "00000000 00000000  0110  0  110100 | 00000 11110000"   // Four bits, unreliable.
      "00000001 00000000  0101  0  111000 | 0000 00000000");  // Reliability 5 ends the reading.
  // The stream borrows the vector (the last argument is false), so the vector has to outlive it.
  // The cast is there because the constructor takes a pointer to mutable bytes.
  net::BitStream stream(const_cast<uint8_t*>(datagram.data()),
                        static_cast<unsigned>(datagram.size()), false);

  std::vector<WireAckRange> acks;
  // Fatal on failure, because the records are read from the position that this call leaves behind.
  ASSERT_TRUE(ReadWireAcks(stream, acks));
  EXPECT_THAT(acks, testing::ElementsAre(WireAckRange{10, 12}));

  const std::optional<WireRecord> sequenced = ReadWireRecord(stream);
  ASSERT_TRUE(sequenced);
  EXPECT_EQ(sequenced->number, 0xFFFF);
  EXPECT_EQ(sequenced->reliability, PacketReliability::ReliableSequenced);
  EXPECT_EQ(sequenced->channel, 31);
  EXPECT_EQ(sequenced->orderingIndex, 0xFFFF);
  EXPECT_FALSE(sequenced->split);
  EXPECT_EQ(sequenced->bitCount, 16);
  EXPECT_THAT(sequenced->bytes, testing::ElementsAre(0x01, 0x02));

  // The four bits of data still occupy a whole byte, with the bits at its high end.
  const std::optional<WireRecord> unreliable = ReadWireRecord(stream);
  ASSERT_TRUE(unreliable);
  EXPECT_EQ(unreliable->reliability, PacketReliability::Unreliable);
  EXPECT_EQ(unreliable->bitCount, 4);
  EXPECT_THAT(unreliable->bytes, testing::ElementsAre(0xF0));

  EXPECT_FALSE(ReadWireRecord(stream));
}

TEST(ClientWire, StopsAtATruncatedRecordOrAcknowledgement) {
  // Two data bytes announced, one present.
  const Bytes shortRecord = BytesOf("00000000 00000000  1000  0  1 0 00010000 | 0 11111111");
  // The length 16 asks for two bytes, but one follows the padding, so no partial record may come
  // back.
  net::BitStream records(const_cast<uint8_t*>(shortRecord.data()),
                         static_cast<unsigned>(shortRecord.size()), false);
  EXPECT_FALSE(ReadWireRecord(records));

  // Two ranges announced, one present.
  const Bytes shortAcks = BytesOf("1 110010  1 00000101 00000000");
  // The first range ends exactly at the third byte, so not even padding is left that could pass
  // for the second.
  net::BitStream acks(const_cast<uint8_t*>(shortAcks.data()),
                      static_cast<unsigned>(shortAcks.size()), false);
  std::vector<WireAckRange> ranges;
  EXPECT_FALSE(ReadWireAcks(acks, ranges));
}

TEST(ClientWire, ReadsACallAlsoBehindATimePrefix) {
  // 27 bits, which become 32 in bytes. A reader can't tell the padding from data, so the stated
  // length alone says that the payload has three bits.
  const Bytes plain = BytesOf("00010100 00000101  11110011  101");
  // Five more bytes in front, after which the same call has to be found.
  const Bytes prefixed = BytesOf("00101000 01000100 00110011 00100010 00010001" +
                                 Bits("00010100 00000101  11110011  101"));
  for (const Bytes& message : {plain, prefixed}) {
    const std::optional<ReceivedRpc> rpc = ReadWireRpc(message);
    ASSERT_TRUE(rpc);
    EXPECT_EQ(rpc->id, 5);
    EXPECT_EQ(rpc->bitCount, 3);
    // The bits 101 stand at the high end of the byte, and the rest of it is zero.
    EXPECT_THAT(rpc->payload, testing::ElementsAre(0xA0));
  }

  // Nine bits announced, three and the padding present; and a message that is no call.
  EXPECT_FALSE(ReadWireRpc(BytesOf("00010100 00000101  11111001  101")));
  EXPECT_FALSE(ReadWireRpc(BytesOf("00100001")));
}

}  // namespace
