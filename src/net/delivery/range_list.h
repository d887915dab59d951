// The message numbers that a datagram acknowledges, as ranges sorted by their lowest number.
// One thread at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "net/delivery/internal_packet.h"
#include "net/wire/bit_stream.h"

namespace DataStructures {

class RangeList {
 public:
  struct Range {
    MessageNumberType lowest;
    MessageNumberType highest;

    bool operator==(const Range&) const = default;
  };

  // Only the last range grows upward: a number in or just above an earlier one gets a range of its
  // own, so ranges may touch or overlap. No range spans the wrap.
  void Insert(MessageNumberType number);

  // Writes the count and as many ranges from the front as surely fit `maxBits`, and returns the
  // number of bits written.
  int Serialize(net::BitStream& stream, int maxBits, bool removeWritten);

  // Replaces the list by the ranges as they were written. False when they are cut off or inverted.
  bool Deserialize(net::BitStream& stream);

  const std::vector<Range>& Ranges() const { return ranges_; }
  size_t Size() const { return ranges_.size(); }
  bool IsEmpty() const { return ranges_.empty(); }
  void Clear() { ranges_ = std::vector<Range>(); }

 private:
  std::vector<Range> ranges_;
};

}  // namespace DataStructures
