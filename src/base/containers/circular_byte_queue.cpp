/*
 * Appends at the write position and reads at the read position, both wrapping at the buffer's end,
 * so a copy may fall into two pieces. Equal positions mean an empty queue. Append grows the buffer
 * before it would fill up, and Grow straightens wrapped bytes so that their order holds.
 */
#include "base/containers/circular_byte_queue.h"

#include <algorithm>
#include <cstdio>

namespace DataStructures {
namespace {

constexpr size_t kSmallestGrowth = 256;

}  // namespace

size_t CircularByteQueue::StoredBytes() const {
  if (writePosition_ >= readPosition_) return writePosition_ - readPosition_;
  return Capacity() - readPosition_ + writePosition_;
}

void CircularByteQueue::Append(const void* data, size_t length) {
  // Reaching the capacity already counts as full, since the positions would then meet. An empty
  // buffer also grows here, which keeps the modulo below from dividing by zero.
  if (StoredBytes() + length >= Capacity()) Grow(std::max(kSmallestGrowth, 2 * length));

  const auto* const bytes = static_cast<const uint8_t*>(data);
  const size_t beforeEnd = std::min(length, Capacity() - writePosition_);
  std::copy_n(bytes, beforeEnd, data_.data() + writePosition_);
  std::copy_n(bytes + beforeEnd, length - beforeEnd, data_.data());
  writePosition_ = (writePosition_ + length) % Capacity();
}

bool CircularByteQueue::Read(void* out, size_t length, bool peek) {
  if (length > StoredBytes()) return false;

  auto* const bytes = static_cast<uint8_t*>(out);
  const size_t beforeEnd = std::min(length, Capacity() - readPosition_);
  std::copy_n(data_.data() + readPosition_, beforeEnd, bytes);
  std::copy_n(data_.data(), length - beforeEnd, bytes + beforeEnd);
  if (!peek) Skip(length);
  return true;
}

void CircularByteQueue::Skip(size_t length) {
  // Without a buffer the modulo would divide by zero.
  if (data_.empty()) return;
  readPosition_ = (readPosition_ + std::min(length, StoredBytes())) % Capacity();
}

void CircularByteQueue::Clear() { *this = {}; }

void CircularByteQueue::PrintBytes() const {
  for (size_t at = readPosition_; at != writePosition_; at = (at + 1) % Capacity()) {
    std::printf("%i ", static_cast<int8_t>(data_[at]));
  }
  std::printf("\n");
}

void CircularByteQueue::Grow(size_t extra) {
  const size_t oldCapacity = Capacity();
  data_.resize(oldCapacity + extra);
  if (writePosition_ >= readPosition_) return;

  // The bytes that had wrapped now belong behind the old end; those that do not fit wrap again.
  uint8_t* const start = data_.data();
  // With 1024 bytes grown by 256 and a write position of 600, 256 bytes move behind the old end,
  // the other 344 shift to the front, and the write position becomes 1624 % 1280 = 344.
  const size_t moved = std::min(writePosition_, extra);
  std::copy_n(start, moved, start + oldCapacity);
  std::shift_left(start, start + writePosition_, static_cast<ptrdiff_t>(moved));
  writePosition_ = (oldCapacity + writePosition_) % Capacity();
}

}  // namespace DataStructures
