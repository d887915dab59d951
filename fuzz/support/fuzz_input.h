// Reads a fuzzer's input as a sequence of fields and length-prefixed messages, so that a target
// can turn any bytes into a run of steps. Past the end every field reads as zero and every message
// as empty, so a target checks `IsDone` once per step and never for each field. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class FuzzInput {
 public:
  explicit FuzzInput(std::span<const uint8_t> data) : data_(data) {}

  bool IsDone() const { return position_ >= data_.size(); }
  size_t Remaining() const { return IsDone() ? 0 : data_.size() - position_; }

  uint8_t TakeByte();
  uint16_t TakeUint16();  // Little-endian.
  uint32_t TakeUint32();  // Little-endian.
  bool TakeBool() { return (TakeByte() & 1) != 0; }
  // One of `count` choices, 0 when `count` is 0.
  size_t TakeChoice(size_t count);

  // A message: a length byte, then that many bytes, cut short by the end of the input. A length
  // byte of 255 is followed by a little-endian 16-bit length, for messages longer than 254 bytes.
  // The message never exceeds `maxBytes`.
  std::span<const uint8_t> TakeMessage(size_t maxBytes = SIZE_MAX);
  std::span<const uint8_t> TakeBytes(size_t count);
  std::span<const uint8_t> TakeRest() { return TakeBytes(Remaining()); }

 private:
  std::span<const uint8_t> data_;
  size_t position_ = 0;
};
