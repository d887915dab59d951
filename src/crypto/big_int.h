// Unsigned integers of a fixed width, up to 2048 bits, and modular arithmetic on them. They are
// plain values that allocate nothing. Arithmetic wraps at the width of its result. The time that an
// operation takes depends on its operands.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "base/byte_order.h"
#include "crypto/word_arithmetic.h"

template <size_t kBits>
struct BigUInt {
  static_assert(kBits % kBitsPerWord == 0 && kBits <= kMaxWords * kBitsPerWord);
  static constexpr size_t kBytes = kBits / 8;
  using Bytes = std::array<uint8_t, kBytes>;

  // Least significant byte first; missing bytes are zero and surplus ones are ignored.
  static BigUInt FromBytes(std::span<const uint8_t> bytes) {
    BigUInt number;
    for (size_t i = 0; i < std::min(bytes.size(), kBytes); ++i) {
      number.words[i / 4] |= uint32_t{bytes[i]} << 8 * (i % 4);
    }
    return number;
  }

  Bytes ToBytes() const {
    Bytes bytes;
    for (size_t i = 0; i < words.size(); ++i) StoreLittleEndian(words[i], &bytes[4 * i]);
    return bytes;
  }

  bool IsZero() const { return *this == BigUInt{}; }
  bool IsOne() const { return *this == BigUInt{1}; }
  bool IsOdd() const { return HasBit(0); }
  bool HasBit(size_t bit) const { return (words[bit / kBitsPerWord] >> bit % kBitsPerWord) & 1; }

  bool operator==(const BigUInt&) const = default;

  // Least significant first, so `BigUInt<128>{7}` is the number 7.
  std::array<uint32_t, kBits / kBitsPerWord> words{};
};

using BigUInt128 = BigUInt<128>;
using BigUInt256 = BigUInt<256>;
using BigUInt512 = BigUInt<512>;
using BigUInt1024 = BigUInt<1024>;
using BigUInt2048 = BigUInt<2048>;

// Extends with zeros, or keeps the low bits.
template <size_t kToBits, size_t kBits>
BigUInt<kToBits> BigUIntResize(const BigUInt<kBits>& a) {
  BigUInt<kToBits> result;
  std::copy_n(a.words.begin(), std::min(a.words.size(), result.words.size()), result.words.begin());
  return result;
}

template <size_t kBits>
bool BigUIntGreater(const BigUInt<kBits>& a, const BigUInt<kBits>& b) {
  return WordsGreater(a.words, b.words);
}

template <size_t kBits>
void BigUIntAdd(BigUInt<kBits>& a, const BigUInt<kBits>& b) {
  WordsAdd(a.words, b.words);
}

template <size_t kBits>
void BigUIntSubtract(BigUInt<kBits>& a, const BigUInt<kBits>& b) {
  WordsSubtract(a.words, b.words);
}

template <size_t kBits>
void BigUIntDecrement(BigUInt<kBits>& a) {
  BigUIntSubtract(a, {1});
}

// A shift by the width or more gives 0.
template <size_t kBits>
void BigUIntShiftLeft(BigUInt<kBits>& a, size_t bits) {
  WordsShiftLeft(a.words, bits);
}

template <size_t kBits>
void BigUIntShiftLeft1(BigUInt<kBits>& a) {
  WordsShiftLeft(a.words, 1);
}

template <size_t kBits>
void BigUIntShiftRight1(BigUInt<kBits>& a) {
  WordsShiftRight(a.words, 1);
}

// `BigUIntMultiply<256>(a, b)` of two 128-bit numbers is their full product.
template <size_t kProductBits, size_t kBitsA, size_t kBitsB>
BigUInt<kProductBits> BigUIntMultiply(const BigUInt<kBitsA>& a, const BigUInt<kBitsB>& b) {
  BigUInt<kProductBits> product;
  WordsMultiply(a.words, b.words, product.words);
  return product;
}

// The factor may have any width.
template <size_t kBits, size_t kFactorBits>
void BigUIntMultiplyInPlace(BigUInt<kBits>& a, const BigUInt<kFactorBits>& factor) {
  a = BigUIntMultiply<kBits>(a, factor);
}

template <size_t kBits>
void BigUIntSquare(BigUInt<kBits>& a) {
  BigUIntMultiplyInPlace(a, a);
}

template <size_t kBits, size_t kDivisorBits>
struct BigUIntDivision {
  BigUInt<kBits> quotient;
  BigUInt<kDivisorBits> remainder;
};

// Division by 0 gives 0 and 0, so no key from outside can stop the process.
template <size_t kBits, size_t kDivisorBits>
BigUIntDivision<kBits, kDivisorBits> BigUIntDivMod(const BigUInt<kBits>& a,
                                                   const BigUInt<kDivisorBits>& b) {
  BigUIntDivision<kBits, kDivisorBits> result;
  WordsDivMod(a.words, b.words, result.quotient.words, result.remainder.words);
  return result;
}

template <size_t kBits, size_t kDivisorBits>
BigUInt<kDivisorBits> BigUIntModulo(const BigUInt<kBits>& a, const BigUInt<kDivisorBits>& b) {
  return BigUIntDivMod(a, b).remainder;
}

// (x y) mod m
template <size_t kBits>
BigUInt<kBits> BigUIntMulMod(const BigUInt<kBits>& x, const BigUInt<kBits>& y,
                             const BigUInt<kBits>& m) {
  return BigUIntModulo(BigUIntMultiply<2 * kBits>(x, y), m);
}

// (a - b) mod m, for a and b below m.
template <size_t kBits>
BigUInt<kBits> BigUIntSubMod(BigUInt<kBits> a, const BigUInt<kBits>& b, const BigUInt<kBits>& m) {
  if (WordsSubtract(a.words, b.words)) BigUIntAdd(a, m);
  return a;
}

// (c - x y) mod m, for c below m.
template <size_t kBits>
BigUInt<kBits> BigUIntMulSubMod(const BigUInt<kBits>& x, const BigUInt<kBits>& y,
                                const BigUInt<kBits>& c, const BigUInt<kBits>& m) {
  return BigUIntSubMod(c, BigUIntMulMod(x, y, m), m);
}

// An exponent of 0 gives 1.
template <size_t kBits, size_t kExponentBits>
BigUInt<kBits> BigUIntModExp(const BigUInt<kBits>& base, const BigUInt<kExponentBits>& exponent,
                             const BigUInt<kBits>& m) {
  BigUInt<kBits> result{1};
  for (size_t bit = WordsBitLength(exponent.words); bit-- > 0;) {
    result = BigUIntMulMod(result, result, m);
    if (exponent.HasBit(bit)) result = BigUIntMulMod(result, base, m);
  }
  return result;
}

template <size_t kBits>
BigUInt<kBits> BigUIntGcd(BigUInt<kBits> a, BigUInt<kBits> b) {
  while (!b.IsZero()) a = std::exchange(b, BigUIntModulo(a, b));
  return a;
}

// Nothing unless a and m are coprime and m is above 1.
template <size_t kBits>
std::optional<BigUInt<kBits>> BigUIntModInverse(const BigUInt<kBits>& a, const BigUInt<kBits>& m) {
  // Euclid's algorithm. Each of the two remainders is its factor times a, modulo m.
  BigUInt<kBits> larger = m;
  BigUInt<kBits> largerFactor;
  BigUInt<kBits> smaller = BigUIntModulo(a, m);
  BigUInt<kBits> smallerFactor{1};
  while (!smaller.IsZero()) {
    if (smaller.IsOne()) return smallerFactor;
    const auto [quotient, remainder] = BigUIntDivMod(larger, smaller);
    const BigUInt<kBits> factor = BigUIntMulSubMod(quotient, smallerFactor, largerFactor, m);
    larger = std::exchange(smaller, remainder);
    largerFactor = std::exchange(smallerFactor, factor);
  }
  return std::nullopt;
}

// R mod n, where R is 2 to the power of the width.
template <size_t kBits>
BigUInt<kBits> BigUIntPowerOfTwoMod(const BigUInt<kBits>& n) {
  BigUInt<kBits> rMinusN;
  BigUIntSubtract(rMinusN, n);
  return BigUIntModulo(rMinusN, n);
}

// The inverse of R modulo n; nothing unless n is odd and above 1.
template <size_t kBits>
std::optional<BigUInt<kBits>> BigUIntInversePowerOfTwo(const BigUInt<kBits>& n) {
  return BigUIntModInverse(BigUIntPowerOfTwoMod(n), n);
}

// The f with R R^-1 - n f = 1; nothing unless n is odd and above 1.
template <size_t kBits>
std::optional<BigUInt<kBits>> BigUIntMontgomeryFactor(const BigUInt<kBits>& n) {
  const auto inverse = BigUIntInversePowerOfTwo(n);
  if (!inverse) return std::nullopt;
  auto multiple = BigUIntResize<2 * kBits>(*inverse);
  BigUIntShiftLeft(multiple, kBits);
  BigUIntDecrement(multiple);
  return BigUIntResize<kBits>(BigUIntDivMod(multiple, n).quotient);
}
