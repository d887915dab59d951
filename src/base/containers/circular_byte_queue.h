// A first-in, first-out queue of raw bytes in one growable circular buffer. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DataStructures {

class CircularByteQueue {
 public:
  size_t StoredBytes() const;
  // One byte of it always stays free, which tells a full buffer from an empty one.
  size_t Capacity() const { return data_.size(); }

  void Append(const void* data, size_t length);

  // Copies the oldest bytes and, unless `peek` is set, drops them. False, with nothing copied, when
  // fewer are stored.
  [[nodiscard]] bool Read(void* out, size_t length, bool peek = false);

  // Drops the oldest bytes, at most those stored.
  void Skip(size_t length);

  // Also frees the buffer.
  void Clear();

  // One line on standard output: the stored bytes as signed decimals, oldest first.
  void PrintBytes() const;

 private:
  void Grow(size_t extra);

  std::vector<uint8_t> data_;
  size_t readPosition_ = 0;
  size_t writePosition_ = 0;
};

}  // namespace DataStructures
