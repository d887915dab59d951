/*
 * Turns the byte chunks of TCP clients into finished console lines and sends text back to them.
 * Receive echoes a chunk, adds it to the client's unread bytes and lets FeedUnread build the line;
 * whatever follows a finished line waits in unread for later calls. A record in clients_ appears
 * with the first input or with the polled connection, whichever comes first, and goes when
 * PollLostConnection reports its address or on Shutdown. Until Start has made tcp_, the other
 * operations do nothing.
 */
#include "net_extensions/console/telnet_transport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kListenQueueLength = 64;
constexpr char kTab = 9;
constexpr char kBackspace = 8;
constexpr char kEscape = 27;
// IAC WILL ECHO: the server echoes, so the client's terminal does not.
constexpr char kWillEcho[] = {static_cast<char>(255), static_cast<char>(251), 1};

// Option replies and escape sequences arrive in chunks of their own, and start like this.
bool IsControlChunk(uint8_t first) { return first >= 127 || first == kTab || first == kEscape; }

}  // namespace

TelnetTransport::TelnetTransport() = default;

TelnetTransport::~TelnetTransport() { Shutdown(); }

bool TelnetTransport::Start(uint16_t port, bool /*serverMode*/) {
  if (!tcp_) tcp_ = std::make_unique<TCPInterface>();
  return tcp_->Start(port, kListenQueueLength);
}

void TelnetTransport::Shutdown() {
  if (!tcp_) return;
  // The TCP object itself stays, so a later Start uses it again.
  tcp_->Shutdown();
  clients_.clear();
}

void TelnetTransport::SendText(PlayerID target, const char* format, ...) {
  if (!tcp_ || format == nullptr) return;
  char text[kConsoleTextCapacity + 1];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // The view ends before the NUL, so the terminator is not sent.
  SendBytes(target, text);
}

void TelnetTransport::SendBytes(PlayerID target, std::string_view bytes) {
  tcp_->SendData(bytes.data(), static_cast<unsigned>(bytes.size()), target);
}

void TelnetTransport::CloseConnection(PlayerID target) {
  if (tcp_) tcp_->CloseConnection(target);
}

Packet* TelnetTransport::Receive() {
  if (!tcp_) return nullptr;
  // Left-over lines go out before the socket is read. When none is finished, each client's unread
  // bytes are used up, so the new chunk below cannot overtake older input.
  for (auto& client : clients_) {
    if (Packet* line = FeedUnread(*client)) return line;
  }
  Packet* chunk = tcp_->Receive();
  if (chunk == nullptr) return nullptr;
  if (chunk->byteLength == 0 || IsControlChunk(chunk->bytes[0])) {
    tcp_->DeallocatePacket(chunk);
    return nullptr;
  }
  TelnetClient& client = ClientOf(chunk->senderId);
  const std::string_view bytes(reinterpret_cast<const char*>(chunk->bytes), chunk->byteLength);
  SendBytes(client.id, bytes);
  client.unread.append(bytes);
  tcp_->DeallocatePacket(chunk);
  return FeedUnread(client);
}

Packet* TelnetTransport::FeedUnread(TelnetClient& client) {
  size_t used = 0;
  Packet* finished = nullptr;
  // Stops behind the first finished line. From "ab\ncd\n" three bytes are used and "ab" is
  // returned with a byteLength of 2; "cd\n" stays for the next call.
  while (used < client.unread.size() && finished == nullptr) {
    const char byte = client.unread[used++];
    if (byte == '\n') {
      // A blank line is swallowed without a packet.
      if (!client.line.empty()) {
        finished = NewPacket(static_cast<uint32_t>(client.line.size() + 1));
        std::memcpy(finished->bytes, client.line.c_str(), client.line.size() + 1);
        finished->byteLength = static_cast<uint32_t>(client.line.size());
        finished->senderId = client.id;
      }
      client.line.clear();
    } else if (byte == kBackspace) {
      SendBytes(client.id, " \b");
      if (!client.line.empty()) client.line.pop_back();
    } else if (byte >= 32 && byte <= 126) {
      // A full line drops further characters but still ends at its newline. A carriage return is
      // not printable, so "ls\r\n" gives "ls".
      if (client.line.size() < kConsoleTextCapacity) client.line.push_back(byte);
    }
  }
  client.unread.erase(0, used);
  return finished;
}

TelnetTransport::TelnetClient& TelnetTransport::ClientOf(PlayerID id) {
  for (auto& client : clients_) {
    if (client->id == id) return *client;
  }
  // Each record has its own allocation, so references to it survive growth of the vector.
  auto& added = clients_.emplace_back(std::make_unique<TelnetClient>());
  added->id = id;
  return *added;
}

void TelnetTransport::DeallocatePacket(Packet* packet) {
  if (tcp_) DeletePacket(packet);
}

PlayerID TelnetTransport::PollNewConnection() {
  if (!tcp_) return UNASSIGNED_PLAYER_ID;
  const PlayerID id = tcp_->PollNewConnection();
  if (id == UNASSIGNED_PLAYER_ID) return id;
  SendBytes(id, std::string_view(kWillEcho, sizeof kWillEcho));
  TelnetClient& client = ClientOf(id);
  // A record made for early input keeps what the user typed; an old one of a past connection on
  // the same address starts afresh.
  if (client.announced) {
    client.line.clear();
    client.unread.clear();
  }
  client.announced = true;
  return id;
}

PlayerID TelnetTransport::PollLostConnection() {
  if (!tcp_) return UNASSIGNED_PLAYER_ID;
  const PlayerID id = tcp_->PollLostConnection();
  if (id != UNASSIGNED_PLAYER_ID) {
    std::erase_if(clients_, [id](const auto& client) { return client->id == id; });
  }
  return id;
}

TelnetTransport* CreateTelnetTransport() { return new TelnetTransport; }

void DestroyTelnetTransport(TelnetTransport* transport) { delete transport; }
