// Arithmetic on bytes as elements of GF(2^8), from which the ciphers' tables are built.
#pragma once

#include <cstdint>

// `polynomial` is the field's reduction polynomial, its x^8 term included.
constexpr uint8_t GaloisMultiply(uint8_t a, uint8_t b, uint32_t polynomial) {
  uint32_t product = 0;
  for (uint32_t term = a; b != 0; b >>= 1) {
    if ((b & 1) != 0) product ^= term;
    term <<= 1;
    if (term > 0xFF) term ^= polynomial;
  }
  return static_cast<uint8_t>(product);
}
