// A network server that keeps only what the console and the ban list tell it, for their tests.
// Every other operation does nothing.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "net/peer/net_server_interface.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Calls that matter to the tests end up in the public fields, and the getters beside them answer
// from those same fields, which a test may also fill directly. The operations from StartListening
// on are there to satisfy the interface; those with a result return its zero value, so false, 0 or
// null from them tells nothing about the recorded state. A test that comes to need one has to give
// it a body first.
class FakeNetServer final : public NetServerInterface {
 public:
  // Ban list: address text to its time, 0 for none.
  std::map<std::string, NetTime> bans;
  // No value means that no password is set, which differs from a password without characters.
  std::optional<std::string> incomingPassword;
  // Counts repeated calls with the same text too, which incomingPassword alone would not show.
  int passwordCalls = 0;
  // Has no value until a limit is handed over, so a limit of 0 can be told from no call at all.
  std::optional<uint16_t> maximumConnections;
  // Set from outside; it does not follow from the maps below.
  uint16_t connectionCount = 0;
  // What a slot's link has now, and what the slot last held, which stays while the link closes.
  std::map<int, PlayerID> linkOfIndex;
  std::map<int, PlayerID> addressOfSlot;
  // Keyed by the address and not by the slot, so a caller has to turn a slot into its address
  // first.
  std::map<uint64_t, int> lastPingOf;
  // A set: disconnecting one address twice leaves one entry, and the order of the calls is not
  // kept.
  std::set<uint64_t> disconnected;

  // Null removes the password. It is tested first because a std::string must not be built from a
  // null pointer. The text is copied, so the caller's buffer may change afterwards.
  void SetIncomingPassword(const char* text) override {
    ++passwordCalls;
    incomingPassword = text ? std::optional<std::string>(text) : std::nullopt;
  }
  // Just notes the limit. One below connectionCount drops nobody here.
  void SetMaximumIncomingConnections(uint16_t count) override { maximumConnections = count; }
  uint16_t GetConnectionCount() const override { return connectionCount; }
  int GetLastPing(PlayerID address) const override {
    const auto found = lastPingOf.find(address.Key());
    // -1 stands for no ping noted, which keeps it apart from a real ping of 0.
    return found == lastPingOf.end() ? -1 : found->second;
  }
  // Differs from GetPlayerIDOfSlot once a test erases the link: this one then gives
  // UNASSIGNED_PLAYER_ID, while the slot still gives the address that a kick message or a ban
  // needs.
  PlayerID GetPlayerIDFromIndex(int index) const override { return Find(linkOfIndex, index); }
  PlayerID GetPlayerIDOfSlot(int index) const override { return Find(addressOfSlot, index); }
  // The text is the key just as it is given, so a mask is stored with its stars. Banning it again
  // replaces the time.
  void AddToBanList(const char* ip, NetTime milliseconds) override { bans[ip] = milliseconds; }
  // A text that is not in the list is passed over without an error.
  void RemoveFromBanList(const char* ip) override { bans.erase(ip); }
  void ClearBanList() override { bans.clear(); }
  // Finds the exact text and nothing else: an address that a stored mask covers is not found. The
  // time is not looked at, so a ban does not run out here.
  bool IsBanned(const char* ip) override { return bans.contains(ip); }
  // The link, the slot and the count stay as they were; a test that wants them gone has to remove
  // them itself.
  void DisconnectPlayer(PlayerID address) override { disconnected.insert(address.Key()); }

  bool StartListening(uint16_t playerSlots, uint32_t reserved, int threadSleepTimer, uint16_t port,
                      const char* bindAddress) override {
    // False, so a caller that checks the result sees a start that failed.
    return {};
  }
  void InitializeSecurity(const char* primeP, const char* primeQ) override {}
  void DisableSecurity() override {}
  // Not answered from incomingPassword, so it stays false after a password is set; tests read the
  // field instead.
  bool HasIncomingPassword() const override { return {}; }
  void Disconnect(uint32_t blockDurationMs, uint8_t orderingChannel) override {}
  bool SendBytes(const char* data, int byteLength, PacketPriority priority,
                 PacketReliability reliability, char orderingChannel, PlayerID target,
                 bool broadcast) override {
    // The data is not kept, so what was sent cannot be checked through this fake.
    return {};
  }
  bool SendStream(const net::BitStream* stream, PacketPriority priority,
                  PacketReliability reliability, char orderingChannel, PlayerID target,
                  bool broadcast) override {
    return {};
  }
  bool SendStreamNow(const net::BitStream* stream, PacketPriority priority,
                     PacketReliability reliability, char orderingChannel, PlayerID target,
                     bool broadcast) override {
    return {};
  }
  // Null reads as no packet waiting, which ends a loop that receives until there are none.
  Packet* PopPacket() override { return {}; }
  void FreePacket(Packet* packet) override {}
  // Gives 0 whatever maximumConnections holds.
  uint16_t GetMaximumIncomingConnections() const override { return {}; }
  void CopyPlayerAddress(PlayerID address, char* ipOut, uint16_t* portOut) const override {}
  void Ping(PlayerID target) override {}
  int GetAveragePing(PlayerID address) const override { return {}; }
  int GetLowestPing(PlayerID address) const override { return {}; }
  void EnableOccasionalPing() override {}
  void DisableOccasionalPing() override {}
  bool IsActive() const override { return {}; }
  uint32_t GetSharedSeed() const override { return {}; }
  void EnableSharedSeed() override {}
  void DisableSharedSeed() override {}
  bool CreateCompressionLayer(const uint32_t frequencies[256], bool inputLayer) override {
    return {};
  }
  bool DestroyCompressionLayer(bool inputLayer) override { return {}; }
  void RegisterRpc(const char* id, RpcHandler handler) override {}
  void RegisterMemberRpc(const char* id, RpcHandler handler) override {}
  void UnregisterRpc(const char* id) override {}
  bool SendRpc(const char* id, const char* data, uint32_t bitLength, PacketPriority priority,
               PacketReliability reliability, char orderingChannel, PlayerID target, bool broadcast,
               bool addTimePrefix, NetworkObjectId networkObject, net::BitStream* reply) override {
    return {};
  }
  bool SendRpcStream(const char* id, const net::BitStream* parameters, PacketPriority priority,
                     PacketReliability reliability, char orderingChannel, PlayerID target,
                     bool broadcast, bool addTimePrefix, NetworkObjectId networkObject,
                     net::BitStream* reply) override {
    return {};
  }
  bool SendRpcWithoutReply(const char* id, const net::BitStream* parameters,
                           PacketPriority priority, PacketReliability reliability,
                           char orderingChannel, PlayerID target, bool broadcast,
                           bool addTimePrefix) override {
    return {};
  }
  bool SendRpcNow(const char* id, const net::BitStream* parameters, PacketPriority priority,
                  PacketReliability reliability, char orderingChannel, PlayerID target,
                  bool broadcast, bool addTimePrefix, NetworkObjectId networkObject,
                  net::BitStream* reply) override {
    return {};
  }
  ConnectionRecord* GetConnectionRecord(PlayerID address) override { return {}; }
  void SetFrequencyCounting(bool count) override {}
  bool CopyFrequencyTable(uint32_t out[256]) override { return {}; }
  float GetOutgoingCompressionRatio() const override { return {}; }
  float GetIncomingCompressionRatio() const override { return {}; }
  void AddPlugin(PluginInterface* plugin) override {}
  void RemovePlugin(PluginInterface* plugin) override {}
  net::BitStream* GetOwnStaticData() override { return {}; }
  void SetOwnStaticData(const char* data, int length) override {}
  void SetRelayStaticData(bool relay) override {}
  void SendStaticDataTo(PlayerID target) override {}
  void SetOfflinePingResponse(const char* data, uint32_t length) override {}
  net::BitStream* GetStaticData(PlayerID address) override { return {}; }
  void SetStaticData(PlayerID address, const char* data, int length) override {}
  void BuildStaticDataNotice(PlayerID address) override {}
  unsigned GetNumberOfAddresses() const override { return {}; }
  const char* GetLocalIP(unsigned index) const override { return {}; }
  PlayerID GetInternalID() const override { return {}; }
  void RequeuePacket(Packet* packet, bool atFront) override {}
  void SetRouter(RouterInterface* router) override {}
  void ClearRouter(RouterInterface* router) override {}
  // 0 for any address, which is also the number of the first slot, so the answer cannot be used to
  // find a player.
  int GetIndexFromPlayerID(PlayerID address) const override { return {}; }
  bool HasActiveConnection(PlayerID address) const override { return {}; }
  void SetTimeoutTime(NetTime timeMs, PlayerID target) override {}
  bool SetMTUSize(int size) override { return {}; }
  int GetMTUSize() const override { return {}; }
  void AdvertiseSystem(const char* host, uint16_t remotePort, const char* data,
                       int dataLength) override {}
  ConnectionStatistics* CollectStatistics(PlayerID address) override { return {}; }
  // Gives 0 and not the time passed in.
  NetTime RemoteTimeToLocal(PlayerID address, NetTime remoteTime) const override { return {}; }
  void ApplyNetworkSimulator(double maxSendBps, uint16_t minExtraPing,
                             uint16_t extraPingVariance) override {}
  bool IsNetworkSimulatorActive() const override { return {}; }

 private:
  // Serves both slot getters. It uses find because operator[] would add an entry and cannot be
  // called on a const map. An index without an entry, a negative one included, gives
  // UNASSIGNED_PLAYER_ID.
  static PlayerID Find(const std::map<int, PlayerID>& addresses, int index) {
    const auto found = addresses.find(index);
    return found == addresses.end() ? UNASSIGNED_PLAYER_ID : found->second;
  }
};

#pragma GCC diagnostic pop
