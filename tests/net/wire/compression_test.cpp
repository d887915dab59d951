/*
 * Pins the bits that the Huffman tree, the string compressor, the string table and the data
 * compressor write, and checks that these read them back or refuse damaged input. Cases fill a
 * BitStream, compare its bits as text where the form matters, then decode from that stream, where
 * writing appends at the end and reading moves a position of its own. The compressor and the table
 * are used through Reference objects; the compressor's instance is gone once the last of them is
 * dropped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "net/wire/data_compressor.h"
#include "net/wire/huffman_encoding_tree.h"
#include "net/wire/message_writer.h"
#include "net/wire/string_compressor.h"
#include "net/wire/string_table.h"
#include "tests/net/wire/bit_text.h"

namespace {

using net::BitStream;

// With maxChars 0 the caller sets no limit; a positive count includes the terminator, so 4 keeps
// three characters.
BitStream Encoded(std::string_view text, int maxChars = 0) {
  BitStream stream;
  WriteFields(stream, CompressedText{text, maxChars});
  return stream;
}

// Demands that no bit is left over: even a text cut to maxChars must have its whole code consumed,
// or the next field would start inside it.
std::string Decoded(BitStream stream, int maxChars = 100000) {
  std::string text;
  EXPECT_TRUE(StringCompressor::Reference()->DecodeFromStream(text, maxChars, stream));
  EXPECT_EQ(stream.UnreadBits(), 0);
  return text;
}

TEST(HuffmanEncodingTree, CodesEveryByteWhateverTheFrequencies) {
  std::vector<uint8_t> everyByte(256);
  std::iota(everyByte.begin(), everyByte.end(), 0);
  // The highest counts wrap when added, which makes the deepest tree that there is.
  for (const auto& [frequency, longestCode] : {std::pair{0u, 8}, {0xFFFFFFFFu, 255}}) {
    // Equal counts of 0 give a balanced tree with 8 bits for each of the 256 bytes. With
    // 0xFFFFFFFF, two counts add up to 0xFFFFFFFE, which is again the lowest, so each merge hangs
    // one more leaf on the same branch, down to 255 levels.
    HuffmanEncodingTree::Frequencies frequencies;
    frequencies.fill(frequency);
    const HuffmanEncodingTree tree(frequencies);
    EXPECT_EQ(tree.CodeLength(255), longestCode);

    BitStream code, decoded;
    tree.EncodeBytes(everyByte, code);
    tree.DecodeToStream(code.buffer, code.numberOfBitsUsed, decoded);
    EXPECT_TRUE(std::ranges::equal(decoded.Bytes(), everyByte));

    // The decoding above took the raw buffer, so code is still unread here. The result counts the
    // 256 decoded bytes, not the two that fit.
    std::vector<uint8_t> firstTwo(2);
    EXPECT_EQ(tree.DecodeToBuffer(code, 0xFFFFFFFF, firstTwo), 256u);
    EXPECT_THAT(firstTwo, testing::ElementsAre(0, 1));
  }
}

TEST(HuffmanEncodingTree, DoesNothingOnceFreed) {
  HuffmanEncodingTree tree(HuffmanEncodingTree::Frequencies{});
  tree.FreeTree();
  uint8_t byte = 0;
  BitStream stream({&byte, 1});
  tree.EncodeBytes({&byte, 1}, stream);
  EXPECT_EQ(stream.numberOfBitsUsed, 8);
  EXPECT_EQ(tree.DecodeToBuffer(stream, 8, {&byte, 1}), 0u);
}

// A text is written as the compressed bit count of its code, then the code filled up to a whole
// byte. The count 8 fits in half a byte and becomes 11 1000; 16 does not and becomes 10 00010000.
// For "a" the code is 0110, and the fill 0101 must not complete another character.
TEST(StringCompressor, WritesTheEnglishCode) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "11 0000"},
      {"a", "11 1000  0110 0101"},
      {"abc", "10 00010000  0110 001111 101000"},
      {" e", "11 1000  111 000 01"},
  };
  for (const auto& [text, bits] : cases) {
    EXPECT_EQ(BitText(Encoded(text)), Bits(bits));
    EXPECT_EQ(Decoded(Encoded(text)), text);
  }

  BitStream stream;
  stream.WriteBitOne();
  const StringCompressor::Reference compressor;
  compressor->EncodeToStream("a", 2, stream);
  compressor->EncodeToStream(nullptr, 2, stream);
  EXPECT_EQ(BitText(stream), Bits("1  11 1000 0110 0101  11 0000"));
}

// A limit of 4 leaves three characters beside the terminator, whether the writer or the reader
// applies it. For 0xFF the bit count is the limit: 4095 times 16 is 65520, and one more would
// reach 65536.
TEST(StringCompressor, CutsTextsThatDoNotFit) {
  EXPECT_EQ(Decoded(Encoded("abcdef", 4)), "abc");
  EXPECT_EQ(Decoded(Encoded("abcdef"), 4), "abc");
  EXPECT_EQ(Decoded(Encoded("abcd"), 4), "abc");
  // Each of these takes 16 bits, and the count must stay below 65536.
  EXPECT_EQ(Decoded(Encoded(std::string(4096, '\xFF'))), std::string(4095, '\xFF'));
}

TEST(StringCompressor, RefusesAShortStream) {
  const StringCompressor::Reference compressor;
  BitStream stream = Encoded("abc");
  for (int cut = stream.numberOfBitsUsed - 1; cut >= 0; --cut) {
    // The try before may have moved the read position, hence the rewind after each cut.
    stream.SetBitsUsed(cut);
    stream.RewindRead();
    char text[] = "xyz";
    EXPECT_FALSE(compressor->DecodeFromStream(text, sizeof text, stream));
    // A refusal empties the text through its first byte alone; the explicit length 3 lets the
    // comparison see past that NUL.
    EXPECT_EQ(std::string(text, 3), std::string("\0yz", 3));
  }
}

TEST(StringCompressor, KeepsACodeForEachLanguage) {
  constexpr int kLanguage = 7;
  const StringCompressor::Reference compressor;
  compressor->BuildTreeFromText(std::vector<uint8_t>(1000, 'q'), kLanguage);
  BitStream stream;
  compressor->EncodeToStream("qqqqqqqq", 0, stream, kLanguage);
  EXPECT_EQ(BitText(stream), Bits("11 1000  11111111"));

  // An empty sample takes the code away: encoding adds nothing to the 6 + 8 bits above, and
  // decoding fails though they are still unread.
  compressor->BuildTreeFromText({}, kLanguage);
  compressor->EncodeToStream("q", 0, stream, kLanguage);
  EXPECT_EQ(stream.numberOfBitsUsed, 14);
  std::string text;
  EXPECT_FALSE(compressor->DecodeFromStream(text, 100, stream, kLanguage));
}

TEST(StringCompressor, LivesWhileAnyThreadHoldsAReference) {
  const auto use = [] {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Decoded(Encoded("abc")), "abc");
  };
  std::thread other(use);
  use();
  other.join();
  EXPECT_EQ(StringCompressor::GetInstance(), nullptr);
}

TEST(StringTable, SendsKnownTextsByTheirSortedPlace) {
  const StringTable::Reference table;
  // The temporary string dies with this statement, so the table needs its own copy. The second
  // "apple" adds no entry: apple has place 0 and zebra place 1, sent as a set bit and 8 bits of
  // place.
  table->AddString(std::string("zebra crossing at the corner").c_str(), /*copyString=*/true);
  table->AddString("apple", /*copyString=*/false);
  table->AddString("apple", /*copyString=*/true);

  BitStream stream;
  table->EncodeString("zebra crossing at the corner", 6, stream);
  table->EncodeString("a", 6, stream);
  EXPECT_EQ(BitText(stream), Bits("1 00000001  0 11 1000 0110 0101"));
  WriteFields(stream, true, uint8_t{2});

  char text[6];
  ASSERT_TRUE(table->DecodeString(text, sizeof text, stream));
  EXPECT_STREQ(text, "zebra");
  ASSERT_TRUE(table->DecodeString(text, sizeof text, stream));
  EXPECT_STREQ(text, "a");
  EXPECT_FALSE(table->DecodeString(text, sizeof text, stream)) << "no such entry";
  EXPECT_FALSE(table->DecodeString(text, sizeof text, stream)) << "no bit left";
}

TEST(StringTable, RefusesThe255thText) {
  const StringTable::Reference table;
  for (int i = 0; i < 254; ++i) ASSERT_TRUE(table->AddString(std::to_string(i).c_str(), true));
  EXPECT_FALSE(table->AddString("254", true));
}

// A block of 3000 times 'q', which has the code 1, with the given fields.
BitStream BlockOfQs(uint32_t size, uint32_t bitCount) {
  BitStream stream;
  stream.WriteCompressed(size);
  for (int byte = 0; byte < 256; ++byte) stream.WriteCompressed(byte == 'q' ? 3000u : 0u);
  stream.AlignWrite();
  stream.Write(bitCount);
  stream.WriteBytes(std::string(3000 / 8, '\xFF'));
  return stream;
}

TEST(DataCompressor, WritesTheBlockFormatAndReadsItBack) {
  std::vector<uint8_t> block(3000, 'q');
  BitStream stream;
  DataCompressor::Compress(block, stream);
  EXPECT_EQ(BitText(stream), BitText(BlockOfQs(3000, 3000)));

  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * i % 37);
  stream.Clear();
  stream.WriteBitOne();
  DataCompressor::Compress(block, stream);
  stream.SkipBits(1);
  std::vector<uint8_t> read;
  EXPECT_EQ(DataCompressor::DecompressAndAllocate(stream, read), 3000u);
  EXPECT_EQ(read, block);
}

TEST(DataCompressor, RefusesABlockThatLies) {
  BitStream cutShort = BlockOfQs(3000, 3000);
  cutShort.SetBitsUsed(1000);
  // 1000 bits cannot hold 3000 bits of code, 3001 and 0xFFFFFFFF claim more code than follows, and
  // the last two blocks give a size other than the 3000 bytes that the code yields.
  for (BitStream stream : {cutShort, BlockOfQs(3000, 3001), BlockOfQs(3000, 0xFFFFFFFF),
                           BlockOfQs(0xFFFFFFFF, 3000), BlockOfQs(2999, 3000)}) {
    std::vector<uint8_t> block;
    EXPECT_EQ(DataCompressor::DecompressAndAllocate(stream, block), 0u);
    EXPECT_EQ(block.capacity(), 0u);
  }
}

}  // namespace
