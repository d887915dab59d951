/*
 * Runs TCP connections on a worker thread and trades blocks, packets and connection events with
 * the user's thread through queues. Start opens the optional listening socket and launches
 * RunWorker, whose passes send queued blocks, adopt an outgoing connection, serve a close request
 * and then poll the sockets. Connect does its blocking work on the caller's thread and hands over
 * the finished socket, so the client list belongs to the worker alone while it runs. Shutdown must
 * join the worker before it touches that list.
 */
#include "net_extensions/tcp/tcp_interface.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/clock.h"
#include "base/resolver.h"

namespace {

constexpr int kReadinessWaitMs = 25;
constexpr int kIdleSleepMs = 50;
constexpr int kConnectPauseMs = 30;
constexpr size_t kReceiveBufferSize = 8096;

// The address keeps its network byte order and only the port is converted: port bytes 0x1F 0x90
// give 8080.
PlayerID PeerIdOf(const sockaddr_in& address) {
  return {address.sin_addr.s_addr, ntohs(address.sin_port)};
}

}  // namespace

TCPInterface::~TCPInterface() { Shutdown(); }

bool TCPInterface::Start(uint16_t port, uint16_t maxIncomingConnections) {
  if (started_.load(std::memory_order_acquire)) return false;
  if (maxIncomingConnections > 0) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) return false;
    const int reuse = 1;
    // Lets bind succeed while connections of an earlier run on this port still linger in
    // TIME_WAIT.
    setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in address = MakeSocketAddress(htonl(INADDR_ANY), port);
    if (bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket.Get(), maxIncomingConnections) != 0) {
      return false;
    }
    listenSocket_ = std::move(socket);
  }
  // Raised before the thread exists, because RunWorker loops on it: a worker that saw false would
  // end at once.
  started_.store(true, std::memory_order_release);
  try {
    worker_ = std::thread(&TCPInterface::RunWorker, this);
  } catch (const std::system_error&) {
    started_.store(false, std::memory_order_release);
    listenSocket_.Close();
    return false;
  }
  return true;
}

void TCPInterface::Shutdown() {
  // The exchange lets one call through per start, so the destructor after an explicit Shutdown
  // never joins a thread twice.
  if (!started_.exchange(false, std::memory_order_acq_rel)) return;
  worker_.join();
  // What the user queued before stopping, such as a parting command, still gets its chance.
  SendQueuedMessages();
  for (auto& client : clients_) WriteUnsent(*client);
  clients_.clear();
  clientCount_.store(0, std::memory_order_release);
  listenSocket_.Close();
  pendingConnect_.store(false, std::memory_order_release);
  ClearQueues();
}

// Unpolled events and packets not yet received go too, so a restart begins with nothing from the
// previous run.
void TCPInterface::ClearQueues() {
  outgoingMessages_.Clear();
  incomingMessages_.Clear();
  newConnections_.Clear();
  lostConnections_.Clear();
  closeRequests_.Clear();
  newOutgoingConnections_.Clear();
}

// The return value is the only report of an outgoing connection; newConnections_ receives accepted
// ones.
PlayerID TCPInterface::Connect(const char* host, uint16_t remotePort) {
  if (host == nullptr || !started_.load(std::memory_order_acquire)) return UNASSIGNED_PLAYER_ID;
  const auto address = ResolveAddress(host);
  if (!address) return UNASSIGNED_PLAYER_ID;
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.IsOpen()) return UNASSIGNED_PLAYER_ID;
  const sockaddr_in target = MakeSocketAddress(*address, remotePort);
  if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    return UNASSIGNED_PLAYER_ID;
  }
  const PlayerID playerId{*address, remotePort};
  auto client = std::make_unique<RemoteClient>();
  client->socket = std::move(socket);
  client->playerId = playerId;
  // Raised before the push: the worker may adopt the client at once and clear the flag, and
  // raising it afterwards would leave the wait below without an end.
  pendingConnect_.store(true, std::memory_order_release);
  newOutgoingConnections_.Push(std::move(client));
  while (pendingConnect_.load(std::memory_order_acquire)) SleepMs(1);
  SleepMs(kConnectPauseMs);
  return playerId;
}

void TCPInterface::SendData(const char* data, unsigned length, PlayerID target) {
  if (data == nullptr || !started_.load(std::memory_order_acquire) ||
      clientCount_.load(std::memory_order_acquire) == 0) {
    return;
  }
  // The bytes are copied, so the caller may reuse its buffer on return. A target that matches no
  // client is discarded by the worker.
  outgoingMessages_.Push({target, std::string(data, length)});
}

void TCPInterface::CloseConnection(PlayerID target) {
  if (!started_.load(std::memory_order_acquire) || target == UNASSIGNED_PLAYER_ID) return;
  closeRequests_.Push(target);
}

Packet* TCPInterface::Receive() {
  if (!started_.load(std::memory_order_acquire)) return nullptr;
  PacketPtr* held = incomingMessages_.ReadLock();
  return held ? held->get() : nullptr;
}

void TCPInterface::DeallocatePacket(Packet* packet) {
  if (packet == nullptr) return;
  auto oldest = incomingMessages_.begin();
  // Packets go back in the order they were taken: with A and B both received, handing back B first
  // does nothing.
  if (oldest == incomingMessages_.end() || (*oldest).get() != packet ||
      !incomingMessages_.CheckReadUnlockOrder(&*oldest)) {
    return;
  }
  (*oldest).reset();
  incomingMessages_.ReadUnlock();
}

PlayerID TCPInterface::PollNewConnection() {
  return newConnections_.Pop().value_or(UNASSIGNED_PLAYER_ID);
}

PlayerID TCPInterface::PollLostConnection() {
  return lostConnections_.Pop().value_or(UNASSIGNED_PLAYER_ID);
}

void TCPInterface::RunWorker() {
  while (started_.load(std::memory_order_acquire)) {
    SendQueuedMessages();
    TakeNewConnection();
    TakeCloseRequest();
    WaitAndServe();
  }
}

void TCPInterface::SendQueuedMessages() {
  while (OutgoingMessage* message = outgoingMessages_.ReadLock()) {
    for (size_t index = 0; index < clients_.size();) {
      RemoteClient& client = *clients_[index];
      if (message->target == UNASSIGNED_PLAYER_ID || message->target == client.playerId) {
        // Appended behind any backlog instead of sent directly, so that a client's bytes leave in
        // the order they were queued.
        client.unsent += message->bytes;
        if (!WriteUnsent(client)) {
          // The next client moves into this index, so the loop goes on without advancing.
          DropClient(index);
          continue;
        }
      }
      ++index;
    }
    // Given back before the message counts as taken, so that a user who sees nothing queued sees
    // nothing held for it either.
    std::string().swap(message->bytes);
    outgoingMessages_.ReadUnlock();
  }
}

void TCPInterface::TakeNewConnection() {
  if (auto client = newOutgoingConnections_.Pop()) {
    clients_.push_back(std::move(*client));
    // Stored before the flag is cleared: Connect returns once it sees the flag down, and a
    // SendData that then read a count of 0 would drop its block.
    clientCount_.store(clients_.size(), std::memory_order_release);
    pendingConnect_.store(false, std::memory_order_release);
  }
}

void TCPInterface::TakeCloseRequest() {
  const auto target = closeRequests_.Pop();
  if (!target) return;
  for (size_t index = 0; index < clients_.size(); ++index) {
    if (clients_[index]->playerId != *target) continue;
    // One last attempt that does not wait; the client goes whatever the result, and unsent bytes
    // go with it.
    WriteUnsent(*clients_[index]);
    DropClient(index);
    return;
  }
}

bool TCPInterface::WriteUnsent(RemoteClient& client) {
  while (!client.unsent.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, and
    // MSG_DONTWAIT keeps one slow peer from holding up the others.
    const ssize_t sent = send(client.socket.Get(), client.unsent.data(), client.unsent.size(),
                              MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // A full socket buffer is no failure: the rest stays in `unsent` until poll reports room.
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    // A send may take only part: if 600 of 1000 bytes go out, the last 400 move to the front.
    client.unsent.erase(0, static_cast<size_t>(sent));
  }
  return true;
}

void TCPInterface::DropClient(size_t index) {
  // Read before the erase, which destroys the client and ends every reference to it.
  lostConnections_.Push(clients_[index]->playerId);
  clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
  clientCount_.store(clients_.size(), std::memory_order_release);
}

void TCPInterface::WaitAndServe() {
  // poll has no limit on descriptor numbers, which select's sets would have.
  std::vector<pollfd>& waits = waits_;
  waits.clear();
  if (listenSocket_.IsOpen()) waits.push_back({listenSocket_.Get(), POLLIN, 0});
  const size_t firstClient = waits.size();
  for (const auto& client : clients_) {
    // POLLOUT is asked for only with a backlog, since an idle socket is nearly always writable and
    // poll would return at once on every pass.
    const short events = client->unsent.empty() ? POLLIN : POLLIN | POLLOUT;
    waits.push_back({client->socket.Get(), events, 0});
  }
  const int ready = poll(waits.data(), waits.size(), kReadinessWaitMs);
  if (ready == 0) {
    SleepMs(kIdleSleepMs);
    return;
  }
  if (ready < 0) return;
  // Accept lengthens clients_, so the pass ends here. Data waiting on other clients is reported
  // again by the next poll.
  if (firstClient > 0 && waits[0].revents != 0) {
    if (waits[0].revents & POLLIN) Accept();
    return;
  }
  // `waits` lists the clients as they were before this pass; dropped ones shift the list.
  size_t index = 0;
  // With entries for A, B and C, dropping A leaves `index` at 0, where B now stands when its entry
  // comes up.
  for (size_t wait = firstClient; wait < waits.size(); ++wait) {
    RemoteClient& client = *clients_[index];
    const short events = waits[wait].revents;
    bool alive = (events & (POLLERR | POLLNVAL)) == 0;
    // A hang-up is read as well, because bytes that arrived before it may still be waiting.
    if (alive && (events & (POLLIN | POLLHUP))) alive = ReceiveFrom(client);
    if (alive && (events & POLLOUT)) alive = WriteUnsent(client);
    if (alive) {
      ++index;
    } else {
      DropClient(index);
    }
  }
}

void TCPInterface::Accept() {
  sockaddr_in address{};
  socklen_t addressLength = sizeof address;
  FileDescriptor socket(accept4(listenSocket_.Get(), reinterpret_cast<sockaddr*>(&address),
                                &addressLength, SOCK_CLOEXEC));
  if (!socket.IsOpen()) return;
  auto client = std::make_unique<RemoteClient>();
  client->socket = std::move(socket);
  client->playerId = PeerIdOf(address);
  // Queued before the client can be read from, so its announcement precedes its first packet.
  newConnections_.Push(client->playerId);
  clients_.push_back(std::move(client));
  clientCount_.store(clients_.size(), std::memory_order_release);
}

bool TCPInterface::ReceiveFrom(RemoteClient& client) {
  char buffer[kReceiveBufferSize];
  // One read per pass; what does not fit stays in the socket for the next. TCP keeps no block
  // boundaries, so a chunk may hold part of a block or several.
  const ssize_t received = recv(client.socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
  if (received < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (received == 0) return false;
  const auto length = static_cast<uint32_t>(received);
  // For 5 received bytes, 6 are allocated, bytes[5] becomes the NUL and byteLength is set to 5.
  PacketPtr packet(NewPacket(length + 1));
  std::memcpy(packet->bytes, buffer, length);
  packet->bytes[length] = 0;
  packet->byteLength = length;
  packet->senderId = client.playerId;
  incomingMessages_.Push(std::move(packet));
  return true;
}
