// Finding large primes, of 128 or 512 bits. Any thread may call these.
#pragma once

#include <cstddef>
#include <optional>

#include "crypto/big_int.h"

// Trial division, then `rounds` rounds of the Miller-Rabin test. Made for large candidates: 2 and
// the trial divisors themselves (3, 7, 13 and every second prime up to 1619) count as not prime.
template <size_t kBits>
bool BigUIntIsProbablePrime(const BigUInt<kBits>& n, int rounds);

// A secret probable prime with its top bit set; nothing when the system's random source fails.
template <size_t kBits>
std::optional<BigUInt<kBits>> BigUIntGeneratePrime();
