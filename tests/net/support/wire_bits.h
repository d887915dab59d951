// Datagrams stated bit by bit, for the tests of the game client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/net/wire/bit_text.h"

// Fields are set apart by blanks; a '|' marks where the padding to a byte boundary begins.
inline std::string PaddedBits(std::string text) {
  std::erase(text, '|');
  return Bits(text);
}

// The bytes of a bit text, the last one filled up with zero bits, as a datagram ends.
inline std::vector<uint8_t> BytesOf(const std::string& bitText) {
  const std::string bits = PaddedBits(bitText);
  std::vector<uint8_t> bytes((bits.size() + 7) / 8);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') bytes[i / 8] |= 0x80 >> i % 8;
  }
  return bytes;
}

inline std::string BitTextOf(const std::vector<uint8_t>& bytes) {
  return BitText(bytes.data(), 8 * static_cast<int>(bytes.size()));
}
