/*
 * Reads all go through TakeByte and TakeBytes, which alone move the position and never take it
 * past the end.
 */
#include "fuzz/support/fuzz_input.h"

#include <algorithm>

namespace {

constexpr uint8_t kLongMessage = 255;

}  // namespace

uint8_t FuzzInput::TakeByte() { return IsDone() ? 0 : data_[position_++]; }

uint16_t FuzzInput::TakeUint16() {
  // A separate statement, since the operands of | have no fixed evaluation order.
  const uint16_t low = TakeByte();
  return static_cast<uint16_t>(low | TakeByte() << 8);
}

uint32_t FuzzInput::TakeUint32() {
  const uint32_t low = TakeUint16();
  return low | static_cast<uint32_t>(TakeUint16()) << 16;
}

size_t FuzzInput::TakeChoice(size_t count) { return count == 0 ? 0 : TakeByte() % count; }

std::span<const uint8_t> FuzzInput::TakeMessage(size_t maxBytes) {
  size_t length = TakeByte();
  if (length == kLongMessage) length = TakeUint16();
  // Message bytes past maxBytes stay in the input and are read as the next field.
  return TakeBytes(std::min(length, maxBytes));
}

std::span<const uint8_t> FuzzInput::TakeBytes(size_t count) {
  count = std::min(count, Remaining());
  const std::span<const uint8_t> bytes = data_.subspan(std::min(position_, data_.size()), count);
  position_ += count;
  return bytes;
}
