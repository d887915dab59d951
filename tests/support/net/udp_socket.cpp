#include "support/net/udp_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The system grants as much of it as its settings allow.
constexpr int kReceiveBufferBytes = 4 << 20;

PlayerID ToPlayerID(const sockaddr_in& address) {
  return {address.sin_addr.s_addr, ntohs(address.sin_port)};
}

}  // namespace

sockaddr_in ToSocketAddress(PlayerID id) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = id.binaryAddress;
  address.sin_port = htons(id.port);
  return address;
}

UdpSocket::UdpSocket(const char* dottedAddress, uint16_t port)
    : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
  sockaddr_in address = ToSocketAddress(MakePlayerID(dottedAddress, port));
  socklen_t length = sizeof address;
  if (bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror(dottedAddress);
    std::abort();
  }
  address_ = ToPlayerID(address);
  setsockopt(socket_.Get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof(int));
}

void UdpSocket::SendTo(PlayerID target, std::span<const uint8_t> datagram) const {
  const sockaddr_in address = ToSocketAddress(target);
  sendto(socket_.Get(), datagram.data(), datagram.size(), 0,
         reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::optional<std::vector<uint8_t>> UdpSocket::Receive(PlayerID* sender) const {
  uint8_t buffer[65536];
  sockaddr_in address{};
  socklen_t addressLength = sizeof address;
  const ssize_t length = recvfrom(socket_.Get(), buffer, sizeof buffer, 0,
                                  reinterpret_cast<sockaddr*>(&address), &addressLength);
  if (length < 0) return std::nullopt;
  if (sender != nullptr) *sender = ToPlayerID(address);
  return std::vector<uint8_t>(buffer, buffer + length);
}

void UdpSocket::Drain(const std::function<void(std::span<const uint8_t>)>& handle) const {
  constexpr int kBatch = 16;
  uint8_t buffers[kBatch][2048];
  iovec places[kBatch];
  mmsghdr headers[kBatch] = {};
  for (int i = 0; i < kBatch; ++i) {
    places[i] = {buffers[i], sizeof buffers[i]};
    headers[i].msg_hdr.msg_iov = &places[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }

  for (int count = kBatch; count == kBatch;) {
    count = recvmmsg(socket_.Get(), headers, kBatch, MSG_DONTWAIT, nullptr);
    for (int i = 0; i < count; ++i) handle({buffers[i], headers[i].msg_len});
  }
}
