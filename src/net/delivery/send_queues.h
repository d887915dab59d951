// The messages of one link that have not been sent yet, one queue for each priority. A message lies
// in a block together with its data, so queuing it is one copy, and a backlog costs little more
// than its bytes and is given back as it drains.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>

#include "net/delivery/internal_packet.h"

class SendQueues {
 public:
  SendQueues() = default;
  // A queue points into its own list.
  SendQueues(const SendQueues&) = delete;
  SendQueues& operator=(const SendQueues&) = delete;

#pragma pack(push, 1)
  // What precedes a message's data in a block.
  struct Entry {
    int64_t creationTimeUs;
    uint32_t splitIndex;
    uint32_t splitCount;
    uint16_t splitId;
    MessageNumberType messageNumber;
    uint16_t orderingIndex;
    uint16_t dataBitLength;
    uint8_t reliability;
    uint8_t orderingChannel;

    static Entry At(const uint8_t* bytes) {
      Entry entry;
      std::memcpy(&entry, bytes, sizeof entry);
      return entry;
    }

    size_t SizeWithData() const { return sizeof(Entry) + BitsToBytes(dataBitLength); }
  };
#pragma pack(pop)

  // Copies a message that fits a datagram, `entry` and then its data, into the queue of
  // `priority`. Inline, so that the caller's fields go straight into the block rather than through
  // a record in memory that would be read back at once.
  void Push(PacketPriority priority, const Entry& entry, const uint8_t* data) {
    const size_t size = entry.SizeWithData();
    Queue& queue = QueueOf(priority);
    if (!HasRoom(queue, size)) AddBlock(queue);
    uint8_t* const at = queue.back->bytes.data() + queue.backWriteAt;
    std::memcpy(at, &entry, sizeof entry);
    CopyData(at + sizeof entry, data, size - sizeof entry);
    queue.backWriteAt += size;
    heldBytes_ += size;
    ++queue.size;
  }

  // Copies `record`, which fits a datagram, into the queue of its priority.
  void Push(const InternalPacket& record);

  // The queue must hold a message. Its data stays valid until it is popped.
  InternalPacket Peek(PacketPriority priority) const;
  void Pop(PacketPriority priority);

  uint32_t Size(PacketPriority priority) const { return QueueOf(priority).size; }
  bool IsEmpty() const { return heldBytes_ == 0; }
  // Drops every message and gives back every block.
  void Clear() {
    heldBytes_ = 0;
    spareBlocks_.clear();
    queues_ = {};
  }

  // Removes the sequenced messages of `channel` and keeps the order of the others.
  void DropSequencedInQueue(uint8_t channel, PacketPriority priority);
  // Removes the unreliable messages queued before `timeUs` from the head of each queue, up to the
  // first message that stays, so that the order of what is left is kept. The last message of a
  // queue stays: nothing newer stands in for it.
  void DropUnreliableQueuedBefore(int64_t timeUs);

 private:
  struct Block {
    // Not defaulted, which would clear the bytes.
    Block() {}

    size_t end = 0;  // Of every block but its queue's last, whose end the queue keeps.
    std::array<uint8_t, 2048> bytes;
  };

  // Where a queue reads and writes is kept here, beside its count, so that neither queuing nor
  // taking a message reads anything from its block but the message: among a thousand links, a
  // link's blocks are seldom in the cache. Only the first block is read from, and only the last
  // written to.
  struct Queue {
    std::list<Block> blocks;  // None of them is empty, but the only one of an empty queue.
    Block* back = nullptr;    // `blocks.back()`, or null while there is none.
    size_t frontReadAt = 0;
    size_t backWriteAt = 0;
    uint32_t size = 0;

    const uint8_t* Head() const { return blocks.front().bytes.data() + frontReadAt; }
    size_t EndOf(const Block& block) const { return &block == back ? backWriteAt : block.end; }
  };

  static bool HasRoom(const Queue& queue, size_t size) {
    return queue.back != nullptr && queue.backWriteAt + size <= sizeof(Block::bytes);
  }
  // Appends a block, a spare one if there is one, to `queue`, which then writes into it.
  void AddBlock(Queue& queue);

  // Most messages are a few dozen bytes, too few for a block copy to be worth its start-up: 16 to
  // 64 bytes go as two or four 16-byte pieces from both ends, which overlap as far as the length
  // needs.
  static void CopyData(uint8_t* to, const uint8_t* from, size_t length) {
    constexpr size_t kPiece = 16;
    if (length < kPiece || length > 4 * kPiece) {
      std::memcpy(to, from, length);
      return;
    }
    const auto copyPiece = [&](size_t offset) { std::memcpy(to + offset, from + offset, kPiece); };
    copyPiece(0);
    copyPiece(length - kPiece);
    if (length > 2 * kPiece) {
      copyPiece(kPiece);
      copyPiece(length - 2 * kPiece);
    }
  }

  Queue& QueueOf(PacketPriority priority) { return queues_[static_cast<size_t>(priority)]; }
  const Queue& QueueOf(PacketPriority priority) const {
    return queues_[static_cast<size_t>(priority)];
  }

  size_t heldBytes_ = 0;
  std::list<Block> spareBlocks_;
  std::array<Queue, kPriorityCount> queues_;
};
