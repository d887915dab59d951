// Unsigned integers as bytes in a stated order, at any alignment.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts at the last byte, the most significant, and shifts each earlier one in below it, so the
// bytes 34 12 load as 0x1234.
template <typename Word>
constexpr Word LoadLittleEndian(const uint8_t* bytes) {
  Word word = 0;
  for (size_t i = sizeof(Word); i-- > 0;) word = static_cast<Word>(word << 8 | bytes[i]);
  return word;
}

template <typename Word>
constexpr Word LoadBigEndian(const uint8_t* bytes) {
  Word word = 0;
  for (size_t i = 0; i < sizeof(Word); ++i) word = static_cast<Word>(word << 8 | bytes[i]);
  return word;
}

template <typename Word>
constexpr void StoreLittleEndian(Word word, uint8_t* bytes) {
  for (size_t i = 0; i < sizeof(Word); ++i) bytes[i] = static_cast<uint8_t>(word >> 8 * i);
}

template <typename Word>
constexpr void StoreBigEndian(Word word, uint8_t* bytes) {
  for (size_t i = 0; i < sizeof(Word); ++i) {
    // For a 16-bit 0x1234, step 0 puts 0x34 at index 1 and step 1 puts 0x12 at index 0.
    bytes[sizeof(Word) - 1 - i] = static_cast<uint8_t>(word >> 8 * i);
  }
}
