// Bit streams as texts of '0' and '1', for tests that state a wire form bit by bit.
#pragma once

#include <string>
#include <string_view>

#include "net/wire/bit_stream.h"

inline std::string BitText(const uint8_t* bytes, int bitCount) {
  std::string text;
  for (int i = 0; i < bitCount; ++i) text += (bytes[i / 8] << i % 8 & 0x80) != 0 ? '1' : '0';
  return text;
}

inline std::string BitText(const net::BitStream& stream) {
  return BitText(stream.buffer, stream.numberOfBitsUsed);
}

// Drops the blanks that set the fields of an expected text apart.
inline std::string Bits(std::string text) {
  std::erase(text, ' ');
  return text;
}
