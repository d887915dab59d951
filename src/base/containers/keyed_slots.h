// A table of at most `kSets * kWays` values keyed by 64-bit numbers, for what is kept per sender of
// traffic from outside: senders that forge their addresses cannot grow it. A key hashes, with a
// salt drawn when the table is made, into one set of `kWays` slots; a key that finds no room there
// takes over the slot of its set that the caller values least. Look-ups touch one set and allocate
// nothing. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/random.h"

template <typename Value, size_t kSets, size_t kWays = 4>
class KeyedSlots {
  static_assert(kSets > 0 && (kSets & (kSets - 1)) == 0, "the set count is a power of two");

 public:
  struct Slot {
    uint64_t key = 0;
    bool isUsed = false;
    uint64_t lastUse = 0;
    Value value{};

    bool Holds(uint64_t wanted) const { return isUsed && key == wanted; }
  };

  KeyedSlots() : slots_(kSets * kWays), salt_(DrawSalt()) {}

  // The value kept for `key`, or null.
  Value* Find(uint64_t key) {
    for (Slot& slot : SetOf(key)) {
      if (slot.Holds(key)) {
        slot.lastUse = ++uses_;
        return &slot.value;
      }
    }
    return nullptr;
  }

  // The value of `key`, made when the table did not hold it: in a free slot of its set, or else in
  // the slot whose value `worth` ranks lowest (the least recently used of equals), whose value goes
  // to `evict` before it is replaced by a fresh one.
  template <typename Worth, typename Evict>
  Value& Claim(uint64_t key, Worth worth, Evict evict) {
    if (Value* held = Find(key)) return *held;
    Slot* chosen = nullptr;
    for (Slot& slot : SetOf(key)) {
      if (!slot.isUsed) {
        chosen = &slot;
        break;
      }
      if (!chosen || worth(slot.value) < worth(chosen->value) ||
          (!(worth(chosen->value) < worth(slot.value)) && slot.lastUse < chosen->lastUse)) {
        chosen = &slot;
      }
    }
    if (chosen->isUsed) evict(chosen->value);
    *chosen = Slot{.key = key, .isUsed = true, .lastUse = ++uses_, .value = Value{}};
    return chosen->value;
  }

  // Calls `visit(value)` for every value kept; those for which it returns true are dropped.
  template <typename Visit>
  void DropWhere(Visit visit) {
    for (Slot& slot : slots_) {
      if (slot.isUsed && visit(slot.value)) slot = Slot{};
    }
  }

 private:
  struct Set {
    Slot* first;
    Slot* begin() const { return first; }
    Slot* end() const { return first + kWays; }
  };

  static uint64_t DrawSalt() {
    uint64_t salt = 0;
    if (!FillWithSystemRandom({reinterpret_cast<uint8_t*>(&salt), sizeof salt})) {
      salt = uint64_t{NextRandom()} << 32 | NextRandom();
    }
    return salt;
  }

  // A mix in which every bit of the key moves about half of the bits of the result, so that a
  // sender cannot choose addresses that crowd into one set without knowing the salt.
  Set SetOf(uint64_t key) {
    uint64_t mixed = key ^ salt_;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
    mixed ^= mixed >> 31;
    return {&slots_[(mixed & (kSets - 1)) * kWays]};
  }

  std::vector<Slot> slots_;
  const uint64_t salt_;
  uint64_t uses_ = 0;
};
