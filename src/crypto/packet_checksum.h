// The running checksum inside an encrypted message. Make a fresh one for each message.
#pragma once

#include <cstdint>
#include <span>

class PacketChecksum {
 public:
  void Add(uint8_t byte) {
    const uint32_t cipher = byte ^ (state_ >> 8);
    state_ = static_cast<uint16_t>((cipher + state_) * kMultiplier + kIncrement);
    sum_ += cipher;
  }

  // Wider values count as their bytes in little-endian order.
  void Add(uint16_t value) {
    Add(static_cast<uint8_t>(value));
    Add(static_cast<uint8_t>(value >> 8));
  }
  void Add(uint32_t value) {
    Add(static_cast<uint16_t>(value));
    Add(static_cast<uint16_t>(value >> 16));
  }

  void Add(std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) Add(byte);
  }

  uint32_t Sum() const { return sum_; }

 private:
  static constexpr uint32_t kMultiplier = 52845;
  static constexpr uint32_t kIncrement = 22719;

  uint16_t state_ = 55665;
  uint32_t sum_ = 0;
};
