#include "support/net/memory_transport.h"

#include "net/peer/socket_layer.h"

void MemoryTransport::Deliver(std::span<const uint8_t> datagram, PlayerID sender) {
  waiting_.push_back(
      {std::pmr::vector<uint8_t>(datagram.begin(), datagram.end(), waiting_.get_allocator()),
       sender});
}

size_t MemoryTransport::Receive(int, ReceiveBatch& batch) {
  size_t count = 0;
  for (; count < ReceiveBatch::kCapacity && !waiting_.empty(); ++count) {
    batch.Put(count, waiting_.front().bytes, waiting_.front().address);
    waiting_.pop_front();
  }
  return count;
}

void MemoryTransport::Send(int, SendBatch& batch) {
  for (size_t i = 0; i < batch.Count(); ++i) Keep(batch.Datagram(i), batch.Target(i), false);
}

int MemoryTransport::SendOne(int, std::span<const uint8_t> datagram, PlayerID target) {
  Keep(datagram, target, true);
  return SocketLayer::kSent;
}

void MemoryTransport::Keep(std::span<const uint8_t> datagram, PlayerID target,
                           bool isOutsideLinks) {
  sent_.push_back(
      {std::pmr::vector<uint8_t>(datagram.begin(), datagram.end(), sent_.get_allocator()), target,
       isOutsideLinks});
}
