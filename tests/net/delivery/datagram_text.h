// Datagrams spelled out bit by bit from the wire layout, independently of the layer's own writer,
// so that a writer and a reader cannot be wrong together.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/net/wire/bit_text.h"

// `bitCount` bits of `value`, the highest first.
inline std::string BitsOf(uint32_t value, int bitCount) {
  std::string text;
  for (int bit = bitCount - 1; bit >= 0; --bit) text += (value >> bit & 1) != 0 ? '1' : '0';
  return text;
}

// Little-endian bytes, each from its highest bit down.
inline std::string LittleEndian(uint32_t value, int byteCount) {
  std::string text;
  for (int i = 0; i < byteCount; ++i) text += BitsOf(value >> 8 * i & 0xFF, 8);
  return text;
}

// An unsigned value as the compressed form writes it: a 1 for each leading zero byte, then a 0
// and the rest in little-endian order; a last byte whose upper half is zero as a 1 and its lower
// half.
inline std::string Compressed(uint32_t value, int byteCount) {
  std::string text;
  for (int top = byteCount - 1; top > 0; --top) {
    if ((value >> 8 * top & 0xFF) != 0) return text + "0" + LittleEndian(value, top + 1);
    text += '1';
  }
  return (value & 0xF0) == 0 ? text + "1" + BitsOf(value, 4) : text + "0" + BitsOf(value, 8);
}

struct SplitFields {
  uint16_t id;
  uint32_t index;
  uint32_t count;
};

class DatagramText {
 public:
  using Range = std::pair<uint16_t, uint16_t>;

  DatagramText& Acks(std::initializer_list<Range> ranges) {
    bits_ += "1" + Compressed(static_cast<uint32_t>(ranges.size()), 2);
    for (const auto& [lowest, highest] : ranges) {
      bits_ += lowest == highest ? "1" + LittleEndian(lowest, 2)
                                 : "0" + LittleEndian(lowest, 2) + LittleEndian(highest, 2);
    }
    return *this;
  }
  DatagramText& NoAcks() {
    bits_ += '0';
    return *this;
  }

  // `ordering` is the channel and the index. `bitLength` 0 stands for all of `data`.
  DatagramText& Record(uint16_t number, int reliability, std::string_view data,
                       std::optional<std::pair<int, uint16_t>> ordering = {},
                       std::optional<SplitFields> split = {}, uint32_t bitLength = 0) {
    bits_ += LittleEndian(number, 2) + BitsOf(static_cast<uint32_t>(reliability), 4);
    if (ordering)
      bits_ +=
          BitsOf(static_cast<uint32_t>(ordering->first), 5) + LittleEndian(ordering->second, 2);
    bits_ += split ? "1" : "0";
    if (split) {
      bits_ +=
          LittleEndian(split->id, 2) + Compressed(split->index, 4) + Compressed(split->count, 4);
    }
    bits_ += Compressed(bitLength != 0 ? bitLength : static_cast<uint32_t>(8 * data.size()), 2);
    Align();
    for (const char c : data) bits_ += BitsOf(static_cast<uint8_t>(c), 8);
    return *this;
  }

  DatagramText& Raw(std::string_view bits) {
    bits_ += Bits(std::string(bits));
    return *this;
  }

  const std::string& Text() const { return bits_; }

  // The bits, with the last byte filled up with zeros.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> bytes((bits_.size() + 7) / 8);
    for (size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> i % 8);
    }
    return bytes;
  }

 private:
  void Align() {
    while (bits_.size() % 8 != 0) bits_ += '0';
  }

  std::string bits_;
};

inline std::string BitText(const std::vector<uint8_t>& bytes) {
  return BitText(bytes.data(), static_cast<int>(8 * bytes.size()));
}
