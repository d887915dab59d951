// Recycles the records that a link must keep beyond one call, each with the room for its data, so
// that steady traffic allocates nothing. It belongs to one link.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/containers/array_list.h"
#include "net/delivery/internal_packet.h"

// A record whose `data` points into its own `storage`.
struct StoredPacket : InternalPacket {
  std::vector<uint8_t> storage;
  // While it waits for its acknowledgement: its first and its last sending, and of its latest
  // resends, those that flow control counted as losses in a row, since the first of them.
  int64_t firstSentUs = 0;
  int64_t lastSentUs = 0;
  int64_t countedSinceUs = 0;
  uint32_t countedResends = 0;
};

class InternalPacketFreeList {
 public:
  // A link keeps as many free records as its busiest moment needed at once, and at least this many.
  // Together with the records in use that is never more than the link once held.
  static constexpr size_t kMinKeptRecords = 64;

  using Record = std::unique_ptr<StoredPacket>;

  // A copy of `source` and of its data.
  Record Take(const InternalPacket& source);
  // Null is ignored.
  void Release(Record record);
  void FreeAll() { free_ = std::vector<Record>(); }
  void KeepUpTo(size_t count) { keptRecords_ = std::max(keptRecords_, count); }

  // Releases the sequenced messages of `channel` in `list`, but for the parts of the split message
  // `sparedSplitId`; -1 spares none.
  void DropSequencedInList(uint8_t channel, DataStructures::ArrayList<Record>& list,
                           int sparedSplitId = -1);

 private:
  std::vector<Record> free_;
  size_t keptRecords_ = kMinKeptRecords;
};
