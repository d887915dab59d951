// The game server's peer. `NetServerInterface` describes its operations and comes first among its
// bases, so that a pointer to the object is also the pointer that plug-ins get.
#pragma once

#include <cstdint>
#include <span>

#include "net/peer/net_peer.h"
#include "net/peer/net_server_interface.h"
#include "net/peer/shared_seed.h"

// Adds the shared seed and one flag to what `NetPeer` holds. Both bases have virtual functions, so
// they lie at different addresses within the object: a pointer to one must be converted through
// this class, and never reinterpreted as a pointer to the other.
class NetServer final : public NetServerInterface, public NetPeer {
 public:
  // The host must outlive the server.
  explicit NetServer(NetHost& host = NetHost::Default()) : NetPeer(PeerRole::Server, host) {}

  // Queue one message, or one call, for each of the listed slots that is connected now and still
  // holds the system that the packets taken so far have told of (`QueueToSlots`). The wire
  // sees what it would after `SendStream` or `SendRpcWithoutReply` to each in turn, but the cost is
  // one copy and one lock. Any thread may call them.
  void SendStreamToPlayers(const net::BitStream& message, SendOptions options,
                           std::span<const uint16_t> playerIndexes);
  // `id` is the call's one-byte number, whereas the sends to a single target take a text. The call
  // is written into a message once, and that message is queued for the whole list.
  void SendRpcToPlayers(uint8_t id, const net::BitStream& parameters, SendOptions options,
                        std::span<const uint16_t> playerIndexes);

  // Expects datagrams scrambled for `port`. `StartListening` does this with the port that it is
  // given, even when that is 0 and the socket gets another.
  void SetUnscrambleKey(uint16_t port);

  // `playerSlots` serves twice, as the size given to `Initialize` and as the limit on incoming
  // connections.
  bool StartListening(uint16_t playerSlots, uint32_t reserved, int threadSleepTimer, uint16_t port,
                      const char* bindAddress) override;
  void InitializeSecurity(const char* primeP, const char* primeQ) override;
  // Null is accepted and passed on with length 0. The overload of `NetPeer`, which takes a length
  // as well, stays callable through the using-declaration below.
  void SetIncomingPassword(const char* text) override;
  bool HasIncomingPassword() const override;
  // Returns false for a null stream. Since it does not wait in the queue, it may leave before a
  // message that was queued earlier, so do not mix the two where order matters.
  bool SendStreamNow(const net::BitStream* stream, PacketPriority priority,
                     PacketReliability reliability, char orderingChannel, PlayerID target,
                     bool broadcast) override;
  // The shared seed is renewed from here and from no timer, so it stands still while the game
  // takes no packets.
  Packet* PopPacket() override;
  void DisconnectPlayer(PlayerID address) override;
  uint16_t GetConnectionCount() const override;
  // Either output may be null and is then skipped.
  void CopyPlayerAddress(PlayerID address, char* ipOut, uint16_t* portOut) const override;
  void EnableOccasionalPing() override;
  void DisableOccasionalPing() override;
  uint32_t GetSharedSeed() const override;
  void EnableSharedSeed() override;
  void DisableSharedSeed() override;
  bool SendRpcWithoutReply(const char* id, const net::BitStream* parameters,
                           PacketPriority priority, PacketReliability reliability,
                           char orderingChannel, PlayerID target, bool broadcast,
                           bool addTimePrefix) override;
  // `networkObject` and `reply` are ignored too, so nothing is ever written to `reply`. They stay
  // in the signature because it must match the interface's to override it.
  bool SendRpcNow(const char* id, const net::BitStream* parameters, PacketPriority priority,
                  PacketReliability reliability, char orderingChannel, PlayerID target,
                  bool broadcast, bool addTimePrefix, NetworkObjectId networkObject,
                  net::BitStream* reply) override;
  ConnectionRecord* GetConnectionRecord(PlayerID address) override;
  // The server's own data is kept under its internal ID, so `GetStaticData(GetInternalID())` gives
  // the same stream.
  net::BitStream* GetOwnStaticData() override;
  void SetOwnStaticData(const char* data, int length) override;
  void SetRelayStaticData(bool relay) override;
  void BuildStaticDataNotice(PlayerID address) override;
  bool HasActiveConnection(PlayerID address) const override;

  using NetPeer::InitializeSecurity;
  using NetPeer::Ping;
  using NetPeer::SetIncomingPassword;

  // One base cannot implement another's operations, so those that both have are passed on here.
  void DisableSecurity() override { NetPeer::DisableSecurity(); }
  // The `NetPeer::` in these bodies is needed: without it the name would find this override again,
  // and the call would recurse without end.
  void Disconnect(uint32_t blockDurationMs, uint8_t orderingChannel) override {
    NetPeer::Disconnect(blockDurationMs, orderingChannel);
  }
  // The length here is in bytes, while `SendRpc` counts bits: five bytes are 5 here and 40 there.
  bool SendBytes(const char* data, int byteLength, PacketPriority priority,
                 PacketReliability reliability, char orderingChannel, PlayerID target,
                 bool broadcast) override {
    return NetPeer::SendBytes(data, byteLength, priority, reliability, orderingChannel, target,
                              broadcast);
  }
  // `RunSendQueue` counts a queued broadcast as one send for every active link. With 500 links and
  // one crew member, the ninth broadcast in a row brings the count to 4500, past the limit of
  // 4096, and the socket is read before the queue goes on.
  bool SendStream(const net::BitStream* stream, PacketPriority priority,
                  PacketReliability reliability, char orderingChannel, PlayerID target,
                  bool broadcast) override {
    return NetPeer::SendStream(stream, priority, reliability, orderingChannel, target, broadcast);
  }
  void FreePacket(Packet* packet) override { NetPeer::FreePacket(packet); }
  // `StartListening` overwrites this limit with its `playerSlots`, so a different one must be set
  // after it, and again after each restart.
  void SetMaximumIncomingConnections(uint16_t count) override {
    NetPeer::SetMaximumIncomingConnections(count);
  }
  uint16_t GetMaximumIncomingConnections() const override {
    return NetPeer::GetMaximumIncomingConnections();
  }
  // Declaring `Ping` here hides the functions of that name in `NetPeer`; the using-declaration
  // above brings the other overloads back.
  void Ping(PlayerID target) override { NetPeer::Ping(target); }
  int GetAveragePing(PlayerID address) const override { return NetPeer::GetAveragePing(address); }
  int GetLastPing(PlayerID address) const override { return NetPeer::GetLastPing(address); }
  int GetLowestPing(PlayerID address) const override { return NetPeer::GetLowestPing(address); }
  bool IsActive() const override { return NetPeer::IsActive(); }
  // An array parameter is a mere pointer in C++, so the compiler does not check the 256: the
  // caller must supply that many entries. `CopyFrequencyTable` fills a table of the same shape.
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
  bool SendRpc(const char* id, const char* data, uint32_t bitLength, PacketPriority priority,
               PacketReliability reliability, char orderingChannel, PlayerID target, bool broadcast,
               bool addTimePrefix, NetworkObjectId networkObject, net::BitStream* reply) override {
    return NetPeer::SendRpc(id, data, bitLength, priority, reliability, orderingChannel, target,
                            broadcast, addTimePrefix, networkObject, reply);
  }
  // Takes the length from the stream. `SendRpcWithoutReply` is this call with an unassigned object
  // and a null `reply`.
  bool SendRpcStream(const char* id, const net::BitStream* parameters, PacketPriority priority,
                     PacketReliability reliability, char orderingChannel, PlayerID target,
                     bool broadcast, bool addTimePrefix, NetworkObjectId networkObject,
                     net::BitStream* reply) override {
    return NetPeer::SendRpcStream(id, parameters, priority, reliability, orderingChannel, target,
                                  broadcast, addTimePrefix, networkObject, reply);
  }
  void SetFrequencyCounting(bool count) override { NetPeer::SetFrequencyCounting(count); }
  // `out` needs room for 256 counters of four bytes, 1024 bytes in total.
  bool CopyFrequencyTable(uint32_t out[256]) override { return NetPeer::CopyFrequencyTable(out); }
  float GetOutgoingCompressionRatio() const override {
    return NetPeer::GetOutgoingCompressionRatio();
  }
  float GetIncomingCompressionRatio() const override {
    return NetPeer::GetIncomingCompressionRatio();
  }
  void AddPlugin(PluginInterface* plugin) override { NetPeer::AddPlugin(plugin); }
  void RemovePlugin(PluginInterface* plugin) override { NetPeer::RemovePlugin(plugin); }
  void SendStaticDataTo(PlayerID target) override { NetPeer::SendStaticDataTo(target); }
  void SetOfflinePingResponse(const char* data, uint32_t length) override {
    NetPeer::SetOfflinePingResponse(data, length);
  }
  net::BitStream* GetStaticData(PlayerID address) override {
    return NetPeer::GetStaticData(address);
  }
  void SetStaticData(PlayerID address, const char* data, int length) override {
    NetPeer::SetStaticData(address, data, length);
  }
  unsigned GetNumberOfAddresses() const override { return NetPeer::GetNumberOfAddresses(); }
  const char* GetLocalIP(unsigned index) const override { return NetPeer::GetLocalIP(index); }
  PlayerID GetInternalID() const override { return NetPeer::GetInternalID(); }
  // A packet that is put back comes out through `PopPacket` again, so the shared seed sees it a
  // second time.
  void RequeuePacket(Packet* packet, bool atFront) override {
    NetPeer::RequeuePacket(packet, atFront);
  }
  void SetRouter(RouterInterface* router) override { NetPeer::SetRouter(router); }
  void ClearRouter(RouterInterface* router) override { NetPeer::ClearRouter(router); }
  int GetIndexFromPlayerID(PlayerID address) const override {
    return NetPeer::GetIndexFromPlayerID(address);
  }
  PlayerID GetPlayerIDFromIndex(int index) const override {
    return NetPeer::GetPlayerIDFromIndex(index);
  }
  PlayerID GetPlayerIDOfSlot(int index) const override { return NetPeer::GetPlayerIDOfSlot(index); }
  void AddToBanList(const char* ip, NetTime milliseconds) override {
    NetPeer::AddToBanList(ip, milliseconds);
  }
  void RemoveFromBanList(const char* ip) override { NetPeer::RemoveFromBanList(ip); }
  void ClearBanList() override { NetPeer::ClearBanList(); }
  bool IsBanned(const char* ip) override { return NetPeer::IsBanned(ip); }
  // `RunSendQueue` carries out a queued timeout in its turn among the sends, and lets it lapse if
  // the target has no active record by then.
  void SetTimeoutTime(NetTime timeMs, PlayerID target) override {
    NetPeer::SetTimeoutTime(timeMs, target);
  }
  // The size belongs to the peer and not to one link: `TakeTurns` hands the same `mtu` to the
  // `Tick` of each link that sends.
  bool SetMTUSize(int size) override { return NetPeer::SetMTUSize(size); }
  int GetMTUSize() const override { return NetPeer::GetMTUSize(); }
  void AdvertiseSystem(const char* host, uint16_t remotePort, const char* data,
                       int dataLength) override {
    NetPeer::AdvertiseSystem(host, remotePort, data, dataLength);
  }
  // The network thread publishes a busy link's figures in one turn of eight, and again in the
  // first idle turn if they have changed since. A published copy may therefore trail a busy link
  // by up to seven turns.
  ConnectionStatistics* CollectStatistics(PlayerID address) override {
    return NetPeer::CollectStatistics(address);
  }
  NetTime RemoteTimeToLocal(PlayerID address, NetTime remoteTime) const override {
    return NetPeer::RemoteTimeToLocal(address, remoteTime);
  }
  // One value other than zero is enough to turn the simulator on, as in (0, 50, 0). While it is
  // on, `TakeTurns` sends for the links one after another on the network thread instead of on the
  // crew, so timings taken then say little about a crowd's normal load.
  void ApplyNetworkSimulator(double maxSendBps, uint16_t minExtraPing,
                             uint16_t extraPingVariance) override {
    NetPeer::ApplyNetworkSimulator(maxSendBps, minExtraPing, extraPingVariance);
  }
  bool IsNetworkSimulatorActive() const override { return NetPeer::IsNetworkSimulatorActive(); }

 private:
  // `StartListening` restarts it and `PopPacket` moves it on; the getter merely reads the current
  // value.
  SharedSeed sharedSeed_;
  bool relayStaticData_ = false;  // Kept for the plug-ins that set it; nothing reads it.
};
