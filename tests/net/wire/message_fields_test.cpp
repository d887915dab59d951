/*
 * Compares the fields that WriteFields puts into a stream with their expected bits, and reads them
 * back in the same order through MessageReader. A reader that has failed once must stay failed and
 * give zeros, so that callers can check once after several reads.
 */
#include <gtest/gtest.h>

#include <array>

#include "net/wire/message_ids.h"
#include "net/wire/message_reader.h"
#include "net/wire/message_writer.h"
#include "tests/net/wire/bit_text.h"

namespace {

// Written as plain memory, these types would send an address instead of the content it points to.
static_assert(!WireValue<const char*> && !WireValue<std::string_view> &&
              !WireValue<std::span<const uint8_t>>);

#pragma pack(push, 1)
struct Record {
  uint8_t kind;
  uint16_t id;
};
#pragma pack(pop)

TEST(MessageFields, EachTypeHasItsWireForm) {
  // The record lies at an even address and is packed, so its id lies at an odd one: writing
  // record.id covers a misaligned field.
  alignas(2) const Record record{1, 0x0302};
  net::BitStream stream;
  WriteFields(stream, true, ID_RPC_CALL, record, record.id, LowBits{0xF5, 3},
              Compressed{uint16_t{5}}, Text8{"A"}, Text32{""}, std::string_view("BC"));
  EXPECT_EQ(BitText(stream),
            Bits("1 00010100 00000001 00000010 00000011 00000010 00000011 101 110101 "
                 "00000001 01000001 00000000 00000000 00000000 00000000 01000010 01000011"));

  MessageReader reader(stream);
  bool flag;
  NetMessageId id;
  Record read;
  EXPECT_TRUE(reader.Read(flag, id, read));
  EXPECT_TRUE(flag);
  EXPECT_EQ(id, ID_RPC_CALL);
  // The plus makes a copy, since a reference cannot bind to a packed field.
  EXPECT_EQ(+read.id, 0x0302);
  reader.SkipBits(16);
  EXPECT_EQ(reader.ReadBits(3), 5);
  EXPECT_EQ(reader.ReadCompressed<uint16_t>(), 5);
  EXPECT_EQ(reader.ReadText8(1), "A");
  EXPECT_EQ(reader.ReadText32(), "");
  EXPECT_EQ(reader.ReadText(2), "BC");
  EXPECT_TRUE(reader.Ok());
  EXPECT_EQ(stream.UnreadBits(), 0);
}

// 257 wraps to 1 in the length byte, and just one character follows, so length and text still
// agree.
TEST(MessageFields, ALengthThatWrapsCutsItsText) {
  net::BitStream stream;
  WriteFields(stream, Text8{std::string(257, 'A')});
  EXPECT_EQ(BitText(stream), Bits("00000001 01000001"));
}

TEST(MessageReader, StaysFailedAndGivesZeros) {
  const std::array<uint8_t, 6> bytes = {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  void (*const failures[])(MessageReader&) = {
      [](MessageReader& reader) { EXPECT_EQ(reader.Read<uint64_t>(), 0u); },
      [](MessageReader& reader) { EXPECT_EQ(reader.ReadText8(1), ""); },
      [](MessageReader& reader) { EXPECT_EQ(reader.ReadText32(), ""); },
      [](MessageReader& reader) { EXPECT_EQ(reader.ReadText(6), ""); },
      [](MessageReader& reader) { EXPECT_EQ(reader.ReadCompressed<uint64_t>(), 0u); },
      [](MessageReader& reader) { reader.SkipBits(48); },
      [](MessageReader& reader) { EXPECT_FALSE(reader.Require(false)); },
  };
  for (const auto fail : failures) {
    // 47 bits are one short of the six bytes, so ReadText(6) and SkipBits(48) fail by a single
    // bit. ReadText8 fails because the first byte claims 2 characters where 1 is allowed.
    MessageReader reader(bytes.data(), 47);
    fail(reader);
    uint8_t byte = 1;
    bool bit = true;
    EXPECT_FALSE(reader.Read(byte, bit));
    EXPECT_EQ(byte, 0);
    EXPECT_FALSE(bit);
    EXPECT_FALSE(reader.Require(true));
  }

  MessageReader empty(nullptr, 8);
  EXPECT_FALSE(empty.Read<bool>());
  EXPECT_FALSE(empty.Ok());
}

}  // namespace
