// Where a peer's datagrams are read and written: its socket, or, for a test that drives the peer's
// cycle on its own thread (`NetPeer::DriveFromCaller`), memory. A peer takes its transport once,
// when it starts, and every batch then goes through it: one call a batch, whichever it is.
// The socket's transport serves any thread; another says which threads may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/wire/player_id.h"

class ReceiveBatch;
class SendBatch;

class DatagramTransport {
 public:
  // Reads what waits for `socket` into `batch`; the number read, 0 when nothing waits.
  virtual size_t Receive(int socket, ReceiveBatch& batch) = 0;
  // Sends every datagram that `batch` holds, from `socket`.
  virtual void Send(int socket, SendBatch& batch) = 0;
  // Sends one datagram from `socket`; the result as `SocketLayer::SendDatagram` gives it.
  virtual int SendOne(int socket, std::span<const uint8_t> datagram, PlayerID target) = 0;

 protected:
  ~DatagramTransport() = default;
};

// The system's sockets, for every peer that is given no other transport.
DatagramTransport& SocketTransport();
