/*
 * Tests fixed-width unsigned numbers stored as 32-bit words, lowest first. Sums, products and
 * shifts are checked where they carry or wrap, division by rebuilding the dividend from random
 * operands, and the modular functions against worked values.
 */
#include "crypto/big_int.h"

#include <gtest/gtest.h>

#include "base/random.h"
#include "tests/crypto/from_hex.h"

namespace {

constexpr BigUInt128 kAllOnes{~0u, ~0u, ~0u, ~0u};

// Of any length, and rich in the words at which carries and quotient guesses go wrong.
template <size_t kBits>
BigUInt<kBits> AwkwardNumber() {
  constexpr uint32_t kEdges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  BigUInt<kBits> number;
  // Picks a length of at least one word and fills from its top word down; the words above stay
  // zero. The number can still be zero, as zero is among the edge words.
  for (size_t i = 1 + NextRandom() % number.words.size(); i-- > 0;) {
    // Six of the eight choices take an edge word, the other two a random one.
    const uint32_t choice = NextRandom() % 8;
    number.words[i] = choice < std::size(kEdges) ? kEdges[choice] : NextRandom();
  }
  return number;
}

TEST(BigUInt, WrapsAtItsWidth) {
  BigUInt128 a;
  BigUIntDecrement(a);
  EXPECT_EQ(a, kAllOnes);
  BigUIntAdd(a, {1});
  EXPECT_TRUE(a.IsZero());

  BigUInt256 square = BigUIntMultiply<256>(kAllOnes, kAllOnes);
  // The square of 2^128 - 1 is 2^256 - 2^129 + 1, which still fits. Squaring that wraps and leaves
  // 1 - 2^130.
  EXPECT_EQ(square, (BigUInt256{1, 0, 0, 0, 0xFFFFFFFE, ~0u, ~0u, ~0u}));
  BigUIntSquare(square);
  EXPECT_EQ(square, (BigUInt256{1, 0, 0, 0, 0xFFFFFFFC, ~0u, ~0u, ~0u}));
  BigUIntMultiplyInPlace(square, BigUInt128{0, 0, 0, 1});
  // Multiplying by 2^96 moves everything up three words; what passes the eighth is lost.
  EXPECT_EQ(square, (BigUInt256{0, 0, 0, 1, 0, 0, 0, 0xFFFFFFFC}));
}

TEST(BigUInt, ShiftsAndComparesAcrossWords) {
  BigUInt128 a{0x80000001, 0, 0, 0x80000000};
  BigUIntShiftLeft1(a);
  EXPECT_EQ(a, (BigUInt128{2, 1}));
  // 67 is two words and three bits, so 2 and 1 become 16 and 8 two words higher.
  BigUIntShiftLeft(a, 67);
  EXPECT_EQ(a, (BigUInt128{0, 0, 16, 8}));
  // A move by whole words has no bits to carry over, and shifting a 32-bit word by 32 would be
  // undefined.
  BigUIntShiftLeft(a, 32);
  for (int i = 0; i < 5; ++i) BigUIntShiftRight1(a);
  EXPECT_EQ(a, (BigUInt128{0, 0, 0x80000000}));

  // The higher word decides, although both lower words are smaller.
  EXPECT_TRUE(BigUIntGreater(a, {~0u, ~0u, 1}));
  EXPECT_FALSE(BigUIntGreater(a, a));
  BigUIntShiftLeft(a, 128);
  EXPECT_TRUE(a.IsZero());
}

template <size_t kBits>
void CheckDivisions(int count) {
  for (int i = 0; i < count; ++i) {
    const auto a = AwkwardNumber<kBits>();
    // Every fiftieth round divides a number by itself, which random operands would hardly ever do.
    const auto b = i % 50 == 0 ? a : AwkwardNumber<kBits>();
    const auto [quotient, remainder] = BigUIntDivMod(a, b);
    // Division by zero is defined here: both results are zero.
    if (b.IsZero()) {
      ASSERT_TRUE(quotient.IsZero() && remainder.IsZero());
      continue;
    }
    // At double width the product cannot wrap, so a quotient that is too large shows.
    auto restored = BigUIntMultiply<2 * kBits>(quotient, b);
    BigUIntAdd(restored, BigUIntResize<2 * kBits>(remainder));
    ASSERT_EQ(restored, BigUIntResize<2 * kBits>(a)) << i;
    // Without this, a quotient that is too small could pass with a larger remainder.
    ASSERT_TRUE(BigUIntGreater(b, remainder)) << i;
  }
}

TEST(BigUInt, QuotientTimesDivisorPlusRemainderIsTheDividend) {
  CheckDivisions<128>(5000);
  CheckDivisions<1024>(500);
}

TEST(BigUInt, ModularArithmetic) {
  EXPECT_EQ(BigUIntModExp(BigUInt128{2}, BigUInt128{10}, {1000}), BigUInt128{24});
  EXPECT_EQ(BigUIntModExp(BigUInt128{7}, BigUInt128{}, {1000}), BigUInt128{1});
  EXPECT_EQ(BigUIntModExp(kAllOnes, BigUInt128{1}, kAllOnes), BigUInt128{});
  EXPECT_EQ(BigUIntMulSubMod<128>({6}, {7}, {1}, {10}), BigUInt128{9});
  EXPECT_EQ(BigUIntGcd<256>({0, 0, 12}, {18}), BigUInt256{6});

  // 17 * 2753 = 46801 = 15 * 3120 + 1.
  EXPECT_EQ(BigUIntModInverse<128>({17}, {3120}), BigUInt128{2753});
  EXPECT_EQ(BigUIntModInverse<128>({3121}, {3120}), BigUInt128{1});
  // Twice 2^127 is 2^128, which is 1 modulo 2^128 - 1.
  EXPECT_EQ(BigUIntModInverse<128>({2}, kAllOnes), (BigUInt128{0, 0, 0, 0x80000000}));
  // 6 and 9 share the factor 3, so there is no inverse.
  EXPECT_EQ(BigUIntModInverse<128>({6}, {9}), std::nullopt);
  EXPECT_EQ(BigUIntModInverse<128>({6}, {}), std::nullopt);
}

TEST(BigUInt, MontgomeryConstants) {
  const auto number = NumberFromHex<256>;
  const auto n = number("AB712F91DE389E78FE6DFA31BD015B313262F987720C5D1A40DCC51015E45757");
  // The top bit of n is set, so 2^256 mod n is simply 2^256 - n.
  EXPECT_EQ(BigUIntPowerOfTwoMod(n),
            number("548ED06E21C76187019205CE42FEA4CECD9D06788DF3A2E5BF233AEFEA1BA8A9"));
  EXPECT_EQ(BigUIntInversePowerOfTwo(n),
            number("6B8D7B2B0926D39F225709525685879BDB02323754696E013573987D7DEF8B4A"));
  // n times the factor is -1 modulo 2^256, as the lowest bytes show: 0x57 * 0x99 = 0x33FF.
  EXPECT_EQ(BigUIntMontgomeryFactor(n),
            number("A09969B4B32B9DEA54A48A7AE3E0248917CA35FE169D274554AF02A9EA577B99"));
  EXPECT_EQ(BigUIntPowerOfTwoMod(BigUInt128{1000}), BigUInt128{456});
  // An even modulus has no inverse modulo a power of two.
  EXPECT_EQ(BigUIntMontgomeryFactor(BigUInt128{1000}), std::nullopt);
}

}  // namespace
