/*
 * Tests large numbers for primality and draws secret random primes by repeating that test. Cheap
 * checks come first, so a candidate with a small factor is dropped before any modular power is
 * computed. Candidates come from the system's random source, while the test's witnesses come from
 * the ordinary generator.
 */
#include "crypto/primes.h"

#include "base/random.h"

namespace {

constexpr int kGenerationRounds = 5;

constexpr std::array<uint16_t, 256> FirstOddPrimes() {
  std::array<uint16_t, 256> primes{};
  size_t count = 0;
  for (uint16_t candidate = 3; count < primes.size(); candidate += 2) {
    const auto divides = [candidate](uint16_t prime) { return candidate % prime == 0; };
    if (std::none_of(primes.data(), primes.data() + count, divides)) primes[count++] = candidate;
  }
  return primes;
}

constexpr auto kSmallPrimes = FirstOddPrimes();
static_assert(kSmallPrimes.back() == 1621);

template <size_t kBits>
bool HasTrialDivisor(const BigUInt<kBits>& n) {
  for (size_t i = 0; i < kSmallPrimes.size(); i += 2) {
    if (BigUIntModulo(n, BigUInt<kBitsPerWord>{kSmallPrimes[i]}).IsZero()) return true;
  }
  return false;
}

// Never 0, which would testify against every prime. A witness need not be secret.
template <size_t kBits>
BigUInt<kBits> DrawWitnessBelow(const BigUInt<kBits>& limit) {
  BigUInt<kBits> witness;
  // A draw that is a multiple of the limit reduces to 0 and is drawn again. The limit must be
  // above 1, or the loop would never end.
  while (witness.IsZero()) {
    for (uint32_t& word : witness.words) word = NextRandom();
    witness = BigUIntModulo(witness, limit);
  }
  return witness;
}

}  // namespace

template <size_t kBits>
bool BigUIntIsProbablePrime(const BigUInt<kBits>& n, int rounds) {
  if (!n.IsOdd() || n.IsOne() || HasTrialDivisor(n)) return false;

  BigUInt<kBits> minusOne = n;
  BigUIntDecrement(minusOne);
  BigUInt<kBits> oddPart = minusOne;
  size_t halvings = 0;
  for (; !oddPart.IsOdd(); ++halvings) BigUIntShiftRight1(oddPart);

  for (int round = 0; round < rounds; ++round) {
    BigUInt<kBits> x = BigUIntModExp(DrawWitnessBelow(minusOne), oddPart, n);
    if (x.IsOne()) continue;
    // For n = 25, n - 1 is 3 x 2^3. Witness 2 gives 8, then 14, then 21; none is 24, so 25 is
    // composite.
    for (size_t i = 1; i < halvings && x != minusOne; ++i) x = BigUIntMulMod(x, x, n);
    if (x != minusOne) return false;
  }
  return true;
}

template <size_t kBits>
std::optional<BigUInt<kBits>> BigUIntGeneratePrime() {
  typename BigUInt<kBits>::Bytes bytes;
  while (FillWithSystemRandom(bytes)) {
    // An even candidate would fail at once, so the lowest bit is forced.
    bytes.front() |= 0x01;
    bytes.back() |= 0x80;
    const auto candidate = BigUInt<kBits>::FromBytes(bytes);
    if (BigUIntIsProbablePrime(candidate, kGenerationRounds)) return candidate;
  }
  return std::nullopt;
}

// The template bodies live here, so another width needs its own lines to link.
template bool BigUIntIsProbablePrime(const BigUInt128&, int);
template bool BigUIntIsProbablePrime(const BigUInt512&, int);
template std::optional<BigUInt128> BigUIntGeneratePrime();
template std::optional<BigUInt512> BigUIntGeneratePrime();
