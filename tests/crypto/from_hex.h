// Test vectors, written as the standards print them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/big_int.h"

inline std::vector<uint8_t> FromHex(std::string_view digits) {
  std::vector<uint8_t> bytes;
  for (size_t at = 0; at < digits.size(); at += 2) {
    bytes.push_back(
        static_cast<uint8_t>(std::stoi(std::string(digits.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

// An even number of digits, the most significant first.
template <size_t kBits>
BigUInt<kBits> NumberFromHex(std::string_view digits) {
  std::vector<uint8_t> bytes = FromHex(digits);
  std::reverse(bytes.begin(), bytes.end());
  return BigUInt<kBits>::FromBytes(bytes);
}
