/*
 * Compares Whirlpool digests with known values while the message arrives in pieces that need not
 * end on byte boundaries. A context goes through WhirlpoolInit, any number of WhirlpoolAddBits
 * calls and WhirlpoolFinal, and lengths are counted in bits throughout.
 */
#include "crypto/whirlpool.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/bytes.h"
#include "crypto/hex_text.h"

namespace {

// Cuts the message into pieces of pieceBits bits, which must not be 0, and moves each to the top
// bit of its own buffer. An empty message adds no piece at all.
std::string DigestInPieces(std::string_view message, size_t pieceBits) {
  WhirlpoolContext context;
  WhirlpoolInit(context);
  const size_t messageBits = 8 * message.size();
  for (size_t start = 0; start < messageBits; start += pieceBits) {
    const size_t count = std::min(pieceBits, messageBits - start);
    // The bits after the piece are ones, and must not count.
    std::vector<uint8_t> piece(count / 8 + 1, 0xFF);
    for (size_t i = 0, bit = start; i < count; ++i, ++bit) {
      // Bits count from the top of a byte, and a zero in the message clears the one already in the
      // piece. With 13-bit pieces the second starts at bit 13, which is mask 0x04 of byte 1, and
      // lands on mask 0x80 of byte 0.
      if ((AsBytes(message)[bit / 8] & (0x80 >> bit % 8)) == 0) piece[i / 8] ^= 0x80 >> i % 8;
    }
    WhirlpoolAddBits(context, piece.data(), count);
  }
  return ToHexUpper(WhirlpoolFinal(context));
}

TEST(Whirlpool, GivesThePublishedDigestsHoweverTheBitsArrive) {
  const struct {
    const char* message;
    const char* digest;
  } cases[] = {
      {"",
       "19FA61D75522A4669B44E39C1D2E1726C530232130D407F89AFEE0964997F7A7"
       "3E83BE698B288FEBCF88E3E03C4F0757EA8964E59B63D93708B138CC42A66EB3"},
      {"abc",
       "4E2448A4C6F486BB16B6562C73B4020BF3043E3A731BCE721AE1B303D97E6D4C"
       "7181EEBDB6C57E277D0E34957114CBD6C797FC9D95D8B582D225292076D4EEF5"},
      // Its last bit leaves no room for the length in the same block.
      {"abcdbcdecdefdefgefghfghighijhijk",
       "2A987EA40F917061F5D6F0A0E4644F488A7A5A52DEEE656207C562F988E95C69"
       "16BDC8031BC5BE1B7B947639FE050B56939BAAA0ADFF9AE6745B7B181C3BE3FD"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "466EF18BABB0154D25B9D38A6414F5C08784372BCCB204D6549C4AFADB601429"
       "4D5BD8DF2A6C44E538CD047B2681A51A2C60481E88C5A20B2C2A80CF3A9A083B"},
  };
  for (const auto& [message, digest] : cases) {
    // 13 and 509 make the pieces drift against bytes and the 512-bit blocks; 4096 takes even the
    // longest message, 640 bits, in one call.
    for (const size_t pieceBits : {1, 13, 8, 509, 4096}) {
      EXPECT_EQ(DigestInPieces(message, pieceBits), digest) << message << ' ' << pieceBits;
    }
  }
}

TEST(Whirlpool, CountsTheBitsOfAMillionCharacters) {
  const std::string message(1'000'000, 'a');
  WhirlpoolContext context;
  WhirlpoolInit(context);
  // 8,000,000 bits are 0x7A1200, so the length needs three bytes of the counter, all from a single
  // call.
  WhirlpoolAddBits(context, AsBytes(message).data(), 8 * message.size());
  EXPECT_EQ(ToHexUpper(WhirlpoolFinal(context)),
            "0C99005BEB57EFF50A7CF005560DDF5D29057FD86B20BFD62DECA0F1CCEA4AF5"
            "1FC15490EDDC47AF32BB2B66C34FF9AD8C6008AD677F77126953B226E4ED8B01");
}

}  // namespace
