#include "net_extensions/logging/packet_logger.h"

#include <array>
#include <cstdio>

#include "net/delivery/internal_packet.h"
#include "net/peer/net_peer_interface.h"
#include "net/wire/message_ids.h"

namespace {

// Longer than any line: the widest holds five 10-digit numbers, two addresses and a name.
using LineBuffer = std::array<char, 256>;

struct UserIdName {
  uint8_t id;
  const char* name;
};

// The ids that the game gives to its own messages. 206 and 208 have no name.
constexpr std::array<UserIdName, 11> kUserIdNames{{
    {200, "ID_VEHICLE_SYNC"},
    {201, "ID_RCON_COMMAND"},
    {202, "ID_RCON_RESPONCE"},  // The spelling that the log readers match.
    {203, "ID_AIM_SYNC"},
    {204, "ID_WEAPONS_UPDATE"},
    {205, "ID_STATS_UPDATE"},
    {207, "ID_PLAYER_SYNC"},
    {209, "ID_UNOCCUPIED_SYNC"},
    {210, "ID_TRAILER_SYNC"},
    {211, "ID_PASSENGER_SYNC"},
    {212, "ID_SPECTATOR_SYNC"},
}};

int AsInt(uint32_t value) { return static_cast<int>(value); }

}  // namespace

void PacketLogger::OnPluginAdded(NetPeerInterface* peer) { peer_ = peer; }

void PacketLogger::OnDatagramSent(const char* data, unsigned bitLength, PlayerID target) {
  LogRaw("Snd", data, bitLength, target);
}

void PacketLogger::OnDatagramReceived(const char* data, unsigned bitLength, PlayerID sender) {
  LogRaw("Rcv", data, bitLength, sender);
}

void PacketLogger::LogRaw(const char* direction, const char* data, unsigned bitLength,
                          PlayerID remote) {
  if (!data || bitLength == 0) return;
  const auto id = static_cast<uint8_t>(data[0]);
  const PlayerID local = LocalAddress();
  const int timeMs = AsInt(GetClockMs());
  LineBuffer line;
  if (printIdAsText_) {
    std::snprintf(line.data(), line.size(), "%s,Raw,NIL,NIL,%s,%i,%i,%u:%i,%u:%i\n", direction,
                  IdToName(id), AsInt(bitLength), timeMs, local.binaryAddress, local.port,
                  remote.binaryAddress, remote.port);
  } else {
    std::snprintf(line.data(), line.size(), "%s,Raw,  NIL,  NIL,%5i,%5i,%i,%u:%i,%u:%i\n",
                  direction, id, AsInt(bitLength), timeMs, local.binaryAddress, local.port,
                  remote.binaryAddress, remote.port);
  }
  WriteLog(line.data());
}

void PacketLogger::OnDeliveryRecord(InternalPacket* record, uint32_t datagramNumber,
                                    PlayerID address, NetTime time, bool sent) {
  if (sent || !record || !record->data || record->dataBitLength == 0) return;
  const uint8_t* data = record->data;
  const bool isTimed = data[0] == ID_TIME_PREFIX && record->dataBitLength > kTimePrefixBits;
  const uint8_t id = isTimed ? data[kTimePrefixBytes] : data[0];
  if (id == ID_RPC_CALL) return;

  const char* kind = isTimed ? "Tms" : "Nrm";
  const PlayerID local = LocalAddress();
  LineBuffer line;
  if (printIdAsText_) {
    std::snprintf(line.data(), line.size(), "Rcv,%s,%i,%i,%s,%i,%i,%u:%i,%u:%i\n", kind,
                  record->messageNumber, AsInt(datagramNumber), IdToName(id),
                  AsInt(record->dataBitLength), AsInt(time), local.binaryAddress, local.port,
                  address.binaryAddress, address.port);
  } else {
    std::snprintf(line.data(), line.size(), "Rcv,%s,%5i,%5i,%5i,%5i,%i,%u:%i,%u:%i\n", kind,
                  record->messageNumber, AsInt(datagramNumber), id, AsInt(record->dataBitLength),
                  AsInt(time), local.binaryAddress, local.port, address.binaryAddress,
                  address.port);
  }
  WriteLog(line.data());
}

void PacketLogger::LogHeader() {
  WriteLog("S|R,Typ,Pckt#,Frm #,PktID,BitLn,Time     ,Local IP:Port   ,RemoteIP:Port\n");
}

void PacketLogger::WriteLog(const char* text) { std::fputs(text, stdout); }

const char* PacketLogger::UserIdToName(uint8_t id) {
  for (const UserIdName& entry : kUserIdNames) {
    if (entry.id == id) return entry.name;
  }
  return "Unknown";
}

PlayerID PacketLogger::LocalAddress() const {
  NetPeerInterface* const peer = peer_.load();
  return peer ? peer->GetInternalID() : UNASSIGNED_PLAYER_ID;
}

PacketLogger* CreatePacketLogger() { return new PacketLogger; }
void DestroyPacketLogger(PacketLogger* logger) { delete logger; }
