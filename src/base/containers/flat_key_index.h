// A map from 48-bit keys to 16-bit indexes in one flat array of words, each key and its index
// packed into one: a look-up reads one or two neighbouring words and no node, so that the table of
// a thousand keys stays in the cache. Open addressing with linear probing; an erase moves the
// entries that follow back, so no tombstones build up. One writer at a time; readers need the
// writer's lock or to be the writer.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class FlatKeyIndex {
 public:
  static constexpr int kKeyBits = 48;
  // The one key that the index cannot hold; inserting it does nothing.
  static constexpr uint64_t kNoKey = (uint64_t{1} << kKeyBits) - 1;

  std::optional<uint16_t> Find(uint64_t key) const {
    if (key == kNoKey || words_.empty()) return std::nullopt;
    for (size_t at = Home(key);; at = Next(at)) {
      const uint64_t word = words_[at];
      if (word >> kIndexBits == key) return static_cast<uint16_t>(word);
      if (word == kEmpty) return std::nullopt;
    }
  }

  // Sets the index of `key`, which it may have had already.
  void Insert(uint64_t key, uint16_t index) {
    if (key == kNoKey) return;
    if (2 * (size_ + 1) > words_.size()) Grow(size_ + 1);
    size_t at = Home(key);
    while (words_[at] != kEmpty && words_[at] >> kIndexBits != key) at = Next(at);
    if (words_[at] == kEmpty) ++size_;
    words_[at] = key << kIndexBits | index;
  }

  void Erase(uint64_t key) {
    if (key == kNoKey || words_.empty()) return;
    size_t hole = Home(key);
    while (words_[hole] >> kIndexBits != key) {
      if (words_[hole] == kEmpty) return;
      hole = Next(hole);
    }
    // Each later entry of the run that the hole would cut off from its home moves into it.
    for (size_t at = Next(hole); words_[at] != kEmpty; at = Next(at)) {
      const size_t home = Home(words_[at] >> kIndexBits);
      if (((at - home) & Mask()) >= ((at - hole) & Mask())) {
        words_[hole] = words_[at];
        hole = at;
      }
    }
    words_[hole] = kEmpty;
    --size_;
  }

  // Makes room for `count` keys without growing again.
  void Reserve(size_t count) {
    if (2 * count > words_.size()) Grow(count);
  }
  void Clear() {
    words_.assign(words_.size(), kEmpty);
    size_ = 0;
  }
  size_t Size() const { return size_; }

 private:
  static constexpr int kIndexBits = 16;
  // The word of `kNoKey`, which no entry can be.
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  static constexpr size_t kLeastWords = 16;

  size_t Mask() const { return words_.size() - 1; }
  size_t Next(size_t at) const { return (at + 1) & Mask(); }
  // The top bits of the product depend on every bit of the key.
  size_t Home(uint64_t key) const {
    constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    return static_cast<size_t>((key * kGoldenRatio) >> (64 - std::countr_zero(words_.size())));
  }

  // At most half full, so that a miss ends soon.
  void Grow(size_t count) {
    std::vector<uint64_t> old = std::move(words_);
    words_.assign(std::max(kLeastWords, std::bit_ceil(2 * count)), kEmpty);
    size_ = 0;
    for (const uint64_t word : old) {
      if (word != kEmpty) Insert(word >> kIndexBits, static_cast<uint16_t>(word));
    }
  }

  std::vector<uint64_t> words_;
  size_t size_ = 0;
};
