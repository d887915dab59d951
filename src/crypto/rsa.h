// RSA keys and the two bare operations, with no padding. The width is the modulus's: 256 bits for
// the secured handshake and 1024 for plug-in signatures. Keys are plain values.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "crypto/big_int.h"
#include "crypto/primes.h"

template <size_t kBits>
struct RsaPublicKey {
  uint32_t exponent = 0;
  BigUInt<kBits> modulus;

  bool operator==(const RsaPublicKey&) const = default;
};

template <size_t kBits>
struct RsaPrivateKey {
  using Prime = BigUInt<kBits / 2>;

  RsaPublicKey<kBits> publicKey;
  BigUInt<kBits> privateExponent;
  Prime p;
  Prime q;
  Prime pInverseModQ;
};

// The first odd number from 65537 on that is coprime to `phi`; from 5 on when `phi` is below 65535.
template <size_t kBits>
uint32_t RsaChoosePublicExponent(const BigUInt<kBits>& phi) {
  assert(!phi.IsZero());
  constexpr uint32_t kBelowUsualExponent = 65535;
  uint32_t exponent = BigUIntGreater({kBelowUsualExponent}, phi) ? 3 : kBelowUsualExponent;
  do {
    exponent += 2;
  } while (!BigUIntGcd(phi, {exponent}).IsOne());
  return exponent;
}

// The key of two primes, given in either order, with a chosen exponent unless one is given. Nothing
// for numbers that make no key: even, 1, sharing a factor, or not suited to the exponent.
template <size_t kPrimeBits, size_t kBits = 2 * kPrimeBits>
std::optional<RsaPrivateKey<kBits>> RsaDeriveKey(BigUInt<kPrimeBits> p, BigUInt<kPrimeBits> q,
                                                 std::optional<uint32_t> exponent = std::nullopt) {
  if (BigUIntGreater(p, q)) std::swap(p, q);
  if (!p.IsOdd() || !q.IsOdd() || p.IsOne()) return std::nullopt;

  BigUInt<kPrimeBits> pMinusOne = p;
  BigUInt<kPrimeBits> qMinusOne = q;
  BigUIntDecrement(pMinusOne);
  BigUIntDecrement(qMinusOne);
  const auto phi = BigUIntMultiply<kBits>(pMinusOne, qMinusOne);
  if (!exponent) exponent = RsaChoosePublicExponent(phi);

  const auto privateExponent = BigUIntModInverse({*exponent}, phi);
  const auto pInverseModQ = BigUIntModInverse(p, q);
  if (!privateExponent || !pInverseModQ) return std::nullopt;
  return RsaPrivateKey<kBits>{
      {*exponent, BigUIntMultiply<kBits>(p, q)}, *privateExponent, p, q, *pInverseModQ};
}

// Nothing when the system's random source fails.
template <size_t kBits>
std::optional<RsaPrivateKey<kBits>> RsaGenerateKey() {
  while (true) {
    const auto p = BigUIntGeneratePrime<kBits / 2>();
    const auto q = BigUIntGeneratePrime<kBits / 2>();
    if (!p || !q) return std::nullopt;
    if (auto key = RsaDeriveKey(*p, *q)) return key;
  }
}

// Encrypts a number below the modulus, or opens a signature.
template <size_t kBits>
BigUInt<kBits> RsaPublicOperation(const BigUInt<kBits>& number, const RsaPublicKey<kBits>& key) {
  return BigUIntModExp(number, BigUInt<kBitsPerWord>{key.exponent}, key.modulus);
}

// Decrypts or signs. It works modulo each prime and joins the two results by the Chinese remainder
// theorem, whichever prime is the greater.
template <size_t kBits>
BigUInt<kBits> RsaPrivateOperation(const BigUInt<kBits>& number, const RsaPrivateKey<kBits>& key) {
  const auto powerModulo = [&](const auto& prime) {
    auto order = prime;
    BigUIntDecrement(order);
    return BigUIntModExp(BigUIntModulo(number, prime), BigUIntModulo(key.privateExponent, order),
                         prime);
  };
  const auto modP = powerModulo(key.p);
  const auto gap = BigUIntSubMod(powerModulo(key.q), BigUIntModulo(modP, key.q), key.q);
  auto result = BigUIntMultiply<kBits>(BigUIntMulMod(gap, key.pInverseModQ, key.q), key.p);
  BigUIntAdd(result, BigUIntResize<kBits>(modP));
  return result;
}
