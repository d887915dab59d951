// A plain UDP socket on a loopback address, which never blocks. It does not set SO_REUSEADDR, so it
// also serves to keep a port from a server. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <netinet/in.h>

#include "base/file_descriptor.h"
#include "net/wire/player_id.h"

// The system's form of an address, for a caller that sends with its own calls.
sockaddr_in ToSocketAddress(PlayerID id);

class UdpSocket {
 public:
  // Port 0 is any free one. Ends the process when the address cannot be bound.
  explicit UdpSocket(const char* dottedAddress = "127.0.0.1", uint16_t port = 0);

  PlayerID Address() const { return address_; }
  int Descriptor() const { return socket_.Get(); }

  void SendTo(PlayerID target, std::span<const uint8_t> datagram) const;

  // The next waiting datagram, of any length.
  std::optional<std::vector<uint8_t>> Receive(PlayerID* sender = nullptr) const;

  // Hands over every waiting datagram, cut to 2048 bytes, and allocates nothing.
  void Drain(const std::function<void(std::span<const uint8_t>)>& handle) const;

 private:
  FileDescriptor socket_;
  PlayerID address_;
};
