/*
 * Checks the RSA arithmetic against fixed numbers, and the public and private operations as
 * inverses of each other. Numbers in braces list 32-bit words, the least significant first, so {0,
 * 1} is 2^32, while hex strings start with the most significant digit. Fixed primes let the whole
 * key be compared; a generated key has to prove itself by a round trip.
 */
#include "crypto/rsa.h"

#include <gtest/gtest.h>

#include "base/random.h"
#include "tests/crypto/from_hex.h"

namespace {

const BigUInt128 kP = NumberFromHex<128>("CD7B86616BB906C9EFB9F2C6AA61E489");
const BigUInt128 kQ = NumberFromHex<128>("D59741E7F4DE438F5D411B0DF9E324DF");

TEST(Primes, AreToldFromComposites) {
  const struct {
    BigUInt128 n;
    bool isPrime;
    const char* what;
  } cases[] = {
      {{~0u, ~0u, ~0u, 0x7FFFFFFF}, true, "2^127 - 1"},
      {{65537}, true, "a prime that needs many squarings"},
      {{5}, true, "so small that a zero witness comes up"},
      {{1, 0, 1}, false, "2^64 + 1"},
      {{0x20001, 1}, false, "65537^2"},
      {{5 * 11}, false, "a product of primes that trial division skips"},
      {{13}, false, "a trial divisor"},
      {{1}, false, "one"},
      {{1 << 20}, false, "an even number"},
  };
  for (const auto& [n, isPrime, what] : cases) {
    EXPECT_EQ(BigUIntIsProbablePrime(n, 20), isPrime) << what;
  }
}

TEST(Rsa, ChoosesTheFirstCoprimeExponent) {
  EXPECT_EQ(RsaChoosePublicExponent(BigUInt256{0, 1}), 65537u);
  // 65537 * 2^32 has the factor 65537, so the search moves on to the next odd number.
  EXPECT_EQ(RsaChoosePublicExponent(BigUInt256{0, 65537}), 65539u);
  // 3120 is below 65537 and equals 2^4 * 3 * 5 * 13, so 3 and 5 share a factor with it and 7 is
  // the first that does not.
  EXPECT_EQ(RsaChoosePublicExponent(BigUInt256{3120}), 7u);
}

TEST(Rsa, DerivesTheKeyOfTwoPrimesInEitherOrder) {
  const auto number = NumberFromHex<256>;
  // kP is the smaller prime and is passed second, yet the key must hold it as p.
  const RsaPrivateKey<256> key = RsaDeriveKey(kQ, kP).value();
  EXPECT_EQ(key.p, kP);
  EXPECT_EQ(key.publicKey.exponent, 65537u);
  EXPECT_EQ(key.publicKey.modulus,
            number("AB712F91DE389E78FE6DFA31BD015B313262F987720C5D1A40DCC51015E45757"));
  EXPECT_EQ(key.privateExponent,
            number("1BC2B425368A8C7EA31443D311FBCA3C2544A2F49DF70B165B674D383EE9C0C1"));

  const auto plain = number("1234567890ABCDEF");
  const auto encrypted = number("5F86D162F8614C5C68683FE17329DED3F254EC2ABDCF503CCA16678C1B17B564");
  EXPECT_EQ(RsaPublicOperation(plain, key.publicKey), encrypted);
  EXPECT_EQ(RsaPrivateOperation(encrypted, key), plain);
}

TEST(Rsa, RefusesNumbersThatMakeNoKey) {
  for (const BigUInt128& p : {BigUInt128{}, BigUInt128{1}, BigUInt128{4}, kQ}) {
    EXPECT_FALSE(RsaDeriveKey(p, kQ)) << p.words[0];
  }
  // Both primes are odd, so (p - 1)(q - 1) is even and 2 has no inverse modulo it.
  EXPECT_FALSE(RsaDeriveKey(kP, kQ, 2));
}

TEST(Rsa, PrivateOperationHoldsWhenTheFirstPrimeIsFarGreater) {
  RsaPrivateKey<256> key = RsaDeriveKey<128>({11}, {101}).value();
  // Now p is 101 and q is 11, so a residue modulo p can be many times q. The inverse has to follow
  // the swap: 101 leaves 2 modulo 11, and 2 * 6 = 12 leaves 1, so it becomes 6.
  std::swap(key.p, key.q);
  key.pInverseModQ = BigUIntModInverse(key.p, key.q).value();
  for (uint32_t plain = 0; plain < 11 * 101; ++plain) {
    ASSERT_EQ(RsaPrivateOperation(RsaPublicOperation({plain}, key.publicKey), key),
              BigUInt256{plain});
  }
}

TEST(Rsa, GeneratedKeysWorkAndOweNothingToTheSharedGenerator) {
  SeedRandom(1);
  const RsaPrivateKey<256> key = RsaGenerateKey<256>().value();
  EXPECT_TRUE(key.p.HasBit(127) && BigUIntGreater(key.q, key.p));
  const BigUInt256 secret{1, 2, 3, 4, 5};
  EXPECT_EQ(RsaPrivateOperation(RsaPublicOperation(secret, key.publicKey), key), secret);

  // The same seed again: an equal key would show that its primes came from the shared generator.
  SeedRandom(1);
  EXPECT_NE(RsaGenerateKey<256>()->publicKey, key.publicKey);
}

}  // namespace
