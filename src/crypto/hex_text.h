// Digests as upper-case hexadecimal text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Of the low four bits.
constexpr char HexDigitUpper(uint32_t value) { return "0123456789ABCDEF"[value % 16]; }

// Two digits a byte, the high one first.
inline std::string ToHexUpper(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const uint8_t byte : bytes) text += {HexDigitUpper(byte >> 4), HexDigitUpper(byte)};
  return text;
}
