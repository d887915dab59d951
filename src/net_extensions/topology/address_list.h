// A list of system addresses in insertion order, duplicates allowed: the recipients of a routed
// multicast, and a form in which such a list is sent or kept in a file. One thread at a time.
#pragma once

#include <cstddef>
#include <span>

#include "base/containers/array_list.h"
#include "net/wire/player_id.h"

namespace net {
class BitStream;
}

class AddressList {
 public:
  // The count travels in 16 bits.
  static constexpr size_t kMaxAddresses = 0xFFFF;

  AddressList() = default;
  explicit AddressList(PlayerID address) { Add(address); }

  void Add(PlayerID address) { addresses_.Insert(address); }
  // The first entry equal to `address`; nothing when there is none.
  void Remove(PlayerID address) { addresses_.RemoveAt(addresses_.IndexOf(address)); }
  void Clear() { addresses_.Clear(); }
  void Shuffle();

  size_t Size() const { return addresses_.Size(); }
  PlayerID operator[](size_t index) const { return addresses_[index]; }
  std::span<const PlayerID> Addresses() const { return {addresses_.begin(), addresses_.end()}; }

  // A 16-bit count, then each address. False, with nothing written, for a list that the count
  // cannot hold.
  bool Write(net::BitStream& stream) const;
  // False when the count is missing (the list stays) or an entry is cut short (the list is empty).
  bool Read(net::BitStream& stream);
  bool SaveToFile(const char* fileName) const;
  // False for a file that cannot be read, is empty or does not hold a whole list.
  bool LoadFromFile(const char* fileName);

 private:
  DataStructures::Array<PlayerID> addresses_;
};
