// What SHA-1, SHA-256 and Whirlpool have in common: the message is cut into 64-byte blocks for a
// compression function, and ends with a one bit, zeros and its length.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_order.h"

using HashBlock = std::array<uint8_t, 64>;

// `compress` is called with each `HashBlock` as soon as it is full.
class HashBlockBuffer {
 public:
  template <typename Compress>
  void AddBytes(std::span<const uint8_t> bytes, Compress compress) {
    AddBits(bytes.data(), uint64_t{8} * bytes.size(), compress);
  }

  // Takes the most significant bit of each byte first.
  template <typename Compress>
  void AddBits(const uint8_t* source, uint64_t bitCount, Compress compress) {
    for (uint64_t done = 0; done < bitCount;) {
      const size_t used = BitsInBlock();
      uint64_t taken = 1;
      if (used % 8 == 0 && done % 8 == 0 && bitCount - done >= 8) {
        taken = std::min<uint64_t>(kBlockBits - used, bitCount - done) / 8 * 8;
        std::copy_n(source + done / 8, taken / 8, &block_[used / 8]);
      } else {
        block_[used / 8] |= ((source[done / 8] << done % 8) & kFirstBit) >> used % 8;
      }
      done += taken;
      messageBits_ += taken;
      if (BitsInBlock() == 0) Flush(compress);
    }
  }

  // Ends the message with its length in bits, as a big-endian number of `lengthBytes` bytes, and
  // leaves the buffer as new.
  template <typename Compress>
  void Finish(size_t lengthBytes, Compress compress) {
    const uint64_t length = messageBits_;
    AddBits(&kFirstBit, 1, compress);
    if (BitsInBlock() > kBlockBits - 8 * lengthBytes) Flush(compress);
    StoreBigEndian(length, &block_[block_.size() - sizeof length]);
    Flush(compress);
    messageBits_ = 0;
  }

 private:
  static constexpr size_t kBlockBits = 8 * sizeof(HashBlock);
  static constexpr uint8_t kFirstBit = 0x80;

  size_t BitsInBlock() const { return static_cast<size_t>(messageBits_ % kBlockBits); }

  template <typename Compress>
  void Flush(Compress compress) {
    compress(block_);
    block_ = {};
  }

  // Zero beyond the bits in use, which is all the padding that `Finish` needs.
  HashBlock block_{};
  uint64_t messageBits_ = 0;
};

// Fills the front of `words` with the block, read as big-endian words.
template <typename Word, size_t kCount>
void LoadBlockWords(const HashBlock& block, std::array<Word, kCount>& words) {
  for (size_t i = 0; i < block.size() / sizeof(Word); ++i) {
    words[i] = LoadBigEndian<Word>(&block[i * sizeof(Word)]);
  }
}

template <typename Word, size_t kCount>
std::array<uint8_t, kCount * sizeof(Word)> DigestOfWords(const std::array<Word, kCount>& words) {
  std::array<uint8_t, kCount * sizeof(Word)> digest;
  for (size_t i = 0; i < kCount; ++i) StoreBigEndian(words[i], &digest[i * sizeof(Word)]);
  return digest;
}
