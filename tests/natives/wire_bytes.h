// Builds the bytes that a client must receive, field by field, little-endian, so that a test states
// a payload without the server's own writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

class WireBytes {
 public:
  WireBytes& U8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  WireBytes& U16(uint16_t value) { return Little(value, 2); }
  WireBytes& U32(uint32_t value) { return Little(value, 4); }
  WireBytes& F32(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return U32(bits);
  }
  WireBytes& Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // The text in a zeroed field of `size` bytes.
  WireBytes& Field(std::string_view text, size_t size) {
    Text(text);
    bytes_.resize(bytes_.size() + size - text.size());
    return *this;
  }
  WireBytes& Raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }

  operator std::vector<uint8_t>() const { return bytes_; }

 private:
  WireBytes& Little(uint32_t value, int count) {
    for (int index = 0; index < count; ++index) bytes_.push_back(uint8_t(value >> (8 * index)));
    return *this;
  }

  std::vector<uint8_t> bytes_;
};
