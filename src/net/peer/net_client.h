// A peer that connects to one server, and keeps what that server reports: the player index it was
// given, the other players with their pings and static data, and the shared random seed. Its own
// state belongs to the thread that calls it, which is also the thread on which `PopPacket` runs
// the modules and the RPC handlers.
#pragma once

#include <array>
#include <cstdint>

#include "net/peer/net_client_interface.h"
#include "net/peer/net_peer.h"
#include "net/wire/bit_stream.h"

class NetClient final : public NetPeer, public NetClientInterface {
 public:
  static constexpr size_t kMaxRemotePlayers = 32;

  // The host must outlive the client.
  explicit NetClient(NetHost& host = NetHost::Default()) : NetPeer(PeerRole::Client, host) {}

  bool Connect(const char* host, uint16_t serverPort, uint16_t clientPort, uint32_t reserved,
               int threadSleepTimer) override;
  void InitializeSecurity(const char* publicExponent, const char* publicModulus) override;
  void SetServerPassword(const char* text) override;
  bool HasServerPassword() const override;
  bool SendBytes(const char* data, int byteLength, PacketPriority priority,
                 PacketReliability reliability, uint8_t orderingChannel) override;
  bool SendStream(const net::BitStream* stream, PacketPriority priority,
                  PacketReliability reliability, uint8_t orderingChannel) override;
  Packet* PopPacket() override;
  void PingServer() override;
  void PingHost(const char* host, uint16_t serverPort, uint16_t clientPort,
                bool onlyReplyOnAcceptingConnections) override;
  int GetAveragePing() const override;
  int GetLastPing() const override;
  int GetLowestPing() const override;
  int GetRemotePlayerPing(PlayerID player) const override;
  void EnableOccasionalPing() override { NetPeer::SetOccasionalPing(true); }
  void DisableOccasionalPing() override { NetPeer::SetOccasionalPing(false); }
  bool IsConnected() const override;
  uint32_t GetSharedSeed() const override;
  bool SendRpc(const char* id, const char* data, uint32_t bitLength, PacketPriority priority,
               PacketReliability reliability, uint8_t orderingChannel, bool addTimePrefix,
               NetworkObjectId networkObject, net::BitStream* reply) override;
  bool SendRpcStream(const char* id, const net::BitStream* parameters, PacketPriority priority,
                     PacketReliability reliability, uint8_t orderingChannel, bool addTimePrefix,
                     NetworkObjectId networkObject, net::BitStream* reply) override;
  bool SendRpcWithoutReply(const char* id, const net::BitStream* parameters,
                           PacketPriority priority, PacketReliability reliability,
                           uint8_t orderingChannel, bool addTimePrefix) override;
  net::BitStream* GetServerStaticData() override;
  void SetServerStaticData(const char* data, int length) override;
  net::BitStream* GetPlayerStaticData(PlayerID player) override;
  void SetPlayerStaticData(PlayerID player, const char* data, int length) override;
  void SendStaticDataToServer() override;
  PlayerID GetServerID() const override;
  PlayerID GetPlayerID() const override;
  void SetServerTimeout(NetTime timeMs) override;
  ConnectionStatistics* CollectServerStatistics() override;
  uint16_t GetPlayerIndex() const override { return playerIndex_; }

  // The peer's own forms of the operations above stay reachable.
  using NetPeer::Connect;
  using NetPeer::GetAveragePing;
  using NetPeer::GetLastPing;
  using NetPeer::GetLowestPing;
  using NetPeer::InitializeSecurity;
  using NetPeer::SendBytes;
  using NetPeer::SendRpc;
  using NetPeer::SendRpcStream;
  using NetPeer::SendStream;

  // One base cannot implement another's operations, so those that both have are passed on here.
  void Disconnect(uint32_t blockDurationMs, uint8_t orderingChannel) override {
    NetPeer::Disconnect(blockDurationMs, orderingChannel);
  }
  void FreePacket(Packet* packet) override { NetPeer::FreePacket(packet); }
  bool CreateCompressionLayer(const uint32_t frequencies[256], bool inputLayer) override {
    return NetPeer::CreateCompressionLayer(frequencies, inputLayer);
  }
  bool DestroyCompressionLayer(bool inputLayer) override {
    return NetPeer::DestroyCompressionLayer(inputLayer);
  }
  void RegisterRpc(const char* id, RpcHandler handler) override {
    NetPeer::RegisterRpc(id, handler);
  }
  void RegisterMemberRpc(const char* id, RpcHandler handler) override {
    NetPeer::RegisterMemberRpc(id, handler);
  }
  void UnregisterRpc(const char* id) override { NetPeer::UnregisterRpc(id); }
  void SetFrequencyCounting(bool count) override { NetPeer::SetFrequencyCounting(count); }
  bool CopyFrequencyTable(uint32_t out[256]) override { return NetPeer::CopyFrequencyTable(out); }
  float GetOutgoingCompressionRatio() const override {
    return NetPeer::GetOutgoingCompressionRatio();
  }
  float GetIncomingCompressionRatio() const override {
    return NetPeer::GetIncomingCompressionRatio();
  }
  void AddPlugin(PluginInterface* plugin) override { NetPeer::AddPlugin(plugin); }
  void RemovePlugin(PluginInterface* plugin) override { NetPeer::RemovePlugin(plugin); }
  PlayerID GetInternalID() const override { return NetPeer::GetInternalID(); }
  const char* PlayerIDToDottedIP(PlayerID address) const override {
    return NetPeer::PlayerIDToDottedIP(address);
  }
  void RequeuePacket(Packet* packet, bool atFront) override {
    NetPeer::RequeuePacket(packet, atFront);
  }
  void SetRouter(RouterInterface* router) override { NetPeer::SetRouter(router); }
  void ClearRouter(RouterInterface* router) override { NetPeer::ClearRouter(router); }
  bool SetMTUSize(int size) override { return NetPeer::SetMTUSize(size); }
  int GetMTUSize() const override { return NetPeer::GetMTUSize(); }
  void AllowConnectionResponseIPMigration(bool allow) override {
    NetPeer::AllowConnectionResponseIPMigration(allow);
  }
  void AdvertiseSystem(const char* host, uint16_t remotePort, const char* data,
                       int dataLength) override {
    NetPeer::AdvertiseSystem(host, remotePort, data, dataLength);
  }
  void ApplyNetworkSimulator(double maxSendBps, uint16_t minExtraPing,
                             uint16_t extraPingVariance) override {
    NetPeer::ApplyNetworkSimulator(maxSendBps, minExtraPing, extraPingVariance);
  }
  bool IsNetworkSimulatorActive() const override { return NetPeer::IsNetworkSimulatorActive(); }

 private:
  struct RemotePlayerRecord {
    PlayerID playerId;  // `UNASSIGNED_PLAYER_ID` while the record was never used.
    int16_t ping = 0;
    net::BitStream staticData;
    bool active = false;
  };

  // The peer holds its one link record from `Connect` or `PingHost` until `Disconnect`.
  bool IsStarted() const { return GetPeerCapacity() > 0; }

  // The first record that names `player`, active or not.
  RemotePlayerRecord* FindRemotePlayer(PlayerID player);
  // That record, or else the first inactive one, which then names `player`; null when all are
  // active with other players.
  RemotePlayerRecord* ClaimRemotePlayer(PlayerID player);

  // Updates the records after a notice about `player` that was read whole.
  void ApplyPlayerNotice(const Packet& packet, PlayerID player);
  // Each gives the packet to return, or null when it was consumed.
  Packet* TakeRemotePlayerPings(Packet* packet);
  Packet* TakeSharedSeed(Packet* packet);

  net::BitStream password_;
  std::array<RemotePlayerRecord, kMaxRemotePlayers> remotePlayers_;
  uint32_t seed_ = 0;
  uint32_t nextSeed_ = 0;
  NetTime nextSeedTime_ = 0;
  uint16_t playerIndex_ = 0;
};
