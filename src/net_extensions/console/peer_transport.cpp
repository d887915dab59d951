#include "net_extensions/console/peer_transport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/peer/factory.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_ids.h"

namespace {

constexpr int kThreadSleepMs = 250;
constexpr uint32_t kShutdownGraceMs = 1000;
// Remote consoles see their lines in the order they were written.
constexpr PacketPriority kTextPriority = PacketPriority::Medium;
constexpr PacketReliability kTextReliability = PacketReliability::ReliableOrdered;

template <typename Queue>
PlayerID PopOrNone(Queue& queue) {
  return queue.IsEmpty() ? UNASSIGNED_PLAYER_ID : queue.Pop();
}

}  // namespace

PeerTransport::PeerTransport() : parser_(*this) {}

PeerTransport::~PeerTransport() { DestroyNetPeer(peer_); }

bool PeerTransport::Start(uint16_t port, bool serverMode) {
  if (peer_ == nullptr) peer_ = CreateNetPeer();
  peer_->InitializeSecurity(nullptr, nullptr, nullptr, nullptr);
  if (serverMode) peer_->SetMaximumIncomingConnections(kMaxConnections);
  return peer_->Initialize(kMaxConnections, port, kThreadSleepMs, nullptr);
}

void PeerTransport::Shutdown() {
  if (peer_ == nullptr) return;
  peer_->Disconnect(kShutdownGraceMs, 0);
  newConnections_ = {};
  lostConnections_ = {};
}

void PeerTransport::SendText(PlayerID target, const char* format, ...) {
  if (peer_ == nullptr || format == nullptr || format[0] == '\0') return;
  char text[kConsoleTextCapacity + 1];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  net::BitStream message;
  message.Write(uint8_t{ID_CONSOLE_TEXT});
  message.WriteBytes(std::span(reinterpret_cast<const uint8_t*>(text), strlen(text) + 1));
  peer_->SendStream(&message, kTextPriority, kTextReliability, 0, target,
                    target == UNASSIGNED_PLAYER_ID);
}

void PeerTransport::CloseConnection(PlayerID target) {
  if (peer_ != nullptr) peer_->CloseConnection(target, true, 0);
}

Packet* PeerTransport::Receive() {
  if (peer_ == nullptr) return nullptr;
  Packet* packet = peer_->PopPacket();
  if (packet == nullptr) return nullptr;
  const uint8_t id = packet->byteLength > 0 ? packet->bytes[0] : 0;
  if (id == ID_CONSOLE_TEXT) {
    ++packet->bytes;
    --packet->byteLength;
    return packet;
  }
  if (id == ID_CONNECT_COMPLETE) newConnections_.Push(packet->senderId);
  if (id == ID_DISCONNECT_NOTICE || id == ID_CONNECTION_DROPPED) {
    lostConnections_.Push(packet->senderId);
  }
  peer_->FreePacket(packet);
  return nullptr;
}

void PeerTransport::DeallocatePacket(Packet* packet) {
  if (peer_ == nullptr || packet == nullptr) return;
  --packet->bytes;
  ++packet->byteLength;
  peer_->FreePacket(packet);
}

PlayerID PeerTransport::PollNewConnection() { return PopOrNone(newConnections_); }

PlayerID PeerTransport::PollLostConnection() { return PopOrNone(lostConnections_); }

void PeerTransport::SetIncomingPassword(const char* text) {
  if (peer_ == nullptr) return;
  if (text == nullptr) {
    peer_->SetIncomingPassword(nullptr, 0);
  } else {
    peer_->SetIncomingPassword(text, static_cast<int>(strlen(text) + 1));
  }
}

const char* PeerTransport::GetIncomingPassword() {
  int length = static_cast<int>(password_.size() - 1);
  if (peer_ == nullptr) {
    length = 0;
  } else {
    peer_->GetIncomingPassword(password_.data(), &length);
  }
  password_[static_cast<size_t>(length)] = '\0';
  return password_.data();
}

PeerTransportCommandParser::PeerTransportCommandParser(PeerTransport& owner) : owner_(owner) {
  AddCommand(1, "SetPassword", "Changes the console password to whatever.");
  AddCommand(0, "ClearPassword", "Removes the console passwords.");
  AddCommand(0, "GetPassword", "Gets the console password.");
}

void PeerTransportCommandParser::SendParserHelp(TransportInterface* transport, PlayerID user) {
  transport->SendText(user, "Provides a secure connection between your console\r\n");
  transport->SendText(user, "and the console server.  Used to modify the console password.\r\n");
}

bool PeerTransportCommandParser::ExecuteCommand(const char* command, unsigned numParameters,
                                                char** parameterList, TransportInterface* transport,
                                                PlayerID user, const char* /*lineCopy*/) {
  if (strcmp(command, "SetPassword") == 0 && numParameters >= 1) {
    owner_.SetIncomingPassword(parameterList[0]);
    // The new password is not shown, so that it does not stay on the screen.
    transport->SendText(user, "Password changed\r\n");
  } else if (strcmp(command, "ClearPassword") == 0) {
    owner_.SetIncomingPassword(nullptr);
    transport->SendText(user, "Password cleared\r\n");
  } else if (strcmp(command, "GetPassword") == 0) {
    const char* password = owner_.GetIncomingPassword();
    if (password[0] != '\0') {
      transport->SendText(user, "Password is %s\r\n", password);
    } else {
      transport->SendText(user, "No password is set.\r\n");
    }
  }
  return true;
}

PeerTransport* CreatePeerTransport() { return new PeerTransport; }

void DestroyPeerTransport(PeerTransport* transport) { delete transport; }
