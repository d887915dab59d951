/*
 * Checks the AES functions against published vectors: single blocks for each key length, the
 * chaining modes, states after a given number of rounds, and the error codes. A key carries a
 * direction and a cipher a mode, and each call takes both. Successful block calls return the
 * number of bits processed, and misuse gives a negative code.
 */
#include "crypto/aes.h"

#include <gtest/gtest.h>

#include "crypto/hex_text.h"
#include "tests/crypto/from_hex.h"

namespace {

// Its first 16, 24 or 32 bytes serve as keys, and its first 16 also as the initial vector.
constexpr char kCountingBytes[] =
    "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
constexpr char kCipherExample[] = "00112233445566778899AABBCCDDEEFF";
constexpr char kModeKey[] = "2B7E151628AED2A6ABF7158809CF4F3C";
constexpr char kModeExample[] = "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51";

// Copies the first 16 bytes, so digits must hold at least 32 hex digits; any further ones are
// ignored.
AesBlock BlockOf(std::string_view digits) {
  AesBlock block;
  std::copy_n(FromHex(digits).begin(), block.size(), block.begin());
  return block;
}

AesKey KeyOf(AesDirection direction, std::string_view digits) {
  AesKey key;
  EXPECT_EQ(AesMakeKey(&key, direction, FromHex(digits)), 1);
  return key;
}

AesCipher CipherOf(AesMode mode) {
  const AesBlock initialVector = BlockOf(kCountingBytes);
  AesCipher cipher;
  EXPECT_EQ(AesCipherInit(&cipher, mode, &initialVector), 1);
  return cipher;
}

// The counting keys begin with a zero byte, and all three lengths are in use at once.
TEST(Aes, GivesThePublishedCipherTextsForEveryKeyLength) {
  const char* const expected[] = {"69C4E0D86A7B0430D8CDB78070B4C55A",
                                  "DDA97CA4864CDFE06EAF70A0EC0D7191",
                                  "8EA2B7CA516745BFEAFC49904B496089"};
  std::vector<AesKey> encryption, decryption;
  // Two digits make a byte, hence the doubled length. All the keys are made before the first is
  // used, so keys that shared a schedule would give wrong texts below.
  for (const size_t keyBytes : {16, 24, 32}) {
    encryption.push_back(KeyOf(AesDirection::Encrypt, {kCountingBytes, 2 * keyBytes}));
    decryption.push_back(KeyOf(AesDirection::Decrypt, {kCountingBytes, 2 * keyBytes}));
  }
  const AesCipher cipher = CipherOf(AesMode::Ecb);
  for (size_t i = 0; i < std::size(expected); ++i) {
    AesBlock block = BlockOf(kCipherExample);
    // Input and output are the same block, so this also covers working in place.
    EXPECT_EQ(AesBlockEncrypt(&cipher, &encryption[i], block, block), 128);
    EXPECT_EQ(ToHexUpper(block), expected[i]);
    EXPECT_EQ(AesBlockDecrypt(&cipher, &decryption[i], block, block), 128);
    EXPECT_EQ(ToHexUpper(block), kCipherExample);
  }
}

TEST(Aes, ModesGiveThePublishedCipherTextsAndLeaveAPartialBlockAlone) {
  const struct {
    AesMode mode;
    // Cfb1 decrypts with a key of either direction, so it has two rows; the other modes take a
    // decryption key.
    AesDirection decryptingKey;
    std::string_view cipherTextStart;
  } cases[] = {
      {AesMode::Ecb, AesDirection::Decrypt,
       "3AD77BB40D7A3660A89ECAF32466EF97F5D3D58503B9699DE785895A96FDBAAF"},
      {AesMode::Cbc, AesDirection::Decrypt,
       "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2"},
      {AesMode::Cfb1, AesDirection::Encrypt, "68B3"},
      {AesMode::Cfb1, AesDirection::Decrypt, "68B3"},
  };
  const AesKey encryption = KeyOf(AesDirection::Encrypt, kModeKey);
  // Two whole blocks and one byte: the calls process 256 bits, and the 0x55 at the end has to stay
  // as it is.
  const std::vector<uint8_t> plain = FromHex(std::string(kModeExample) + "55");
  for (const auto& [mode, decryptingKey, cipherTextStart] : cases) {
    // One constant cipher serves both calls, so decryption starts again from the initial vector
    // and not from the last block.
    const AesCipher cipher = CipherOf(mode);
    std::vector<uint8_t> data = plain;
    EXPECT_EQ(AesBlockEncrypt(&cipher, &encryption, data, data), 256);
    // Compares only as much as the row gives: two bytes for Cfb1, both blocks for the others. The
    // round trip below covers the rest.
    EXPECT_EQ(ToHexUpper(data).substr(0, cipherTextStart.size()), cipherTextStart);
    EXPECT_EQ(data.back(), 0x55);

    const AesKey decryption = KeyOf(decryptingKey, kModeKey);
    EXPECT_EQ(AesBlockDecrypt(&cipher, &decryption, data, data), 256);
    EXPECT_EQ(data, plain);
  }
}

TEST(Aes, RunRoundsStopsAtThePublishedIntermediateStates) {
  const auto run = [](AesDirection direction, const char* input, int rounds) {
    const AesCipher cipher = CipherOf(AesMode::Ecb);
    // The 32 digits make a 16-byte key, which means ten rounds.
    const AesKey key = KeyOf(direction, {kCountingBytes, 32});
    AesBlock output{};
    EXPECT_EQ(AesRunRounds(&cipher, &key, BlockOf(input), output, rounds), 1);
    return ToHexUpper(output);
  };
  constexpr char kEncrypted[] = "69C4E0D86A7B0430D8CDB78070B4C55A";
  // With -1 only the first round key is applied: 0x11 ^ 0x01 gives 0x10, 0x22 ^ 0x02 gives 0x20.
  EXPECT_EQ(run(AesDirection::Encrypt, kCipherExample, -1), "00102030405060708090A0B0C0D0E0F0");
  EXPECT_EQ(run(AesDirection::Encrypt, kCipherExample, 1), "89D810E8855ACE682D1843D8CB128FE4");
  // A count above the key's ten rounds gives the complete cipher text.
  EXPECT_EQ(run(AesDirection::Encrypt, kCipherExample, 99), kEncrypted);
  EXPECT_EQ(run(AesDirection::Decrypt, kEncrypted, 1), "54D990A16BA09AB596BBF40EA111702F");
  EXPECT_EQ(run(AesDirection::Decrypt, kEncrypted, 10), kCipherExample);
}

TEST(Aes, MisuseGivesItsCodeAndChangesNothing) {
  const std::vector<uint8_t> keyBytes = FromHex(kModeKey);
  AesKey unset;
  EXPECT_EQ(AesMakeKey(nullptr, AesDirection::Encrypt, keyBytes), -3);
  EXPECT_EQ(AesMakeKey(&unset, AesDirection{2}, keyBytes), -1);
  // 20 bytes are not an AES key length.
  EXPECT_EQ(AesMakeKey(&unset, AesDirection::Encrypt, std::vector<uint8_t>(20)), -2);

  AesCipher cipher = CipherOf(AesMode::Cbc);
  EXPECT_EQ(AesCipherInit(&cipher, AesMode{4}, nullptr), -4);
  // The refused mode has not replaced the earlier one.
  EXPECT_EQ(cipher.mode, AesMode::Cbc);

  const AesKey encryption = KeyOf(AesDirection::Encrypt, kModeKey);
  const AesKey decryption = KeyOf(AesDirection::Decrypt, kModeKey);
  AesBlock block{};
  EXPECT_EQ(AesBlockEncrypt(nullptr, &encryption, block, block), -5);
  // Outside Cfb1 the direction of the key has to fit the call.
  EXPECT_EQ(AesBlockEncrypt(&cipher, &decryption, block, block), -5);
  EXPECT_EQ(AesBlockDecrypt(&cipher, &encryption, block, block), -5);
  EXPECT_EQ(AesBlockDecrypt(&cipher, nullptr, block, block), -5);
  EXPECT_EQ(AesRunRounds(&cipher, nullptr, block, block, 1), -5);
  // Both attempts to set this key failed, so it has no usable direction and gives the same code as
  // a bad one.
  EXPECT_EQ(AesRunRounds(&cipher, &unset, block, block, 1), -1);
  // This block was the output of every refused call above.
  EXPECT_EQ(block, AesBlock{});
}

}  // namespace
