// A set of small ids, one bit each, that is walked in ascending order a word at a time, so that a
// walk over a sparse set of a few thousand ids touches its words rather than every id.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

template <int Capacity>
class IdBits {
 public:
  static_assert(Capacity > 0);

  bool Test(int id) const { return id >= 0 && id < Capacity && (words_[Word(id)] & Bit(id)) != 0; }
  // Ids out of range are ignored.
  void Set(int id) {
    if (id >= 0 && id < Capacity) words_[Word(id)] |= Bit(id);
  }
  void Reset(int id) {
    if (id >= 0 && id < Capacity) words_[Word(id)] &= ~Bit(id);
  }
  void Clear() { words_.fill(0); }
  void Fill() {
    words_.fill(~uint64_t{0});
    if constexpr (Capacity % kWordBits != 0) {
      words_.back() = (uint64_t{1} << (Capacity % kWordBits)) - 1;
    }
  }

  // The lowest id at or above `from` in the set; `Capacity` when there is none.
  int Next(int from) const { return NextInEither(*this, from); }

  // The lowest id at or above `from` that is in this set or in `other`; `Capacity` when there is
  // none.
  int NextInEither(const IdBits& other, int from) const {
    if (from < 0) from = 0;
    if (from >= Capacity) return Capacity;
    int word = Word(from);
    uint64_t left = (words_[word] | other.words_[word]) & (~uint64_t{0} << (from % kWordBits));
    while (left == 0) {
      if (++word == kWords) return Capacity;
      left = words_[word] | other.words_[word];
    }
    return word * kWordBits + std::countr_zero(left);
  }

 private:
  static constexpr int kWordBits = 64;
  static constexpr int kWords = (Capacity + kWordBits - 1) / kWordBits;

  static constexpr int Word(int id) { return id / kWordBits; }
  static constexpr uint64_t Bit(int id) { return uint64_t{1} << (id % kWordBits); }

  std::array<uint64_t, kWords> words_{};
};
