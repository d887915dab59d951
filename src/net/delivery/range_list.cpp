/*
 * Keeps message numbers as sorted ranges and turns them into bits and back. Insert gathers numbers
 * until Serialize writes ranges from the front, which it can then drop so that the rest go into a
 * later datagram. Deserialize rebuilds a list from those bits.
 */
#include "net/delivery/range_list.h"

#include <algorithm>

#include "net/wire/message_reader.h"

namespace DataStructures {
namespace {

constexpr int kCountBits = 16;
constexpr int kSingleBits = 1 + 16;
constexpr int kPairBits = 1 + 16 + 16;

// Compared as ints, so 0 does not follow 65535.
bool Follows(int number, int previous) { return number == previous + 1; }

}  // namespace

void RangeList::Insert(MessageNumberType number) {
  const auto next = std::ranges::lower_bound(ranges_, number, {}, &Range::lowest);
  const bool followsPrevious = next != ranges_.begin() && Follows(number, next[-1].highest);

  if (next == ranges_.end()) {
    // A number already inside the last range matches neither branch and changes nothing.
    if (followsPrevious) {
      ranges_.back().highest = number;
    } else if (ranges_.empty() || number > ranges_.back().highest) {
      ranges_.push_back({number, number});
    }
  } else if (Follows(next->lowest, number)) {
    next->lowest = number;
    // The number may close a gap: with 1-3 and 5-6, inserting 4 makes 4-6 and then 1-6.
    if (followsPrevious) {
      next[-1].highest = next->highest;
      ranges_.erase(next);
    }
  } else if (number != next->lowest) {
    ranges_.insert(next, {number, number});
  }
}

int RangeList::Serialize(net::BitStream& stream, int maxBits, bool removeWritten) {
  auto end = ranges_.begin();
  // Each range must have room for a pair: at 60 bits, one single brings 16 to 33, and 33 + 33
  // rules out another.
  for (int bits = kCountBits; end != ranges_.end() && bits + kPairBits <= maxBits; ++end) {
    bits += end->lowest == end->highest ? kSingleBits : kPairBits;
  }

  const int startBit = stream.numberOfBitsUsed;
  stream.WriteCompressed(static_cast<uint16_t>(end - ranges_.begin()));
  for (const Range& range : std::span(ranges_.begin(), end)) {
    const bool isSingle = range.lowest == range.highest;
    stream.Write(isSingle);
    stream.Write(range.lowest);
    if (!isSingle) stream.Write(range.highest);
  }
  if (removeWritten) ranges_.erase(ranges_.begin(), end);
  return stream.numberOfBitsUsed - startBit;
}

bool RangeList::Deserialize(net::BitStream& stream) {
  ranges_.clear();
  MessageReader reader(stream);
  for (int left = reader.ReadCompressed<uint16_t>(); left > 0; --left) {
    const bool isSingle = reader.Read<bool>();
    const auto lowest = reader.Read<MessageNumberType>();
    const auto highest = isSingle ? lowest : reader.Read<MessageNumberType>();
    // Ranges read before an inverted one stay in the list, so heed the result.
    if (!reader.Require(lowest <= highest)) break;
    ranges_.push_back({lowest, highest});
  }
  return reader.Ok();
}

}  // namespace DataStructures
