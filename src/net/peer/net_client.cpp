/*
 * Narrows a peer to a single link, whose slot 0 is the server, so that most operations just add
 * `GetServerID()` and pass on to `NetPeer`. What the server reports comes in through `PopPacket`,
 * which updates the player records, the seeds and the player index, and either returns the packet
 * or consumes it. The getters for other players and the seed read that kept state, so they are
 * only as fresh as the last `PopPacket`. The password has to be set before `Connect`, which reads
 * it once.
 */
#include "net/peer/net_client.h"

#include <cstring>
#include <optional>

#include "net/peer/shared_seed.h"
#include "net/peer/socket_layer.h"
#include "net/wire/message_ids.h"
#include "net/wire/message_reader.h"

namespace {

// How long `Connect` lets the closing of an earlier connection block its caller.
constexpr uint32_t kConnectBlockMs = 100;
// [id][time][id][seed][next seed]: 1 + 4 + 1 + 4 + 4 bytes.
constexpr size_t kSharedSeedBytes = 14;
constexpr size_t kPlayerNoticeHeaderBytes = 9;  // [id][address][port][player index]

struct PlayerNotice {
  PlayerID player;
  uint16_t playerIndex = 0;
};

// The sender and index fields that follow the id of a notice about another player.
std::optional<PlayerNotice> ReadPlayerNotice(const Packet& packet) {
  MessageReader reader(packet.bytes, packet.bitLength);
  reader.SkipBits(8);
  PlayerNotice notice;
  reader.Read(notice.player.binaryAddress, notice.player.port, notice.playerIndex);
  // One check covers all the reads: a packet under 72 bits (8 + 32 + 16 + 16) gives nothing, so
  // whoever gets a notice may count on the whole header being there.
  if (!reader.Ok()) return std::nullopt;
  return notice;
}

}  // namespace

bool NetClient::Connect(const char* host, uint16_t serverPort, uint16_t clientPort,
                        uint32_t /*reserved*/, int threadSleepTimer) {
  // An earlier connection ends first, so that the peer starts anew with one link record and the
  // given port.
  NetPeer::Disconnect(kConnectBlockMs, 0);
  if (!NetPeer::Initialize(1, clientPort, threadSleepTimer, nullptr)) return false;
  if (!host) return false;
  const std::optional<uint32_t> address = SocketLayer::ResolveHostName(host);
  if (!address) return false;
  const std::string dotted = PlayerID{*address, 0}.FormatAddress(/*withPort=*/false);
  // Taking the name away matters as much as clearing `active`: `FindRemotePlayer` matches inactive
  // records too, and would still find players of the earlier server.
  for (RemotePlayerRecord& record : remotePlayers_) {
    record.playerId = UNASSIGNED_PLAYER_ID;
    record.staticData.Clear();
    record.active = false;
  }
  const auto* secret = reinterpret_cast<const char*>(password_.Bytes().data());
  return NetPeer::Connect(dotted.c_str(), serverPort, password_.BytesUsed() > 0 ? secret : nullptr,
                          static_cast<int>(password_.BytesUsed()));
}

// A client hands on the public pair only; the other two arguments stay null.
void NetClient::InitializeSecurity(const char* publicExponent, const char* publicModulus) {
  NetPeer::InitializeSecurity(publicExponent, publicModulus, nullptr, nullptr);
}

void NetClient::SetServerPassword(const char* text) {
  password_.Clear();
  // Kept with its terminating zero, so "abc" takes 4 bytes. Null or empty text leaves no password,
  // and `Connect` then passes null and length 0.
  if (text && *text) password_.WriteBytes(text, static_cast<int>(std::strlen(text) + 1));
}

bool NetClient::HasServerPassword() const { return password_.BytesUsed() > 0; }

bool NetClient::SendBytes(const char* data, int byteLength, PacketPriority priority,
                          PacketReliability reliability, uint8_t orderingChannel) {
  // Before the start there is no link record, and so no server to address.
  if (!IsStarted()) return false;
  return NetPeer::SendBytes(data, byteLength, priority, reliability,
                            static_cast<char>(orderingChannel), GetServerID(), false);
}

bool NetClient::SendStream(const net::BitStream* stream, PacketPriority priority,
                           PacketReliability reliability, uint8_t orderingChannel) {
  if (!IsStarted()) return false;
  return NetPeer::SendStream(stream, priority, reliability, static_cast<char>(orderingChannel),
                             GetServerID(), false);
}

// Null does not prove the queue empty: it also stands for a packet that was consumed here. A
// caller that drains the queue until null may therefore stop early and find the rest on its next
// call.
Packet* NetClient::PopPacket() {
  Packet* packet = NetPeer::PopPacket();
  if (!packet || packet->byteLength == 0) return packet;
  switch (packet->bytes[0]) {
    case ID_CONNECT_ACCEPTED:
      // A packet too short to read is still returned, with both indexes left as they were.
      if (const std::optional<PlayerNotice> accepted = ReadPlayerNotice(*packet)) {
        playerIndex_ = accepted->playerIndex;
        packet->slotIndex = accepted->playerIndex;
      }
      return packet;
    case ID_REMOTE_PLAYER_LEFT:
    case ID_REMOTE_PLAYER_LOST:
    case ID_REMOTE_PLAYER_JOINED:
    case ID_REMOTE_PLAYER_KNOWN:
    case ID_STATIC_DATA_CHANGE: {
      // The application sees such a notice as coming from the player that it names.
      const std::optional<PlayerNotice> notice = ReadPlayerNotice(*packet);
      // Without a readable player the notice cannot be credited to anyone, so it is freed here and
      // the caller never sees it.
      if (!notice) {
        NetPeer::FreePacket(packet);
        return nullptr;
      }
      packet->senderId = notice->player;
      packet->slotIndex = notice->playerIndex;
      // Runs before the packet is returned, so the application finds the records already up to
      // date when it handles the notice. Joined and known notices change no record; a player gets
      // one with the first static data or ping.
      ApplyPlayerNotice(*packet, notice->player);
      return packet;
    }
    case ID_REMOTE_PLAYER_PINGS:
      return TakeRemotePlayerPings(packet);
    case ID_TIME_PREFIX:
      return TakeSharedSeed(packet);
    default:
      return packet;
  }
}

void NetClient::ApplyPlayerNotice(const Packet& packet, PlayerID player) {
  const uint8_t id = packet.bytes[0];
  if (id == ID_REMOTE_PLAYER_LEFT || id == ID_REMOTE_PLAYER_LOST) {
    // The record keeps its name, ping and static data, so lookups still answer for the player
    // until another one claims it.
    if (RemotePlayerRecord* record = FindRemotePlayer(player)) record->active = false;
  } else if (id == ID_STATIC_DATA_CHANGE) {
    RemotePlayerRecord* record = ClaimRemotePlayer(player);
    // With 32 other players active the data is not kept, though the application still gets the
    // packet.
    if (!record) return;
    record->active = true;
    record->staticData.Clear();
    // The data is whatever follows the header: 11 bytes of a 20-byte packet. The difference cannot
    // wrap, since the notice was read whole before.
    record->staticData.WriteBytes(packet.bytes + kPlayerNoticeHeaderBytes,
                                  static_cast<int>(packet.byteLength - kPlayerNoticeHeaderBytes));
  }
}

Packet* NetClient::TakeRemotePlayerPings(Packet* packet) {
  MessageReader reader(packet->bytes, packet->bitLength);
  reader.SkipBits(8);
  // Reads at most as many entries as there are records; anything after them is ignored.
  for (size_t entry = 0; entry < kMaxRemotePlayers; ++entry) {
    PlayerID player;
    int16_t ping = 0;
    // An entry cut short is no entry, and ends the list.
    if (!reader.Read(player.binaryAddress, player.port, ping)) break;
    // A known player gets only the new ping, so a list that arrives after the player left does not
    // make the record active again.
    if (RemotePlayerRecord* record = FindRemotePlayer(player)) {
      record->ping = ping;
    } else if (RemotePlayerRecord* free = ClaimRemotePlayer(player)) {
      free->active = true;
      free->ping = ping;
      // The record may have belonged to another player, whose static data must not pass to this
      // one.
      free->staticData.Clear();
    }
  }
  NetPeer::FreePacket(packet);
  return nullptr;
}

Packet* NetClient::TakeSharedSeed(Packet* packet) {
  // The length is tested first, which keeps the index within the packet. Any other packet with a
  // time prefix belongs to the application and is returned untouched.
  if (packet->byteLength != kSharedSeedBytes || packet->bytes[kTimePrefixBytes] != ID_SHARED_SEED) {
    return packet;
  }
  MessageReader reader(packet->bytes, packet->bitLength);
  reader.SkipBits(8);
  const auto timeMs = reader.Read<NetTime>();
  reader.SkipBits(8);
  const auto seed = reader.Read<uint32_t>();
  const auto nextSeed = reader.Read<uint32_t>();
  // The three values change together or not at all, so a seed is never paired with another
  // packet's time.
  if (reader.Ok()) {
    seed_ = seed;
    nextSeed_ = nextSeed;
    nextSeedTime_ = timeMs + kSharedSeedLifetimeMs;
  }
  NetPeer::FreePacket(packet);
  return nullptr;
}

NetClient::RemotePlayerRecord* NetClient::FindRemotePlayer(PlayerID player) {
  for (RemotePlayerRecord& record : remotePlayers_) {
    if (record.playerId == player) return &record;
  }
  return nullptr;
}

// A player's own record comes first even when inactive; otherwise one who returns could end up
// with two, of which lookups would find only the first. The caller must set `active`, or the next
// claim may take the record away again.
NetClient::RemotePlayerRecord* NetClient::ClaimRemotePlayer(PlayerID player) {
  if (RemotePlayerRecord* record = FindRemotePlayer(player)) return record;
  for (RemotePlayerRecord& record : remotePlayers_) {
    if (record.active) continue;
    record.playerId = player;
    return &record;
  }
  return nullptr;
}

void NetClient::PingServer() {
  if (IsStarted()) NetPeer::Ping(GetServerID());
}

// Starts the peer without connecting it, so `IsStarted` alone does not tell that there is a
// server; `IsConnected` does.
void NetClient::PingHost(const char* host, uint16_t serverPort, uint16_t clientPort,
                         bool onlyReplyOnAcceptingConnections) {
  NetPeer::Initialize(1, clientPort, 0, nullptr);
  NetPeer::Ping(host, serverPort, onlyReplyOnAcceptingConnections);
}

int NetClient::GetAveragePing() const {
  return IsStarted() ? NetPeer::GetAveragePing(GetServerID()) : -1;
}

int NetClient::GetLastPing() const {
  return IsStarted() ? NetPeer::GetLastPing(GetServerID()) : -1;
}

int NetClient::GetLowestPing() const {
  return IsStarted() ? NetPeer::GetLowestPing(GetServerID()) : -1;
}

// Searches for itself because `FindRemotePlayer` is not const. Players who left still have their
// last ping here; -1 means that no record names the player.
int NetClient::GetRemotePlayerPing(PlayerID player) const {
  for (const RemotePlayerRecord& record : remotePlayers_) {
    if (record.playerId == player) return record.ping;
  }
  return -1;
}

bool NetClient::IsConnected() const {
  // Stays 0 if the call does not set it. No list is passed, as only the count matters.
  uint16_t count = 0;
  return GetConnectionList(nullptr, &count) && count == 1;
}

uint32_t NetClient::GetSharedSeed() const {
  // The switch needs no packet: once the clock is past `nextSeedTime_`, the seed announced in
  // advance takes over.
  return MsBetween(nextSeedTime_, GetClockMs()) > 0 ? nextSeed_ : seed_;
}

bool NetClient::SendRpc(const char* id, const char* data, uint32_t bitLength,
                        PacketPriority priority, PacketReliability reliability,
                        uint8_t orderingChannel, bool addTimePrefix, NetworkObjectId networkObject,
                        net::BitStream* reply) {
  if (!IsStarted()) return false;
  return NetPeer::SendRpc(id, data, bitLength, priority, reliability,
                          static_cast<char>(orderingChannel), GetServerID(), false, addTimePrefix,
                          networkObject, reply);
}

bool NetClient::SendRpcStream(const char* id, const net::BitStream* parameters,
                              PacketPriority priority, PacketReliability reliability,
                              uint8_t orderingChannel, bool addTimePrefix,
                              NetworkObjectId networkObject, net::BitStream* reply) {
  if (!IsStarted()) return false;
  return NetPeer::SendRpcStream(id, parameters, priority, reliability,
                                static_cast<char>(orderingChannel), GetServerID(), false,
                                addTimePrefix, networkObject, reply);
}

bool NetClient::SendRpcWithoutReply(const char* id, const net::BitStream* parameters,
                                    PacketPriority priority, PacketReliability reliability,
                                    uint8_t orderingChannel, bool addTimePrefix) {
  // No network object and no place for a reply.
  return SendRpcStream(id, parameters, priority, reliability, orderingChannel, addTimePrefix,
                       UNASSIGNED_OBJECT_ID, nullptr);
}

net::BitStream* NetClient::GetServerStaticData() {
  return IsStarted() ? NetPeer::GetStaticData(GetServerID()) : nullptr;
}

void NetClient::SetServerStaticData(const char* data, int length) {
  if (IsStarted()) NetPeer::SetStaticData(GetServerID(), data, length);
}

// The unassigned ID stands for this client itself. For another player the result points into the
// record, so its content changes with the next notice, or when another player claims the record.
net::BitStream* NetClient::GetPlayerStaticData(PlayerID player) {
  if (player == UNASSIGNED_PLAYER_ID) return NetPeer::GetStaticData(NetPeer::GetInternalID());
  RemotePlayerRecord* record = FindRemotePlayer(player);
  return record ? &record->staticData : nullptr;
}

void NetClient::SetPlayerStaticData(PlayerID player, const char* data, int length) {
  if (player == UNASSIGNED_PLAYER_ID) {
    NetPeer::SetStaticData(NetPeer::GetInternalID(), data, length);
  } else if (RemotePlayerRecord* record = FindRemotePlayer(player)) {
    record->staticData.Clear();
    // Null data or a length of 0 or less leaves the static data empty.
    if (data && length > 0) record->staticData.WriteBytes(data, length);
  } else {
    // A player without a record is left to the peer, which may know the ID as that of its link,
    // such as the server's.
    NetPeer::SetStaticData(player, data, length);
  }
}

void NetClient::SendStaticDataToServer() {
  if (IsStarted()) NetPeer::SendStaticDataTo(GetServerID());
}

PlayerID NetClient::GetServerID() const {
  // `Connect` and `PingHost` start the peer with one link record, so the server can only be in
  // slot 0.
  return IsStarted() ? GetPlayerIDOfSlot(0) : UNASSIGNED_PLAYER_ID;
}

PlayerID NetClient::GetPlayerID() const {
  if (!IsStarted()) return UNASSIGNED_PLAYER_ID;
  const PlayerID external = GetExternalID(GetServerID());
  // Falls back on the internal ID as long as no external one is known for the server link.
  return external != UNASSIGNED_PLAYER_ID ? external : NetPeer::GetInternalID();
}

// Has no check of its own: before the start, the ID passed on is `UNASSIGNED_PLAYER_ID`.
void NetClient::SetServerTimeout(NetTime timeMs) { NetPeer::SetTimeoutTime(timeMs, GetServerID()); }

ConnectionStatistics* NetClient::CollectServerStatistics() {
  return IsStarted() ? NetPeer::CollectStatistics(GetServerID()) : nullptr;
}
