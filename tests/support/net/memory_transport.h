// A peer's datagrams in memory, in place of its socket, for a peer driven on the test's thread
// (`NetPeer::DriveFromCaller`): what the peer sends piles up in `Sent`, and what the test hands it
// with `Deliver` is what its next read finds, in that order. Its storage comes from `memory`, so
// that a test can tell the peer's own memory from the transport's. One thread: the one that drives
// the peer.
#pragma once

#include <cstdint>
#include <deque>
#include <memory_resource>
#include <span>
#include <vector>

#include "net/peer/datagram_transport.h"
#include "net/wire/player_id.h"

struct MemoryDatagram {
  std::pmr::vector<uint8_t> bytes;
  PlayerID address;  // The target of a sent one, the sender of a delivered one.
  // Sent alone, outside every link (`SendOne`), rather than in a link's batch.
  bool isOutsideLinks = false;
};

class MemoryTransport final : public DatagramTransport {
 public:
  explicit MemoryTransport(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : sent_(memory), waiting_(memory) {}

  // What the peer has sent since the caller last took it, oldest first.
  std::pmr::vector<MemoryDatagram>& Sent() { return sent_; }
  // For the peer's next read.
  void Deliver(std::span<const uint8_t> datagram, PlayerID sender);
  bool HasWaiting() const { return !waiting_.empty(); }

  size_t Receive(int socket, ReceiveBatch& batch) override;
  void Send(int socket, SendBatch& batch) override;
  int SendOne(int socket, std::span<const uint8_t> datagram, PlayerID target) override;

 private:
  void Keep(std::span<const uint8_t> datagram, PlayerID target, bool isOutsideLinks);

  std::pmr::vector<MemoryDatagram> sent_;
  std::pmr::deque<MemoryDatagram> waiting_;
};
