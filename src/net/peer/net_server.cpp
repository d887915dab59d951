/*
 * Carries out the server's own operations on top of `NetPeer`, filling in the arguments that a
 * server's caller does not give. Starting to listen has a fixed order: the previous run ends, the
 * key for the port is set, the peer starts, and the shared seed begins anew. Packets reach the
 * game through `PopPacket`, which first shows them to that seed. Messages for a list of slots go
 * through the send queue, while the sends with `Now` in their name pass it by.
 */
#include "net/peer/net_server.h"

#include <cstring>

#include "net/peer/connection_record.h"
#include "net/peer/peer_core.h"
#include "net/wire/message_ids.h"

namespace {

constexpr uint32_t kRestartNoticeMs = 30;
constexpr size_t kDottedTextBytes = 16;

}  // namespace

void NetServer::SendStreamToPlayers(const net::BitStream& message, SendOptions options,
                                    std::span<const uint16_t> playerIndexes) {
  QueueToSlots(message, options, playerIndexes);
}

void NetServer::SendRpcToPlayers(uint8_t id, const net::BitStream& parameters, SendOptions options,
                                 std::span<const uint16_t> playerIndexes) {
  net::BitStream message;
  // The length counts bits, not bytes: 13 bits of parameters are passed as 13, though they fill
  // two bytes.
  WriteRpcMessage(message, id, reinterpret_cast<const char*>(parameters.Bytes().data()),
                  static_cast<uint32_t>(parameters.numberOfBitsUsed), /*addTimePrefix=*/false);
  QueueToSlots(message, options, playerIndexes);
}

void NetServer::SetUnscrambleKey(uint16_t port) {
  // The network thread holds this lock through its cycle except while it reads between shares, so
  // the call may wait for a share to end.
  const std::lock_guard lock(Core().deliveryLock);
  Core().unscrambler.SetKey(port);
}

bool NetServer::StartListening(uint16_t playerSlots, uint32_t, int threadSleepTimer, uint16_t port,
                               const char* bindAddress) {
  NetPeer::Disconnect(kRestartNoticeMs, 0);
  SetUnscrambleKey(port);
  const bool isStarted = NetPeer::Initialize(playerSlots, port, threadSleepTimer, bindAddress);
  // Runs even when `Initialize` failed, as does the seed's restart; the result tells of
  // `Initialize` alone.
  NetPeer::SetMaximumIncomingConnections(playerSlots);
  sharedSeed_.Restart();
  return isStarted;
}

void NetServer::InitializeSecurity(const char* primeP, const char* primeQ) {
  NetPeer::InitializeSecurity(nullptr, nullptr, primeP, primeQ);
}

// "abc" is passed on with a length of 4, and null with 0.
void NetServer::SetIncomingPassword(const char* text) {
  // The terminating zero is part of what clients send.
  NetPeer::SetIncomingPassword(text, text ? static_cast<int>(std::strlen(text)) + 1 : 0);
}

bool NetServer::HasIncomingPassword() const {
  int length = 0;
  // The null buffer asks for the length alone, and `length` starts at 0 in case nothing is written
  // to it.
  NetPeer::GetIncomingPassword(nullptr, &length);
  return length > 0;
}

bool NetServer::SendStreamNow(const net::BitStream* stream, PacketPriority priority,
                              PacketReliability reliability, char orderingChannel, PlayerID target,
                              bool broadcast) {
  // The test for null comes first, since the stream is dereferenced for the call.
  return stream && SendNow(*stream, {priority, reliability, orderingChannel}, target, broadcast);
}

Packet* NetServer::PopPacket() {
  Packet* packet = NetPeer::PopPacket();
  sharedSeed_.Share(static_cast<NetPeer&>(*this), packet);
  return packet;
}

void NetServer::DisconnectPlayer(PlayerID address) {
  SendDisconnectNotice(address, /*now=*/true, 0);
}

uint16_t NetServer::GetConnectionCount() const {
  uint16_t count = 0;
  NetPeer::GetConnectionList(nullptr, &count);
  return count;
}

void NetServer::CopyPlayerAddress(PlayerID address, char* ipOut, uint16_t* portOut) const {
  if (portOut) *portOut = address.port;
  if (!ipOut) return;
  // `strncpy` writes no terminating zero when the text fills its limit of 15, so the last byte is
  // set by hand.
  std::strncpy(ipOut, PlayerIDToDottedIP(address), kDottedTextBytes - 1);
  ipOut[kDottedTextBytes - 1] = '\0';
}

void NetServer::EnableOccasionalPing() { SetOccasionalPing(true); }
void NetServer::DisableOccasionalPing() { SetOccasionalPing(false); }
uint32_t NetServer::GetSharedSeed() const { return sharedSeed_.Current(); }
void NetServer::EnableSharedSeed() { sharedSeed_.SetEnabled(true); }
void NetServer::DisableSharedSeed() { sharedSeed_.SetEnabled(false); }

bool NetServer::SendRpcWithoutReply(const char* id, const net::BitStream* parameters,
                                    PacketPriority priority, PacketReliability reliability,
                                    char orderingChannel, PlayerID target, bool broadcast,
                                    bool addTimePrefix) {
  return NetPeer::SendRpcStream(id, parameters, priority, reliability, orderingChannel, target,
                                broadcast, addTimePrefix, UNASSIGNED_OBJECT_ID, nullptr);
}

bool NetServer::SendRpcNow(const char* id, const net::BitStream* parameters,
                           PacketPriority priority, PacketReliability reliability,
                           char orderingChannel, PlayerID target, bool, bool addTimePrefix,
                           NetworkObjectId, net::BitStream*) {
  return NetPeer::SendRpcNow(id, parameters, priority, reliability, orderingChannel, target,
                             addTimePrefix);
}

ConnectionRecord* NetServer::GetConnectionRecord(PlayerID address) {
  // The record found may belong to a closed link, so callers that need a live one must check
  // `IsActive`.
  return FindRecord(address, /*onlyActive=*/false);
}

net::BitStream* NetServer::GetOwnStaticData() { return NetPeer::GetStaticData(GetInternalID()); }

void NetServer::SetOwnStaticData(const char* data, int length) {
  NetPeer::SetStaticData(GetInternalID(), data, length);
}

void NetServer::SetRelayStaticData(bool relay) { relayStaticData_ = relay; }

void NetServer::BuildStaticDataNotice(PlayerID address) {
  // Nobody is told: the notice is assembled as the slot always has, and dropped.
  const ConnectionRecord* record = FindRecord(address, /*onlyActive=*/true);
  if (!record) return;
  net::BitStream notice;
  notice.Write(uint8_t{ID_STATIC_DATA_CHANGE});
  notice.WriteBytes(&address.binaryAddress, sizeof address.binaryAddress);
  notice.Write(address.port);
}

bool NetServer::HasActiveConnection(PlayerID address) const {
  // Active does not mean connected: `LookAtBandwidths` tests the two separately.
  return FindRecord(address, /*onlyActive=*/true) != nullptr;
}
