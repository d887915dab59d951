/*
 * Parts are gathered by split id in a map ordered by index, and the byte and part totals change
 * along with it. Unreliable messages also have an entry in a list ordered by their latest part,
 * from whose front the stale ones are dropped; reliable ones stay until they are joined.
 * `JoinSplitParts` and `ProgressNotice` look the id up unchecked, so call them only after
 * `InsertSplitPart` has accepted a part of that id and while the message is still held.
 */
#include "net/delivery/split_assembler.h"

#include <algorithm>

#include "net/delivery/inbox.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_writer.h"

namespace {

constexpr int64_t kUnreliableSplitLifetimeUs = 10'000'000;

// Equal reliability matters beyond the check itself: it ensures that `lastUpdate` is set whenever
// a later unreliable part erases it.
bool AreSiblings(const InternalPacket& a, const InternalPacket& b) {
  return a.splitCount == b.splitCount && a.reliability == b.reliability &&
         a.orderingChannel == b.orderingChannel && a.orderingIndex == b.orderingIndex;
}

}  // namespace

bool SplitAssembler::InsertSplitPart(const InternalPacket& part, int64_t timeUs) {
  const uint16_t id = part.splitId;
  const uint32_t index = part.splitIndex;
  if (index >= part.splitCount) return false;

  const auto [entry, isNew] = splits_.try_emplace(id);
  Split& split = entry->second;
  if (isNew) {
    split.header = CopyRecordHeader(part);
  } else if (!AreSiblings(part, split.header)) {
    return false;
  }

  if (!IsReliable(part.reliability)) {
    if (!isNew) unreliableUpdates_.erase(split.lastUpdate);
    // Appending keeps the oldest update in front as long as `timeUs` does not go back between
    // calls.
    split.lastUpdate = unreliableUpdates_.insert(unreliableUpdates_.end(), {id, timeUs});
  }
  if (ReceivedMessage& held = split.parts[index]; !held) {
    held = ReceivedMessage::CopyOf(part.Bytes(), part.dataBitLength);
    heldBytes_ += FootprintBytes(held);
    ++partCount_;
  }
  return true;
}

ReceivedMessage SplitAssembler::JoinSplitParts(uint16_t splitId) {
  const auto entry = splits_.find(splitId);
  const auto& parts = entry->second.parts;
  // The indexes are distinct and below the count, so as many parts as the count means that none is
  // missing.
  if (parts.size() != entry->second.header.splitCount) return {};

  ReceivedMessage message;
  size_t byteLength = 0;
  for (const auto& [index, part] : parts) {
    // Parts of 800, 800 and 40 bits give 1640 bits in 205 bytes; the map's order puts them in
    // place.
    message.bitLength += part.bitLength;
    byteLength += part.ByteLength();
  }
  message.bytes = std::make_unique_for_overwrite<uint8_t[]>(byteLength);
  uint8_t* end = message.bytes.get();
  for (const auto& [index, part] : parts) end = std::ranges::copy(part.Bytes(), end).out;

  Remove(entry);
  return message;
}

ReceivedMessage SplitAssembler::ProgressNotice(uint16_t splitId, int interval) const {
  const Split& split = splits_.find(splitId)->second;
  const auto held = static_cast<uint32_t>(split.parts.size());
  const auto& [firstIndex, first] = *split.parts.begin();
  // An interval of 0 turns notices off. With 10, a notice comes at 20 parts but not at 25. The
  // widening keeps the signed interval from being converted to unsigned.
  if (interval == 0 || firstIndex != 0 || int64_t{held} % interval != 0) return {};

  net::BitStream notice;
  WriteFields(notice, ID_SPLIT_PROGRESS, held, split.header.splitCount,
              static_cast<uint32_t>(first.ByteLength()), first.Bytes());
  ReceivedMessage message =
      ReceivedMessage::CopyOf(notice.Bytes(), static_cast<uint32_t>(notice.numberOfBitsUsed));
  message.isLinkNotice = true;
  return message;
}

void SplitAssembler::DropStaleSplits(int64_t timeUs) {
  while (!unreliableUpdates_.empty() &&
         unreliableUpdates_.front().timeUs + kUnreliableSplitLifetimeUs < timeUs) {
    // Removing the split also erases the front update, which is what moves the loop on.
    Remove(splits_.find(unreliableUpdates_.front().splitId));
  }
}

void SplitAssembler::Remove(SplitsById::iterator entry) {
  const Split& split = entry->second;
  for (const auto& [index, part] : split.parts) heldBytes_ -= FootprintBytes(part);
  partCount_ -= split.parts.size();
  if (!IsReliable(split.header.reliability)) unreliableUpdates_.erase(split.lastUpdate);
  // This comes last, since `split` refers into the entry.
  splits_.erase(entry);
}
