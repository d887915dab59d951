#include "net/peer/socket_layer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "base/resolver.h"
#include "net/wire/client_constants.h"

namespace {

// Set before `main` runs and cleared at exit; it has no other effect on this platform.
struct ProcessSockets {
  ProcessSockets() { initialised = true; }
  ~ProcessSockets() { initialised = false; }
  bool initialised = false;
};

ProcessSockets g_processSockets;

constexpr int kReceiveBufferBytes = 262144;
constexpr size_t kMaxLocalAddresses = 10;

void SetOption(int socket, int name, int value) {
  setsockopt(socket, SOL_SOCKET, name, &value, sizeof value);
}

// Beyond the system's limit only a privileged process gets it; others get the limit.
void SetSendBuffer(int socket) {
  const int bytes = SocketLayer::kSendBufferBytes;
  if (setsockopt(socket, SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) != 0) {
    SetOption(socket, SO_SNDBUF, bytes);
  }
}

// A game datagram is never longer than the smallest way that carries the game, so a socket sends
// its datagrams marked not to be cut on the way, without looking up the way's limit: the kernel
// then stamps no identity for putting pieces together again, which costs an update of a counter
// that all datagrams to one address share. `cut` gives the kernel's usual choice back.
void SetCutting(int socket, bool cut) {
  const int choice = cut ? IP_PMTUDISC_WANT : IP_PMTUDISC_PROBE;
  setsockopt(socket, IPPROTO_IP, IP_MTU_DISCOVER, &choice, sizeof choice);
}

// A socket that only sends asks to be told when the way out drops a datagram (a full queue of
// the uplink's shaper, say), which the system otherwise hides: it is then refused like one that
// met a full buffer, and its link takes it back. The same ask queues the network's error reports
// on the socket, up to its receive buffer, and may make the next send fail with the error of the
// first one queued, the datagram untried.
void AskForErrors(int socket) {
  const int on = 1;
  setsockopt(socket, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
}

// Empties the socket's queue of error reports, which nothing reads: they tell of datagrams gone
// long ago, to players who may have left.
void DropErrorReports(int socket) {
  uint8_t byte;
  iovec vector{&byte, 1};
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  while (recvmsg(socket, &header, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
  }
}

const std::array<uint8_t, 256>& InverseSubstitution() {
  static const std::array<uint8_t, 256> inverse = [] {
    std::array<uint8_t, 256> table{};
    for (size_t plain = 0; plain < table.size(); ++plain) {
      table[kSubstitutionTable[plain]] = static_cast<uint8_t>(plain);
    }
    return table;
  }();
  return inverse;
}

// Makes `socket`, before it is bound, the first of a group of sockets on its port, every one of
// which sends from that port while all that arrives on it comes to `socket` alone: the group's
// program picks the first of them for every datagram. Without the program, the group would share
// out what arrives, so the socket stays alone when the program cannot be had.
void LeadSendingGroup(int socket) {
  SetOption(socket, SO_REUSEPORT, 1);
  sock_filter pickFirst[] = {{BPF_RET | BPF_K, 0, 0, 0}};
  const sock_fprog program{1, pickFirst};
  if (setsockopt(socket, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) != 0) {
    SetOption(socket, SO_REUSEPORT, 0);
  }
}

uint8_t KeyOfPort(uint16_t port) { return static_cast<uint8_t>(port ^ kPortKeyConstant); }

}  // namespace

namespace SocketLayer {

bool IsInitialised() { return g_processSockets.initialised; }

int CreateBoundSocket(uint16_t port, bool /*blocking*/, const char* forceHostAddress) {
  sockaddr_in address = MakeSocketAddress(INADDR_ANY, port);
  if (forceHostAddress && *forceHostAddress) {
    const std::optional<uint32_t> parsed = ParseDottedAddress(std::string_view(forceHostAddress));
    if (!parsed) return -1;
    address.sin_addr.s_addr = *parsed;
  }

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Only for a port of the caller's choice: with it, the kernel may hand the same free port to two
  // sockets that both ask for any, and their peers would take the two for one.
  if (port != 0) {
    SetOption(fd, SO_REUSEADDR, 1);
    LeadSendingGroup(fd);
  }
  SetOption(fd, SO_RCVBUF, kReceiveBufferBytes);
  SetSendBuffer(fd);
  [[maybe_unused]] const int changed = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  assert(changed == 0);
  SetOption(fd, SO_BROADCAST, 1);
  SetCutting(fd, false);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int OpenSenderOf(int socket) {
  int isGrouped = 0;
  socklen_t length = sizeof isGrouped;
  if (getsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &isGrouped, &length) != 0 || !isGrouped) {
    return -1;
  }
  sockaddr_in address{};
  length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  SetOption(fd, SO_REUSEPORT, 1);
  SetSendBuffer(fd);
  SetCutting(fd, false);
  AskForErrors(fd);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int SetReceiveBufferBytes(int socket, int bytes) {
  if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
    SetOption(socket, SO_RCVBUF, bytes);
  }
  // The kernel keeps twice what it grants, the half beyond for its own bookkeeping, and reads that
  // back.
  int kept = 0;
  socklen_t length = sizeof kept;
  if (getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &kept, &length) != 0) return -1;
  return kept / 2;
}

void CloseSocket(int socket) {
  if (socket >= 0) close(socket);
}

int Connect(int socket, uint32_t binaryAddress, uint16_t port) {
  assert(socket != -1);
  const sockaddr_in target = MakeSocketAddress(binaryAddress, port);
  connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  return socket;
}

int SendDatagram(int socket, std::span<const uint8_t> datagram, uint32_t binaryAddress,
                 uint16_t port) {
  if (socket < 0) return kNoSocket;
  const sockaddr_in target = MakeSocketAddress(binaryAddress, port);
  const auto send = [&] {
    ssize_t sent;
    do {
      sent = sendto(socket, datagram.data(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&target), sizeof target);
    } while (sent < 0 && errno == EINTR);
    return sent;
  };
  ssize_t sent = send();
  if (sent < 0 && errno == EMSGSIZE) {
    // Longer than the way out takes whole, as a long query answer can be: this one is let be cut.
    // Whatever another thread sends meanwhile may be cut as well, which none of theirs needs.
    static std::mutex cutting;
    const std::lock_guard lock(cutting);
    SetCutting(socket, true);
    sent = send();
    SetCutting(socket, false);
  }
  return sent < 0 ? kRefused : kSent;
}

int SendDatagramToHost(int socket, std::span<const uint8_t> datagram, const char* dottedAddress,
                       uint16_t port) {
  if (socket < 0) return kNoSocket;
  const std::optional<uint32_t> address =
      dottedAddress ? ParseDottedAddress(std::string_view(dottedAddress)) : std::nullopt;
  return address ? SendDatagram(socket, datagram, *address, port) : kRefused;
}

uint16_t GetBoundPort(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

std::vector<std::string> ListLocalAddresses() {
  char name[81] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  std::vector<std::string> texts;
  for (const uint32_t address : ResolveAllAddresses(name)) {
    if (texts.size() == kMaxLocalAddresses) break;
    texts.push_back(FormatDottedAddress(address));
  }
  return texts;
}

std::optional<uint32_t> ResolveHostName(const char* host) {
  if (!host) return std::nullopt;
  if (const std::optional<uint32_t> dotted = ParseDottedAddress(std::string_view(host)))
    return dotted;
  return ResolveAddress(host);
}

}  // namespace SocketLayer

void Unscrambler::SetKey(uint16_t port) {
  const uint8_t key = KeyOfPort(port);
  for (size_t scrambled = 0; scrambled < keyedSubstitution_.size(); ++scrambled) {
    keyedSubstitution_[scrambled] = kSubstitutionTable[scrambled ^ key];
  }
}

// Every datagram from a client passes here, so the bytes go eight at a time, the keyed ones through
// a table of their own, and the check is folded from whole words: the masked bytes' sum is the
// mask of the bytes' sum. The tables are read through local pointers, which the stores to `plain`
// cannot change.
std::optional<size_t> Unscrambler::UnscrambleDatagram(std::span<const uint8_t> scrambled,
                                                      uint8_t* plain) const {
  if (scrambled.empty()) return std::nullopt;
  const size_t length = scrambled.size() - 1;
  const uint8_t* const in = scrambled.data() + 1;
  const uint8_t* const direct = kSubstitutionTable.data();
  const uint8_t* const keyed = keyedSubstitution_.data();
  uint64_t foldedWords = 0;
  size_t i = 0;
  // Only the bytes at odd positions after the check byte carry the key.
  for (; i + sizeof foldedWords <= length; i += sizeof foldedWords) {
    plain[i] = direct[in[i]];
    plain[i + 1] = keyed[in[i + 1]];
    plain[i + 2] = direct[in[i + 2]];
    plain[i + 3] = keyed[in[i + 3]];
    plain[i + 4] = direct[in[i + 4]];
    plain[i + 5] = keyed[in[i + 5]];
    plain[i + 6] = direct[in[i + 6]];
    plain[i + 7] = keyed[in[i + 7]];
    uint64_t word;
    std::memcpy(&word, plain + i, sizeof word);
    foldedWords ^= word;
  }
  uint8_t folded = 0;
  for (; i < length; ++i) {
    plain[i] = (i % 2 == 0 ? direct : keyed)[in[i]];
    folded ^= plain[i];
  }
  foldedWords ^= foldedWords >> 32;
  foldedWords ^= foldedWords >> 16;
  foldedWords ^= foldedWords >> 8;
  folded ^= static_cast<uint8_t>(foldedWords);
  if ((folded & kCheckMask) != scrambled[0]) return std::nullopt;
  return length;
}

void ScrambleDatagram(std::span<const uint8_t> plain, uint16_t port, uint8_t* out) {
  const std::array<uint8_t, 256>& inverse = InverseSubstitution();
  const uint8_t key = KeyOfPort(port);
  uint8_t check = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    check ^= plain[i] & kCheckMask;
    out[i + 1] = static_cast<uint8_t>(inverse[plain[i]] ^ (i % 2 == 1 ? key : 0));
  }
  out[0] = check;
}

ReceiveBatch::ReceiveBatch() {
  for (size_t i = 0; i < kCapacity; ++i) {
    vectors_[i] = {buffers_[i].data(), buffers_[i].size()};
    headers_[i].msg_hdr.msg_iov = &vectors_[i];
    headers_[i].msg_hdr.msg_iovlen = 1;
    headers_[i].msg_hdr.msg_name = &senders_[i];
  }
}

size_t ReceiveBatch::Receive(int socket) {
  for (mmsghdr& header : headers_) {
    header.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    header.msg_hdr.msg_flags = 0;
  }
  int count;
  do {
    count = recvmmsg(socket, headers_.data(), kCapacity, MSG_DONTWAIT, nullptr);
  } while (count < 0 && errno == EINTR);
  if (count <= 0) return 0;
  // A longer datagram is cut to the buffer; only the bytes that it holds count.
  for (int i = 0; i < count; ++i) {
    lengths_[i] = std::min<size_t>(headers_[i].msg_len, SocketLayer::kMaxDatagramBytes);
  }
  return static_cast<size_t>(count);
}

void ReceiveBatch::Put(size_t i, std::span<const uint8_t> datagram, PlayerID sender) {
  lengths_[i] = std::min(datagram.size(), SocketLayer::kMaxDatagramBytes);
  std::copy_n(datagram.begin(), lengths_[i], buffers_[i].begin());
  senders_[i] = {};
  reinterpret_cast<sockaddr_in&>(senders_[i]) =
      MakeSocketAddress(sender.binaryAddress, sender.port);
}

PlayerID ReceiveBatch::Sender(size_t i) const {
  const auto& address = reinterpret_cast<const sockaddr_in&>(senders_[i]);
  return {address.sin_addr.s_addr, ntohs(address.sin_port)};
}

SendBatch::SendBatch() {
  for (size_t i = 0; i < kCapacity; ++i) {
    headers_[i].msg_hdr.msg_iov = &vectors_[i];
    headers_[i].msg_hdr.msg_iovlen = 1;
    headers_[i].msg_hdr.msg_name = &targets_[i];
    headers_[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
  }
}

void SendBatch::SendDatagram(std::span<const uint8_t> datagram, PlayerID target,
                             RefusedTally* tally) {
  if (socket_ < 0 || datagram.size() > SocketLayer::kMaxDatagramBytes) return;
  if (count_ == kCapacity) Flush();
  uint8_t* const buffer = buffers_[count_].data();
  size_t length = datagram.size();
  if (scramble_) {
    ScrambleDatagram(datagram, target.port, buffer);
    ++length;
  } else {
    std::copy(datagram.begin(), datagram.end(), buffer);
  }
  vectors_[count_] = {buffer, length};
  targets_[count_] = MakeSocketAddress(target.binaryAddress, target.port);
  tallies_[count_] = tally;
  ++count_;
}

void SendBatch::RefuseUpTo(size_t end, size_t& done, size_t& refused) {
  refused += end - done;
  for (; done < end; ++done) {
    // The link counted the datagram as it was before scrambling.
    if (tallies_[done]) tallies_[done]->Add(vectors_[done].iov_len - (scramble_ ? 1 : 0));
  }
}

void SendBatch::Refuse() {
  size_t done = 0;
  size_t refused = 0;
  RefuseUpTo(count_, done, refused);
  if (refused_ && refused != 0) refused_->fetch_add(refused, std::memory_order_relaxed);
  count_ = 0;
}

bool SendBatch::Flush() {
  if (count_ == 0) return false;
  wasWayOutFull_ = false;
  transport_->Send(socket_, *this);
  count_ = 0;
  return wasWayOutFull_;
}

void SendBatch::SendOnSocket(int socket) {
  size_t done = 0;
  size_t refused = 0;
  const auto refuse = [&](size_t end) { RefuseUpTo(end, done, refused); };
  // The datagram that was tried again after the error reports were dropped.
  size_t retried = SIZE_MAX;
  while (done < count_) {
    const int sent = sendmmsg(socket, &headers_[done], static_cast<unsigned>(count_ - done), 0);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
      // The socket's buffer, or the queue of the way out, is full: the rest of the batch would
      // find it as full.
      refuse(count_);
      wasWayOutFull_ = true;
    } else if (retried != done) {
      // On a socket that asks for errors this may be the report of an earlier datagram, which
      // the system gives in place of trying this one (see `AskForErrors`).
      DropErrorReports(socket);
      retried = done;
    } else {
      // A datagram that the system refuses for its own sake (an unreachable target, say) costs
      // only itself.
      refuse(done + 1);
    }
  }
  if (refused_ && refused != 0) refused_->fetch_add(refused, std::memory_order_relaxed);
  // Nothing reads them, and they would fill the socket's receive buffer.
  if (hearsErrors_) DropErrorReports(socket);
}

namespace {

class SystemSockets final : public DatagramTransport {
 public:
  size_t Receive(int socket, ReceiveBatch& batch) override { return batch.Receive(socket); }
  void Send(int socket, SendBatch& batch) override { batch.SendOnSocket(socket); }
  int SendOne(int socket, std::span<const uint8_t> datagram, PlayerID target) override {
    return SocketLayer::SendDatagram(socket, datagram, target);
  }
};

}  // namespace

DatagramTransport& SocketTransport() {
  static SystemSockets sockets;
  return sockets;
}
