// The peer's UDP socket, and the scrambling of the datagrams that game clients send. Receiving and
// the batches belong to the network thread and its send lanes; the single sends may come from any
// thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/delivery/link_interfaces.h"
#include "net/peer/datagram_transport.h"
#include "net/wire/client_constants.h"
#include "net/wire/player_id.h"

namespace SocketLayer {

// The longest datagram read; the socket cuts longer ones.
inline constexpr size_t kMaxDatagramBytes = 576;
// What a socket asks the system to hold of its datagrams on their way out. The system counts each
// datagram with its bookkeeping, about twice its bytes, and reports twice what was asked: so this
// holds a few batches of the longest datagrams, and a batch is refused only when the way out is
// behind by more than that.
inline constexpr int kSendBufferBytes = 262144;

// Sockets need no process-wide start-up on this platform. The layer still keeps the flag of one
// that it sets before `main` and clears at exit, for callers that ask whether it is up.
bool IsInitialised();
// The start-up that other platforms need; here it has nothing to do and always succeeds.
inline int Startup() { return 1; }

// A non-blocking UDP socket, or -1. `blocking` is ignored. A bind address that is not dotted text
// gives -1 rather than a socket that hears nothing. On a port of the caller's choice, other
// sockets may send for it (`OpenSenderOf`).
int CreateBoundSocket(uint16_t port, bool blocking, const char* forceHostAddress);
// A non-blocking socket that sends from `socket`'s address and port and hears nothing: all that
// arrives there still comes to `socket`. It asks to be told of what the way out drops, and so is
// given the network's error reports, which its sender must drop (`SendBatch`). Threads that send
// much at once each send on one of their own, so that they do not contend for the counters of one
// socket. -1 when `socket` can have none, as a socket on a port that the system chose cannot.
int OpenSenderOf(int socket);
void CloseSocket(int socket);
// Lets the kernel hold up to `bytes` of datagrams that wait to be read. Beyond the system's limit
// (net.core.rmem_max) only a privileged process gets it; others get the limit. Returns what the
// socket holds now, read back, or -1 when it cannot be read.
int SetReceiveBufferBytes(int socket, int bytes);
// Gives a socket a default target. Returns the socket.
int Connect(int socket, uint32_t binaryAddress, uint16_t port);

// What a single send came to. Failure is not 0, so that no caller can take it for success by
// testing the result as a truth value: success is `kSent` alone.
inline constexpr int kNoSocket = -1;
inline constexpr int kSent = 0;
inline constexpr int kRefused = 1;  // The system would not take it, or the address was none.

// `kNoSocket`, `kSent` or `kRefused`. Sends once, and again only when interrupted.
int SendDatagram(int socket, std::span<const uint8_t> datagram, uint32_t binaryAddress,
                 uint16_t port);
inline int SendDatagram(int socket, std::span<const uint8_t> datagram, PlayerID target) {
  return SendDatagram(socket, datagram, target.binaryAddress, target.port);
}

// As `SendDatagram`, to a dotted address; `kRefused` when the text is none.
int SendDatagramToHost(int socket, std::span<const uint8_t> datagram, const char* dottedAddress,
                       uint16_t port);

// 0 when it cannot be read.
uint16_t GetBoundPort(int socket);

// The addresses of this machine's own name, in the order of the answer, at most 10.
std::vector<std::string> ListLocalAddresses();

// A dotted text as it is, or the first address of a name; nothing when neither.
std::optional<uint32_t> ResolveHostName(const char* host);

}  // namespace SocketLayer

// Turns what a game client sends back into plain bytes. The key comes from the port that the
// server was configured with, which clients know, not from the one that it bound.
class Unscrambler {
 public:
  void SetKey(uint16_t port);

  // Writes `scrambled` less its check byte to `plain`, which must be as long. Nothing when the
  // check byte does not match.
  std::optional<size_t> UnscrambleDatagram(std::span<const uint8_t> scrambled,
                                           uint8_t* plain) const;

 private:
  // What a keyed byte stands for: the substitution of the byte with the key taken off.
  std::array<uint8_t, 256> keyedSubstitution_ = kSubstitutionTable;
};

// Scrambles `plain` for a server listening on `port`, check byte first, into `out`, which holds
// one byte more. For peers that speak to game servers as a client.
void ScrambleDatagram(std::span<const uint8_t> plain, uint16_t port, uint8_t* out);

// Reads the datagrams waiting on a socket, many per system call.
class ReceiveBatch {
 public:
  static constexpr size_t kCapacity = 64;

  ReceiveBatch();

  // The number read, 0 when nothing waits or the read failed.
  size_t Receive(int socket);
  // For a transport other than the socket: datagram `i` of the batch, cut to the buffer as the
  // socket would cut it.
  void Put(size_t i, std::span<const uint8_t> datagram, PlayerID sender);
  std::span<const uint8_t> Datagram(size_t i) const { return {buffers_[i].data(), lengths_[i]}; }
  PlayerID Sender(size_t i) const;

 private:
  std::array<std::array<uint8_t, SocketLayer::kMaxDatagramBytes>, kCapacity> buffers_{};
  std::array<size_t, kCapacity> lengths_{};
  std::array<sockaddr_storage, kCapacity> senders_{};
  std::array<iovec, kCapacity> vectors_{};
  std::array<mmsghdr, kCapacity> headers_{};
};

// Collects the datagrams of a cycle and sends them many per system call. What the system refuses
// is dropped at once and counted: when the socket's buffer is full, the way out is behind by more
// than the buffer holds, and waiting for room would only hold up all that is still to send.
class SendBatch final : public DatagramSink {
 public:
  static constexpr size_t kCapacity = 64;

  SendBatch();

  // With `scramble`, each datagram is scrambled for the server on the target's port. What the
  // system refuses is added to `refused` when it is given. `hearsErrors`: the socket asks for the
  // network's error reports (as `OpenSenderOf` makes it), which each send on it then drops.
  void Begin(int socket, bool scramble, std::atomic<uint64_t>* refused = nullptr,
             DatagramTransport& transport = SocketTransport(), bool hearsErrors = false) {
    socket_ = socket;
    scramble_ = scramble;
    refused_ = refused;
    transport_ = &transport;
    hearsErrors_ = hearsErrors;
  }
  void SendDatagram(std::span<const uint8_t> datagram, PlayerID target) override {
    SendDatagram(datagram, target, nullptr);
  }
  // The same, and a refusal of the datagram is added to `tally` too when it is given.
  void SendDatagram(std::span<const uint8_t> datagram, PlayerID target, RefusedTally* tally);
  bool IsEmpty() const { return count_ == 0; }
  bool IsFull() const { return count_ == kCapacity; }
  // Sends what the batch holds through its transport, and empties it. True when the socket's
  // buffer or the queue of the way out was full.
  bool Flush();
  // Drops what the batch holds, unsent, and counts it as the system's refusals are counted.
  void Refuse();

  // For the transports: the socket's sends the batch on `socket`, another reads its datagrams.
  void SendOnSocket(int socket);
  size_t Count() const { return count_; }
  std::span<const uint8_t> Datagram(size_t i) const {
    return {buffers_[i].data(), vectors_[i].iov_len};
  }
  PlayerID Target(size_t i) const {
    return {targets_[i].sin_addr.s_addr, ntohs(targets_[i].sin_port)};
  }

 private:
  // Counts and charges the refusal of the datagrams from `done` to `end`, and moves `done` there.
  void RefuseUpTo(size_t end, size_t& done, size_t& refused);

  int socket_ = -1;
  bool scramble_ = false;
  bool hearsErrors_ = false;
  bool wasWayOutFull_ = false;  // In the last `Flush`.
  std::atomic<uint64_t>* refused_ = nullptr;
  DatagramTransport* transport_ = &SocketTransport();
  size_t count_ = 0;
  std::array<std::array<uint8_t, SocketLayer::kMaxDatagramBytes + 1>, kCapacity> buffers_{};
  std::array<sockaddr_in, kCapacity> targets_{};
  std::array<RefusedTally*, kCapacity> tallies_{};
  std::array<iovec, kCapacity> vectors_{};
  std::array<mmsghdr, kCapacity> headers_{};
};
