#include "net/delivery/send_queues.h"

#include <cstddef>
#include <cstring>

namespace {

// Enough for what a crowd of players sends to one link in a cycle.
constexpr size_t kMaxSpareBlocks = 8;

// One field of the entry at `at`, of the field's own type, loaded where it lies. A copy of the
// whole packed entry goes through the stack, and its fields' loads then wait on the copy's stores.
template <typename Field>
Field Load(const uint8_t* at, size_t offset) {
  Field value;
  std::memcpy(&value, at + offset, sizeof value);
  return value;
}

}  // namespace

void SendQueues::Push(const InternalPacket& record) {
  Push(record.priority,
       {.creationTimeUs = record.creationTimeUs,
        .splitIndex = record.splitIndex,
        .splitCount = record.splitCount,
        .splitId = record.splitId,
        .messageNumber = record.messageNumber,
        .orderingIndex = record.orderingIndex,
        .dataBitLength = static_cast<uint16_t>(record.dataBitLength),
        .reliability = static_cast<uint8_t>(record.reliability),
        .orderingChannel = record.orderingChannel},
       record.data);
}

void SendQueues::AddBlock(Queue& queue) {
  if (queue.back != nullptr) queue.back->end = queue.backWriteAt;
  if (spareBlocks_.empty()) spareBlocks_.emplace_back();
  queue.blocks.splice(queue.blocks.end(), spareBlocks_, spareBlocks_.begin());
  queue.back = &queue.blocks.back();
  queue.backWriteAt = 0;
}

InternalPacket SendQueues::Peek(PacketPriority priority) const {
  const uint8_t* const at = QueueOf(priority).Head();
  return {.messageNumber = Load<MessageNumberType>(at, offsetof(Entry, messageNumber)),
          .priority = priority,
          .reliability =
              static_cast<PacketReliability>(Load<uint8_t>(at, offsetof(Entry, reliability))),
          .orderingChannel = Load<uint8_t>(at, offsetof(Entry, orderingChannel)),
          .orderingIndex = Load<uint16_t>(at, offsetof(Entry, orderingIndex)),
          .splitId = Load<uint16_t>(at, offsetof(Entry, splitId)),
          .splitIndex = Load<uint32_t>(at, offsetof(Entry, splitIndex)),
          .splitCount = Load<uint32_t>(at, offsetof(Entry, splitCount)),
          .creationTimeUs = Load<int64_t>(at, offsetof(Entry, creationTimeUs)),
          .dataBitLength = Load<uint16_t>(at, offsetof(Entry, dataBitLength)),
          .data = at + sizeof(Entry)};
}

void SendQueues::Pop(PacketPriority priority) {
  Queue& queue = QueueOf(priority);
  const size_t size = Entry::At(queue.Head()).SizeWithData();
  queue.frontReadAt += size;
  heldBytes_ -= size;
  --queue.size;
  if (queue.frontReadAt != queue.EndOf(queue.blocks.front())) return;

  // The block that was used last is used next: it is the likeliest to be in the cache. The last
  // block stays in its queue, which drains at nearly every turn and is filled again at the next.
  queue.frontReadAt = 0;
  if (queue.size == 0) {
    queue.backWriteAt = 0;
    return;
  }
  spareBlocks_.splice(spareBlocks_.begin(), queue.blocks, queue.blocks.begin());
  if (spareBlocks_.size() > kMaxSpareBlocks) spareBlocks_.pop_back();
}

void SendQueues::DropSequencedInQueue(uint8_t channel, PacketPriority priority) {
  for (uint32_t left = Size(priority); left > 0; --left) {
    const InternalPacket record = Peek(priority);
    if (!IsSequenced(record.reliability) || record.orderingChannel != channel) Push(record);
    Pop(priority);
  }
}

void SendQueues::DropUnreliableQueuedBefore(int64_t timeUs) {
  for (int queue = 0; queue < kPriorityCount; ++queue) {
    const auto priority = static_cast<PacketPriority>(queue);
    while (Size(priority) > 1) {
      const InternalPacket head = Peek(priority);
      if (IsReliable(head.reliability) || head.creationTimeUs >= timeUs) break;
      Pop(priority);
    }
  }
}
