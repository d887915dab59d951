/*
 * Tests BitStream and BitFieldWriter by comparing the bits they leave with texts built separately,
 * mostly by slow bit-at-a-time means. Many tests repeat one write at each bit offset in borrowed
 * blocks prefilled with ones, so that a lost front bit, an uncleared tail or a stray write shows
 * up. The others cover failed reads, compression, packed vectors and quaternions, and who owns the
 * buffer when a stream grows, is copied or moves. Random input comes from fixed seeds, so a
 * failure repeats.
 */
#include "net/wire/bit_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "tests/net/wire/bit_text.h"

namespace {

using net::BitStream;
using testing::ElementsAre;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// CopyOut must also report the exact number of bits, which the rounded-up byte vector no longer
// shows.
std::vector<uint8_t> BytesOf(const BitStream& stream) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(stream.CopyOut(bytes), stream.numberOfBitsUsed);
  return bytes;
}

// The count is the seed, so equal counts give equal bytes. Tests rely on that and call this again
// to get the original content back for comparison.
std::vector<uint8_t> RandomBytes(size_t count) {
  std::mt19937 random(static_cast<unsigned>(count));
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

TEST(BitStream, WritesLittleEndianBytesFromTheHighestBitDown) {
  BitStream stream;
  stream.WriteBitZero();
  // The low byte 0xCD goes first, behind the zero bit: 0 11001101 10101011 makes 0x66, 0xD5 and a
  // last bit that fills up to 0x80.
  stream.Write(uint16_t{0xABCD});
  EXPECT_EQ(stream.numberOfBitsUsed, 17);
  EXPECT_THAT(BytesOf(stream), ElementsAre(0x66, 0xD5, 0x80));

  // This is bit 18 and turns the third byte into 0xC0. Aligning then skips to bit 24, so the
  // letter and the float appear as plain bytes.
  stream.WriteBitOne();
  stream.AlignAndWriteBytes("A", 1);
  stream.Write(1.0f);
  EXPECT_THAT(BytesOf(stream), ElementsAre(0x66, 0xD5, 0xC0, 'A', 0x00, 0x00, 0x80, 0x3F));
}

// The blocks are allocated to the byte, so the sanitizer sees any access beyond the bits asked for.
TEST(BitStream, MovesRunsOfEveryLengthAtEveryOffset) {
  for (int length = 1; length <= 210; ++length) {
    const std::vector<uint8_t> source = RandomBytes(BitsToBytes(length));
    const std::string allBits = BitText(source.data(), 8 * BitsToBytes(length));
    const int whole = length / 8 * 8;
    // The count of bits missing to the next byte boundary: for 13 bits, -13 & 7 = 3.
    const std::string padding(-length & 7, '0');
    for (int offset = 0; offset < 8; ++offset) {
      for (const bool rightAligned : {false, true}) {
        SCOPED_TRACE(testing::Message() << length << " at " << offset << ", " << rightAligned);
        const std::string head = allBits.substr(0, whole);
        // Right-aligned input keeps the bits of its partial last byte at the low end. With 13 bits
        // the last five begin at bit 11 of the source, otherwise at bit 8.
        const std::string tail =
            allBits.substr(whole + (rightAligned ? padding.size() : 0), length % 8);

        // Filled with ones so that the bits before the offset can be seen to survive and the zeros
        // after the end can be seen to be written.
        std::vector<uint8_t> memory(BitsToBytes(offset + length), 0xFF);
        BitStream stream(memory.data(), memory.size(), /*copy=*/false);
        // Declares the leading ones as already written, so the run starts in the middle of a byte.
        stream.SetBitsUsed(offset);
        stream.PutBits(source.data(), length, rightAligned);
        ASSERT_EQ(stream.numberOfBitsUsed, offset + length);
        ASSERT_EQ(
            BitText(memory.data(), 8 * memory.size()),
            std::string(offset, '1') + head + tail + std::string(-(offset + length) & 7, '0'));

        // Again ones, so that GetBits has to clear the unused bits of the last byte itself.
        std::vector<uint8_t> read(source.size(), 0xFF);
        stream.SkipBits(offset);
        ASSERT_TRUE(stream.GetBits(read.data(), length, rightAligned));
        ASSERT_EQ(BitText(read.data(), 8 * read.size()),
                  head + (rightAligned ? padding + tail : tail + padding));
        ASSERT_EQ(stream.UnreadBits(), 0);
      }
    }
  }
}

// Writes and reads back a record whose size is known at compile time, through the Write and Read
// that take a value instead of a pointer and a length.
template <size_t kSize>
void ExpectRecordAtEveryOffset() {
  std::array<uint8_t, kSize> record;
  std::ranges::copy(RandomBytes(kSize), record.begin());
  for (int offset = 0; offset < 8; ++offset) {
    // An offset other than 0 makes the record straddle one more byte, which BitsToBytes(offset)
    // adds.
    std::vector<uint8_t> memory(BitsToBytes(offset) + kSize, 0xFF);
    BitStream stream(memory.data(), memory.size(), /*copy=*/false);
    stream.SetBitsUsed(offset);
    stream.Write(record);
    EXPECT_EQ(BitText(memory.data(), 8 * memory.size()), std::string(offset, '1') +
                                                             BitText(record.data(), 8 * kSize) +
                                                             std::string(-offset & 7, '0'));
    std::array<uint8_t, kSize> read{};
    stream.SkipBits(offset);
    EXPECT_TRUE(stream.Read(read));
    EXPECT_EQ(read, record) << offset;
  }
}

// The sizes lie below, at and well above eight bytes, even and odd.
TEST(BitStream, MovesRecordsAtEveryOffset) {
  ExpectRecordAtEveryOffset<1>();
  ExpectRecordAtEveryOffset<4>();
  ExpectRecordAtEveryOffset<7>();
  ExpectRecordAtEveryOffset<8>();
  ExpectRecordAtEveryOffset<68>();
}

// The compressed form worked out a bit at a time, from the highest byte down.
template <std::integral T>
std::string CompressedBitText(T value) {
  // Counts on a little-endian host, where the last byte in memory is the highest.
  const auto* const bytes = reinterpret_cast<const uint8_t*>(&value);
  // The byte that can be left out depends on the type, not on the value: 0x00 for unsigned, 0xFF
  // for signed. A small positive signed number therefore doesn't shrink.
  const uint8_t filler = std::is_unsigned_v<T> ? 0x00 : 0xFF;
  std::string text;
  for (size_t i = sizeof(T) - 1; i > 0; --i) {
    // The first byte from the top that differs ends the search: a zero bit, then this byte and all
    // lower ones, lowest first. The uint32_t 300 is 0x0000012C and gives 1 1 0, then 0x2C and
    // 0x01.
    if (bytes[i] != filler) return text + '0' + BitText(bytes, 8 * static_cast<int>(i + 1));
    text += '1';
  }
  // Only reached when every higher byte was left out. The lowest byte shrinks to four bits if its
  // upper half equals that of the filler.
  const bool fitsNibble = (bytes[0] & 0xF0) == (filler & 0xF0);
  // BitText reads from the high end, so the low four bits are moved up there.
  const uint8_t shifted = fitsNibble ? static_cast<uint8_t>(bytes[0] << 4) : bytes[0];
  return text + (fitsNibble ? '1' : '0') + BitText(&shifted, fitsNibble ? 4 : 8);
}

// One write and the bits it must produce at any offset. Alignment zeros can't be part of `bits`,
// since their number changes with the offset.
struct FieldCase {
  std::string name;
  std::function<void(BitStream&)> write;
  std::string bits;
  bool aligns = false;  // Zero bits up to the next byte boundary follow `bits`.
};

// Builds the cases once, with the expected text worked out from the same value that the write
// captures. The writes capture by copy because they run after this function has returned.
std::vector<FieldCase> FieldCases() {
  std::vector<FieldCase> cases;
  std::mt19937 random(7);
  const auto add = [&](std::string name, std::function<void(BitStream&)> write, std::string bits,
                       bool aligns = false) {
    cases.push_back({std::move(name), std::move(write), std::move(bits), aligns});
  };
  for (int width = 1; width <= 8; ++width) {
    const auto value = static_cast<uint8_t>(random());
    // WriteBits takes the low bits of its value and must ignore the random ones above them. With
    // width 3, 0xFD is shifted to 0xA0, whose first three bits are the expected 101.
    const uint8_t placed = static_cast<uint8_t>(value << (8 - width));
    add(
        "bits " + std::to_string(width), [=](BitStream& s) { s.WriteBits(value, width); },
        BitText(&placed, width));
  }
  for (const bool bit : {false, true}) {
    add(
        "bool", [=](BitStream& s) { s.Write(bit); }, bit ? "1" : "0");
  }
  // Expects the value's bytes in memory order, which on a little-endian host is the order on the
  // wire.
  const auto addValue = [&](std::string name, auto value) {
    add(
        std::move(name), [=](BitStream& s) { s.Write(value); },
        BitText(reinterpret_cast<const uint8_t*>(&value), 8 * sizeof value));
  };
  addValue("uint8", static_cast<uint8_t>(random()));
  addValue("uint16", static_cast<uint16_t>(random()));
  addValue("uint32", static_cast<uint32_t>(random()));
  // The order of the two draws is unspecified, but the expected bits come from the resulting
  // value, so it doesn't matter.
  addValue("uint64", uint64_t{random()} << 32 | random());
  addValue("float", -3.75f);
  for (const size_t length : {1, 2, 3, 7, 8, 9, 50}) {
    const std::vector<uint8_t> bytes = RandomBytes(length);
    add(
        "bytes " + std::to_string(length), [=](BitStream& s) { s.WriteBytes(bytes); },
        BitText(bytes.data(), 8 * static_cast<int>(length)));
  }
  const auto addCompressed = [&](auto value) {
    add(
        "compressed " + std::to_string(+value) + " of " + std::to_string(sizeof value),
        [=](BitStream& s) { s.WriteCompressed(value); }, CompressedBitText(value));
  };
  // Values on both sides of each step: 9 fits four bits and 0x10 doesn't, 0xFF fits one byte and
  // 0x100 doesn't. The casts cut the larger ones down, so the narrow types see some values twice.
  for (const uint32_t value :
       {0u, 9u, 0x10u, 0xFFu, 0x100u, 0xFFFFu, 0x10000u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu}) {
    addCompressed(static_cast<uint8_t>(value));
    addCompressed(static_cast<uint16_t>(value));
    addCompressed(value);
  }
  // -16 is 0xF0 in its lowest byte and shrinks to four bits, while -17 is 0xEF and takes all
  // eight. Positive numbers are here because they don't match the signed filler.
  for (const int32_t value : {0, 1, -1, -16, -17, -128, -129, 127, 128, -65536, INT32_MIN}) {
    addCompressed(static_cast<int8_t>(value));
    addCompressed(static_cast<int16_t>(value));
    addCompressed(value);
  }
  add(
      "align", [](BitStream& s) { s.AlignWrite(); }, "", /*aligns=*/true);
  for (const unsigned width : {0u, 1u, 17u, 57u, 59u, 64u}) {
    // Keeps exactly `width` random bits. A width of 0 would shift by 64, which is undefined, so it
    // shifts by 63 and the next line puts 0 in place of the value.
    const uint64_t value = (uint64_t{random()} << 32 | random()) >> (64 - std::max(width, 1u));
    const net::BitField field{width != 0 ? value : 0, width};
    std::string bits;
    for (unsigned bit = width; bit-- > 0;) bits += (value >> bit & 1) != 0 ? '1' : '0';
    // WriteField is tried only from one bit up to its limit; the aligned form below gets every
    // width, including 0, where it does nothing but align.
    if (width != 0 && width <= BitStream::kMaxFieldBits) {
      add(
          "field " + std::to_string(width), [=](BitStream& s) { s.WriteField(field); }, bits);
    }
    add(
        "aligned field " + std::to_string(width), [=](BitStream& s) { s.WriteFieldAligned(field); },
        bits, /*aligns=*/true);
  }
  return cases;
}

// Each write at every offset of a borrowed block, with and without room after it: the bits in
// front stay, the rest of the last byte becomes zero, and no later byte is touched or read.
TEST(BitStream, FieldWritesMatchBitByBitWritingAtEveryOffset) {
  for (const FieldCase& field : FieldCases()) {
    for (int offset = 0; offset < 16; ++offset) {
      // Five bits at offset 6 end at 11, so an aligning write adds -(11) & 7 = 5 zeros.
      const std::string bits =
          field.bits +
          std::string(field.aligns ? -(offset + static_cast<int>(field.bits.size())) & 7 : 0, '0');
      const int end = offset + static_cast<int>(bits.size());
      // With no spare byte the block ends right after the field, so a store wider than the field
      // would leave it. With three, such a store would spoil the ones behind it.
      for (const int spareBytes : {0, 3}) {
        SCOPED_TRACE(testing::Message() << field.name << " at " << offset << ", " << spareBytes);
        std::vector<uint8_t> memory(BitsToBytes(end) + spareBytes, 0xFF);
        BitStream stream(memory.data(), memory.size(), /*copy=*/false);
        stream.SetBitsUsed(offset);
        field.write(stream);
        ASSERT_EQ(stream.numberOfBitsUsed, end);
        ASSERT_EQ(BitText(memory.data(), 8 * static_cast<int>(memory.size())),
                  std::string(offset, '1') + bits + std::string(-end & 7, '0') +
                      std::string(8 * spareBytes, '1'));
      }
    }
  }
}

// Random runs of header fields, long enough to fill the register several times.
TEST(BitFieldWriter, WritesWhatTheStreamWouldAtEveryOffset) {
  std::mt19937 random(11);
  for (int run = 0; run < 200; ++run) {
    std::vector<std::function<void(BitStream&)>> direct;
    std::vector<std::function<void(net::BitFieldWriter&)>> gathered;
    // Keeps each write twice, once for the stream and once for the writer. The generic lambda
    // holds one value, so both get the same fields.
    const auto add = [&](auto write) {
      direct.emplace_back(write);
      gathered.emplace_back(write);
    };
    for (int field = 0; field < 12; ++field) {
      // The random shift spreads the magnitudes, so the compressed forms come out in different
      // lengths.
      const uint32_t value = random() >> (random() % 32);
      switch (random() % 7) {
        case 0:
          add([=](auto& s) { s.Write(static_cast<uint16_t>(value)); });
          break;
        case 1:
          add([=](auto& s) { s.Write(value); });
          break;
        case 2:
          add([=](auto& s) { s.Write((value & 1) != 0); });
          break;
        case 3: {
          // The low three bits choose a width from 1 to 8, and the shift in the next line takes
          // the bits from above them.
          const int width = static_cast<int>(value % 8 + 1);
          add([=](auto& s) { s.WriteBits(static_cast<uint8_t>(value >> 3), width); });
          break;
        }
        case 4:
          add([=](auto& s) { s.WriteCompressed(static_cast<uint16_t>(value)); });
          break;
        case 5:
          add([=](auto& s) { s.WriteCompressed(value); });
          break;
        default:
          // Subtracting from an unsigned zero negates without signed overflow. Small values become
          // small negative ones, which the signed form shortens.
          add([=](auto& s) { s.WriteCompressed(static_cast<int32_t>(0 - value)); });
          break;
      }
    }
    for (int offset = 0; offset < 8; ++offset) {
      SCOPED_TRACE(testing::Message() << "run " << run << " at " << offset);
      BitStream expected;
      // Puts `offset` ones in front, so that the fields start inside a byte and damage to earlier
      // bits would show.
      expected.PutBits("\xFF", offset);
      for (const auto& write : direct) write(expected);

      BitStream stream;
      stream.PutBits("\xFF", offset);
      {
        // The inner block ends the writer's life before the comparison: the fields written after
        // the middle Flush get to the stream without a further call.
        net::BitFieldWriter writer(stream);
        for (size_t i = 0; i < gathered.size(); ++i) {
          gathered[i](writer);
          // Flushes after the seventh of twelve fields, usually off a byte boundary, to check that
          // writing carries on from there.
          if (i == gathered.size() / 2) writer.Flush();
        }
      }
      ASSERT_EQ(BitText(stream), BitText(expected));
    }
  }
}

// Three bits, then a hundred, then the rest: the source's read position has to advance with each
// call for the pieces to join without a gap or a repeat.
TEST(BitStream, AppendsTheUnreadBitsOfAnotherStream) {
  const std::vector<uint8_t> bytes = RandomBytes(20);
  const std::string bits = BitText(bytes.data(), 160);
  for (int skipped = 0; skipped < 8; ++skipped) {
    for (int offset = 0; offset < 8; ++offset) {
      BitStream source(bytes);
      source.SkipBits(skipped);
      BitStream stream;
      stream.PutBits("\xFF", offset);
      stream.AppendBitsFrom(source, 3);
      EXPECT_EQ(source.readOffset, skipped + 3);
      stream.AppendBitsFrom(source, 100);
      stream.AppendAllFrom(source);
      // The source is used up by now. A request for the largest int must add nothing and must not
      // overflow when compared with what is left.
      stream.AppendBitsFrom(source, std::numeric_limits<int>::max());
      EXPECT_EQ(BitText(stream), std::string(offset, '1') + bits.substr(skipped));
    }
  }
}

// After the cut to 3 bits, aligning clears the other five of byte 0, giving 0xE0, and 0x12 lands
// in byte 1. Bytes 2 and 3 show their old ones again once the length is set back to 32.
TEST(BitStream, WritingAfterACutClearsOnlyThePartialByte) {
  BitStream stream;
  stream.Write(uint32_t{0xFFFFFFFF});
  stream.SetBitsUsed(3);
  stream.AlignWrite();
  stream.Write(uint8_t{0x12});
  stream.SetBitsUsed(32);
  EXPECT_THAT(BytesOf(stream), ElementsAre(0xE0, 0x12, 0xFF, 0xFF));
}

// Fifteen bits remain after the first read, too few for each attempt at 16. A failed read must
// leave both the target, still 7, and the read position as they were.
TEST(BitStream, AShortReadChangesNothing) {
  BitStream stream;
  stream.Write(uint16_t{0xFFFF});
  bool bit = false;
  ASSERT_TRUE(stream.Read(bit));

  uint16_t value = 7;
  EXPECT_FALSE(stream.Read(value));
  EXPECT_FALSE(stream.GetBits(&value, 16));
  EXPECT_FALSE(stream.GetBits(&value, 0));
  // 0x20000001 bytes are 0x100000008 bits, which cut to 32 bits would be a harmless-looking 8. A
  // count of zero fails here, off a byte boundary, but succeeds further down at offset 8.
  for (const int byteCount : {-1, 0, 2, 0x20000001}) {
    EXPECT_FALSE(stream.ReadBytes(&value, byteCount)) << byteCount;
  }
  EXPECT_FALSE(stream.AlignAndReadBytes(&value, 0));
  EXPECT_EQ(stream.readOffset, 1);

  // Aligning is the one effect that stays after a failure: the position moves from 1 to 8, and
  // then only one of the two bytes is there. With a count of 0 above, it didn't move.
  EXPECT_FALSE(stream.AlignAndReadBytes(&value, 2));
  EXPECT_EQ(stream.readOffset, 8);
  EXPECT_TRUE(stream.ReadBytes(&value, 0));

  // Skipping past the end must not wrap the position round to where reads would succeed again.
  stream.SkipBits(std::numeric_limits<int>::max());
  stream.AlignRead();
  EXPECT_FALSE(stream.Read(bit));
  EXPECT_FALSE(stream.Read(value));
  EXPECT_EQ(value, 7);
}

// Checks one compressed value against its bits, reads it back, and then requires a read to fail at
// every shorter length.
template <typename T>
void ExpectCompressed(T value, const std::string& bits) {
  // The plus promotes an 8-bit value to int, so that the trace shows a number and not a character.
  SCOPED_TRACE(+value);
  BitStream stream;
  stream.WriteCompressed(value);
  EXPECT_EQ(BitText(stream), Bits(bits));

  T read = 0x55;
  EXPECT_TRUE(stream.ReadCompressed(read));
  EXPECT_EQ(read, value);
  EXPECT_EQ(stream.UnreadBits(), 0);

  for (int cut = stream.numberOfBitsUsed - 1; cut >= 0; --cut) {
    // Shortens the stream without writing to it. The read position has to go back each time, as
    // the last attempt may have moved it.
    stream.SetBitsUsed(cut);
    stream.RewindRead();
    EXPECT_FALSE(stream.ReadCompressed(read)) << cut;
  }
}

// The signed cases show the price of the 0xFF filler: -200 sends one byte, while the int16_t 1 has
// a zero high byte and takes the full 17 bits.
TEST(BitStream, CompressesIntegers) {
  ExpectCompressed<uint8_t>(16, "0 00010000");
  ExpectCompressed<uint16_t>(0, "1 1 0000");
  ExpectCompressed<uint16_t>(5, "1 1 0101");
  ExpectCompressed<uint16_t>(0xFF00, "0 00000000 11111111");
  ExpectCompressed<uint32_t>(300, "1 1 0 00101100 00000001");
  ExpectCompressed<int32_t>(-1, "1 1 1 1 1111");
  ExpectCompressed<int32_t>(-200, "1 1 1 0 00111000");
  ExpectCompressed<int16_t>(1, "0 00000001 00000000");
}

// Four sign bits in the order w, x, y, z, then the sizes of x, y and z times 65535, cut to 16
// bits; the size of w isn't sent. For 0.5 that is 32767.5, sent as 0x7FFF. Negative zero has no
// sign bit, and NaN, infinities and -40000, whose product exceeds a signed 32-bit integer, give
// size 0.
TEST(BitStream, PacksQuaternions) {
  const struct {
    float w, x, y, z;
    const char* bits;
  } cases[] = {
      {1, 0, 0, 0, "0000 0000000000000000 0000000000000000 0000000000000000"},
      {-1, 0.5f, -1, -0.0f, "1010 1111111101111111 1111111111111111 0000000000000000"},
      // 2 wraps to 0xFFFE. The product of y is just below 3, to which single precision would round.
      {kNan, 2, 0x1.80018p-15f, -40000, "0001 1111111011111111 0000001000000000 0000000000000000"},
      {0, kNan, kInfinity, -kInfinity, "0001 0000000000000000 0000000000000000 0000000000000000"},
  };
  for (const auto& [w, x, y, z, bits] : cases) {
    BitStream stream;
    stream.WritePackedQuaternion(w, x, y, z);
    EXPECT_EQ(BitText(stream), Bits(bits));
  }
}

// The length goes first as a float, then each component divided by it, mapped from -1..1 to
// 0..0xFFFF. For (0, 2, 0) the parts 0, 1, 0 become 0x7FFF, 0xFFFF, 0x7FFF.
TEST(BitStream, PacksVectors) {
  const auto packed = [](float x, float y, float z) {
    BitStream stream;
    stream.WritePackedVector(x, y, z);
    return BytesOf(stream);
  };
  EXPECT_THAT(packed(0, 0, 0), ElementsAre(0, 0, 0, 0));
  // A length close to zero, or one that is NaN, is sent alone in four bytes, without components.
  EXPECT_EQ(packed(0.00001f, 0, 0).size(), 4u);
  EXPECT_EQ(packed(kNan, 1, 1).size(), 4u);
  EXPECT_THAT(packed(0, 2, 0), ElementsAre(0, 0, 0, 0x40, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F));
  EXPECT_THAT(packed(0, 0, -2), ElementsAre(0, 0, 0, 0x40, 0xFF, 0x7F, 0xFF, 0x7F, 0, 0));
  // Infinity divided by itself is NaN and is sent as 0, while 1 divided by infinity is 0 and gives
  // the middle value 0x7FFF.
  EXPECT_THAT(packed(kInfinity, 1, 1), ElementsAre(0, 0, 0x80, 0x7F, 0, 0, 0xFF, 0x7F, 0xFF, 0x7F));

  BitStream clamped;
  // Values outside -1..1 go to the nearest end instead of wrapping round.
  clamped.WriteCompressed(1.5f);
  clamped.WriteCompressed(-1.5f);
  EXPECT_THAT(BytesOf(clamped), ElementsAre(0xFF, 0xFF, 0, 0));
}

// A block made with a given size is allocated exactly, and only growth by writing adds room in
// advance.
TEST(BitStream, MovesToTheHeapBeyond256BytesAndDoubles) {
  std::vector<uint8_t> bytes = RandomBytes(257);
  const BitStream onHeap(bytes.data(), 257, /*copy=*/true);
  EXPECT_NE(onHeap.buffer, bytes.data());
  EXPECT_EQ(onHeap.numberOfBitsAllocated, 8 * 257);
  EXPECT_EQ(BytesOf(onHeap), bytes);
  EXPECT_EQ(BitStream(300).numberOfBitsAllocated, 8 * 300);

  BitStream stream(bytes.data(), 256, /*copy=*/true);
  EXPECT_EQ(stream.buffer, stream.inlineBuffer);
  // The 257th byte no longer fits in the inline buffer. The new block is twice what is needed, 2 *
  // 8 * 257 bits, and has to take over the 256 bytes already written.
  stream.Write(bytes.back());
  EXPECT_EQ(stream.numberOfBitsAllocated, 2 * 8 * 257);
  EXPECT_EQ(BytesOf(stream), bytes);

  // Setting a length beyond the allocation has to grow the block and keep its content. The bytes
  // past 257 were never written, so only the first ones are compared.
  stream.SetBitsUsed(8 * 5000);
  EXPECT_GE(stream.numberOfBitsAllocated, 8 * 5000);
  EXPECT_TRUE(std::ranges::equal(stream.Bytes().first(257), bytes));
}

TEST(BitStream, GrowsFromNoBufferAndOutOfABorrowedOne) {
  uint8_t byte = 0xAA;
  for (const bool copy : {false, true}) {
    // There is no room at all here, so the first write must get memory of its own, whether the
    // stream borrows or copies.
    BitStream empty(&byte, 0, copy);
    empty.WriteBitOne();
    EXPECT_EQ(BitText(empty), "1");
  }

  BitStream stream(1000);
  stream.SetBuffer(&byte);
  // States the room in the borrowed block, one byte. The write that follows needs 12 bits and so
  // has to move to memory of the stream's own, taking the bits 1010 along and leaving the lender's
  // byte alone.
  stream.SetBitsAllocated(8);
  stream.SetBitsUsed(4);
  stream.Write(uint8_t{0xFF});
  EXPECT_EQ(BitText(stream), Bits("1010 11111111"));
  EXPECT_EQ(byte, 0xAA);
}

TEST(BitStream, CopiesAndMovesAreIndependent) {
  // Three bytes fit inline and 600 need the heap, so each way of holding the bits is copied and
  // moved, both owned and borrowed.
  for (const size_t size : {3, 600}) {
    for (const bool owned : {false, true}) {
      std::vector<uint8_t> memory = RandomBytes(size);
      BitStream first(memory.data(), size, owned);
      first.SkipBits(5);
      BitStream copy = first;
      // Holds a block of its own already, which the move assignment has to replace.
      BitStream moved(1000);
      moved = std::move(first);
      // A stream that was moved from is empty and can be written again, and the write must not
      // reach the stream that took its content.
      first.Write(uint16_t{0});
      EXPECT_EQ(BytesOf(moved), RandomBytes(size));
      EXPECT_EQ(moved.readOffset, 5);

      // Assigning to a stream that borrows must not write into the lender's memory.
      moved = first;
      EXPECT_THAT(BytesOf(moved), ElementsAre(0, 0));
      EXPECT_EQ(memory, RandomBytes(size));
      // Overwrites the source memory to show that a copy made from a borrowing stream holds its
      // own bytes, along with the read position 5.
      memory.assign(size, 0);
      EXPECT_EQ(BytesOf(copy), RandomBytes(size));
      EXPECT_EQ(copy.readOffset, 5);
    }
  }
}

// Ten bits print as a group of eight and a group of two, each followed by a blank, and an empty
// stream prints a text instead.
TEST(BitStream, DumpsItsBits) {
  BitStream stream;
  testing::internal::CaptureStdout();
  stream.DumpBits();
  stream.PutBits("\xAA\xAA", 10);
  stream.DumpBits();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No bits\n10101010 10 \n");
}

}  // namespace
