/*
 * Tests two block encryptors, one built on XTEA and one on AES, and the checksum class. Fixed
 * frames pin the bytes on the wire, and typed tests run the same round trips and refusals on both.
 * Encryption draws from the process's random generator, so a test that expects exact bytes seeds
 * it just before encrypting.
 */
#include "crypto/block_encryptor.h"

#include <gtest/gtest.h>

#include <numeric>

#include "base/bytes.h"
#include "base/random.h"
#include "crypto/hex_text.h"
#include "crypto/packet_checksum.h"
#include "tests/crypto/from_hex.h"

namespace {

constexpr CipherKey kKey{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

template <typename Encryptor>
Encryptor WithKey(const CipherKey& key = kKey) {
  Encryptor encryptor;
  encryptor.SetKey(key);
  return encryptor;
}

template <typename Encryptor>
std::vector<uint8_t> Encrypted(std::string_view message) {
  // Makes room for the largest growth, then cuts the frame to the size that Encrypt returns.
  std::vector<uint8_t> frame(message.size() + Encryptor::kMaxGrowth);
  frame.resize(WithKey<Encryptor>().Encrypt(AsBytes(message), frame));
  return frame;
}

TEST(PacketChecksum, RunsItsRecurrenceOverLittleEndianBytes) {
  PacketChecksum zeros;
  zeros.Add(uint8_t{0});
  EXPECT_EQ(zeros.Sum(), 217u);
  zeros.Add(uint8_t{0});
  EXPECT_EQ(zeros.Sum(), 431u);

  PacketChecksum values, bytes;
  // The low byte goes first, so the two values feed in 01 to 06, just like the bytes below.
  values.Add(uint32_t{0x04030201});
  values.Add(uint16_t{0x0605});
  bytes.Add(FromHex("010203040506"));
  EXPECT_EQ(values.Sum(), bytes.Sum());
}

// The published vector, with the bytes of each word reversed. It is no valid frame, but decrypting
// leaves the plain block in the input.
TEST(TEABlockEncryptor, BlocksAreXteaOnLittleEndianWords) {
  // Read as little-endian, 3, 2, 1, 0 is the word 0x00010203, the first key word of the vector.
  const auto tea =
      WithKey<TEABlockEncryptor>({3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12});
  std::vector<uint8_t> block = FromHex("D0F37D49B52C6172");
  std::array<uint8_t, 8> output;
  tea.Decrypt(block, output);
  // These bytes are "DCBAHGFE", the text "ABCDEFGH" with each word reversed.
  EXPECT_EQ(ToHexUpper(block), "4443424148474645");
}

TEST(TEABlockEncryptor, WritesTheFrameThatPeersExpect) {
  SeedRandom(1);
  EXPECT_EQ(ToHexUpper(Encrypted<TEABlockEncryptor>("hello, world")),
            "8922533E9E6D36AA9942770A2C80919E");
}

TEST(TEABlockEncryptor, RefusesMorePaddingThanTheFrameHolds) {
  const auto tea = WithKey<TEABlockEncryptor>();
  std::vector<uint8_t> sixBytesOfPadding = FromHex("24625970CA4471F7");
  std::vector<uint8_t> sevenBytesOfPadding = FromHex("C5B510B11F80A06F");
  // Six bytes of padding fill this one-block frame and leave an empty message. That is success
  // with length 0, unlike the refusal below.
  EXPECT_EQ(tea.Decrypt(sixBytesOfPadding, sixBytesOfPadding), 0u);
  EXPECT_EQ(tea.Decrypt(sevenBytesOfPadding, sevenBytesOfPadding), std::nullopt);
}

TEST(DataBlockEncryptor, ChainsFromTheFirstBlockToTheLastAndThenBackwards) {
  constexpr std::string_view kMessage = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  std::vector<uint8_t> frame(kMessage.size() + DataBlockEncryptor::kMaxGrowth);
  const auto encryptor = WithKey<DataBlockEncryptor>();
  SeedRandom(1);
  frame.resize(encryptor.Encrypt(AsBytes(kMessage), frame));
  ASSERT_EQ(frame.size(), 48u);

  AesKey key;
  AesCipher cipher;
  AesMakeKey(&key, AesDirection::Decrypt, kKey);
  AesCipherInit(&cipher, AesMode::Ecb, nullptr);
  std::vector<uint8_t> plain(frame.size());
  // Ecb decrypts each block by itself, so the chaining is still in the result.
  AesBlockDecrypt(&cipher, &key, frame, plain);
  // Undoes the chaining by hand: the last block was mixed with the first cipher block, and the
  // middle one with the last. The order of encryption is thus first, last, middle.
  for (size_t i = 0; i < 16; ++i) {
    plain[32 + i] ^= frame[i];
    plain[16 + i] ^= frame[32 + i];
  }
  // Eight bytes precede the 40 of the message, which fills three blocks exactly, without padding.
  EXPECT_EQ(ToHexUpper(plain), "E317000086A2AF78" + ToHexUpper(AsBytes(kMessage)));
}

template <typename Encryptor>
class BlockEncryptor : public testing::Test {};
using Encryptors = testing::Types<TEABlockEncryptor, DataBlockEncryptor>;
TYPED_TEST_SUITE(BlockEncryptor, Encryptors, );

TYPED_TEST(BlockEncryptor, RoundTripsInPlaceWithTheLeastPadding) {
  constexpr size_t kBlockBytes = TypeParam::kBlockBytes;
  const auto encryptor = WithKey<TypeParam>();
  for (size_t length = 1; length <= 3 * kBlockBytes; ++length) {
    std::vector<uint8_t> message(length);
    std::iota(message.begin(), message.end(), 1);
    std::vector<uint8_t> buffer = message;
    // The message lies at the front of the buffer that also takes the frame, so input and output
    // overlap.
    buffer.resize(length + TypeParam::kMaxGrowth);

    buffer.resize(encryptor.Encrypt({buffer.data(), length}, buffer));
    // Adding the largest growth and rounding down to whole blocks gives the smallest frame that
    // fits.
    EXPECT_EQ(buffer.size(), (length + TypeParam::kMaxGrowth) / kBlockBytes * kBlockBytes);
    buffer.resize(encryptor.Decrypt(buffer, buffer).value());
    EXPECT_EQ(buffer, message);
  }
}

TYPED_TEST(BlockEncryptor, RefusesDamagedFramesWithoutTouchingTheOutput) {
  SeedRandom(1);
  const std::vector<uint8_t> frame = Encrypted<TypeParam>("a message of several blocks");
  std::vector<uint8_t> flipped = frame;
  flipped.back() ^= 1;

  auto encryptor = WithKey<TypeParam>();
  std::array<uint8_t, 64> output{};
  // Taken by value, since Decrypt writes to its input. The three are a frame with one flipped bit,
  // one cut short by a byte and an empty one.
  for (std::vector<uint8_t> input : {flipped, {frame.begin(), frame.end() - 1}, {}}) {
    EXPECT_EQ(encryptor.Decrypt(input, output), std::nullopt) << input.size();
  }

  EXPECT_TRUE(encryptor.IsKeySet());
  encryptor.UnsetKey();
  EXPECT_FALSE(encryptor.IsKeySet());
  // An undamaged frame, so only the missing key can be the reason for refusing it.
  std::vector<uint8_t> intact = frame;
  EXPECT_EQ(encryptor.Decrypt(intact, output), std::nullopt);
  EXPECT_EQ(encryptor.Encrypt(intact, output), 0u);
  // The array served every refused call and still holds its initial zeros.
  EXPECT_EQ(output, decltype(output){});
}

}  // namespace
