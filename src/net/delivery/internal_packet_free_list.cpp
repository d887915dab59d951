/*
 * Copies borrowed records into ones that own their bytes, reusing released records before
 * allocating new ones.
 */
#include "net/delivery/internal_packet_free_list.h"

#include <utility>

namespace {

constexpr size_t kMaxKeptStorageBytes = 256;

}  // namespace

InternalPacketFreeList::Record InternalPacketFreeList::Take(const InternalPacket& source) {
  Record record;
  if (free_.empty()) {
    record = std::make_unique<StoredPacket>();
  } else {
    record = std::move(free_.back());
    free_.pop_back();
  }
  static_cast<InternalPacket&>(*record) = source;
  record->storage.assign(source.data, source.data + source.Bytes().size());
  // The copied pointer still refers to the source's bytes, and assign may have moved the storage,
  // so this has to come last.
  record->data = record->storage.data();
  return record;
}

void InternalPacketFreeList::Release(Record record) {
  if (record && free_.size() < keptRecords_ && record->storage.capacity() <= kMaxKeptStorageBytes) {
    free_.push_back(std::move(record));
  }
}

void InternalPacketFreeList::DropSequencedInList(uint8_t channel,
                                                 DataStructures::ArrayList<Record>& list,
                                                 int sparedSplitId) {
  for (Record& record : list) {
    if (IsSequenced(record->reliability) && record->orderingChannel == channel &&
        record->splitId != sparedSplitId) {
      // The move leaves a null in the list, which RemoveIf then takes out; erasing here would
      // disturb the loop.
      Release(std::move(record));
    }
  }
  list.RemoveIf([](const Record& record) { return !record; });
}
