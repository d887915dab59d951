// What an application sees of a client peer: one server, and the other players that the server
// reports. The order of the virtual operations is a binary interface: the destructor takes slots 0
// and 1, and nothing may be inserted, moved or removed. Operations without a comment, and the rules
// for threads, are those of `NetPeerInterface`, aimed at the server. While the peer is stopped an
// operation aimed at the server does nothing and gives -1, false, null or `UNASSIGNED_PLAYER_ID`.
#pragma once

#include <cstdint>

#include "net/peer/net_peer_interface.h"

class NetClientInterface {
 public:
  virtual ~NetClientInterface() = default;

  // Slot 2. Stops any earlier connection, starts the peer with one link and begins the handshake.
  // `reserved` is ignored.
  virtual bool Connect(const char* host, uint16_t serverPort, uint16_t clientPort,
                       uint32_t reserved, int threadSleepTimer) = 0;
  virtual void Disconnect(uint32_t blockDurationMs, uint8_t orderingChannel) = 0;
  // The key that the server must show; the client holds no private key.
  virtual void InitializeSecurity(const char* publicExponent, const char* publicModulus) = 0;
  // The terminating zero is part of the password. Null or empty sets none.
  virtual void SetServerPassword(const char* text) = 0;
  virtual bool HasServerPassword() const = 0;
  virtual bool SendBytes(const char* data, int byteLength, PacketPriority priority,
                         PacketReliability reliability, uint8_t orderingChannel) = 0;
  virtual bool SendStream(const net::BitStream* stream, PacketPriority priority,
                          PacketReliability reliability, uint8_t orderingChannel) = 0;
  // Takes in what the server reports of other players and of the shared seed; those reports are
  // consumed, and then null is returned even when further packets wait.
  virtual Packet* PopPacket() = 0;
  virtual void FreePacket(Packet* packet) = 0;

  // Slot 11.
  virtual void PingServer() = 0;
  // Starts the peer, if stopped, with one link on `clientPort`, and pings a system that needs none.
  virtual void PingHost(const char* host, uint16_t serverPort, uint16_t clientPort,
                        bool onlyReplyOnAcceptingConnections) = 0;
  virtual int GetAveragePing() const = 0;
  virtual int GetLastPing() const = 0;
  virtual int GetLowestPing() const = 0;
  // As the server last reported it; -1 for a player that it never named.
  virtual int GetRemotePlayerPing(PlayerID player) const = 0;
  virtual void EnableOccasionalPing() = 0;
  virtual void DisableOccasionalPing() = 0;
  virtual bool IsConnected() const = 0;
  virtual uint32_t GetSharedSeed() const = 0;

  // Slot 21.
  virtual bool CreateCompressionLayer(const uint32_t frequencies[256], bool inputLayer) = 0;
  virtual bool DestroyCompressionLayer(bool inputLayer) = 0;
  virtual void RegisterRpc(const char* id, RpcHandler handler) = 0;
  virtual void RegisterMemberRpc(const char* id, RpcHandler handler) = 0;
  virtual void UnregisterRpc(const char* id) = 0;
  virtual bool SendRpc(const char* id, const char* data, uint32_t bitLength,
                       PacketPriority priority, PacketReliability reliability,
                       uint8_t orderingChannel, bool addTimePrefix, NetworkObjectId networkObject,
                       net::BitStream* reply) = 0;
  virtual bool SendRpcStream(const char* id, const net::BitStream* parameters,
                             PacketPriority priority, PacketReliability reliability,
                             uint8_t orderingChannel, bool addTimePrefix,
                             NetworkObjectId networkObject, net::BitStream* reply) = 0;
  virtual bool SendRpcWithoutReply(const char* id, const net::BitStream* parameters,
                                   PacketPriority priority, PacketReliability reliability,
                                   uint8_t orderingChannel, bool addTimePrefix) = 0;
  virtual void SetFrequencyCounting(bool count) = 0;
  virtual bool CopyFrequencyTable(uint32_t out[256]) = 0;

  // Slot 31.
  virtual float GetOutgoingCompressionRatio() const = 0;
  virtual float GetIncomingCompressionRatio() const = 0;
  virtual void AddPlugin(PluginInterface* plugin) = 0;
  virtual void RemovePlugin(PluginInterface* plugin) = 0;
  virtual net::BitStream* GetServerStaticData() = 0;
  virtual void SetServerStaticData(const char* data, int length) = 0;
  // `UNASSIGNED_PLAYER_ID` names this client's own data; null for a player never reported.
  virtual net::BitStream* GetPlayerStaticData(PlayerID player) = 0;
  virtual void SetPlayerStaticData(PlayerID player, const char* data, int length) = 0;
  virtual void SendStaticDataToServer() = 0;
  virtual PlayerID GetServerID() const = 0;

  // Slot 41. This client's address as the server sees it, once the server has said so, and until
  // then the address of its own socket.
  virtual PlayerID GetPlayerID() const = 0;
  virtual PlayerID GetInternalID() const = 0;
  virtual const char* PlayerIDToDottedIP(PlayerID address) const = 0;
  virtual void RequeuePacket(Packet* packet, bool atFront) = 0;
  virtual void SetRouter(RouterInterface* router) = 0;
  virtual void ClearRouter(RouterInterface* router) = 0;
  virtual void SetServerTimeout(NetTime timeMs) = 0;
  virtual bool SetMTUSize(int size) = 0;
  virtual int GetMTUSize() const = 0;
  virtual void AllowConnectionResponseIPMigration(bool allow) = 0;

  // Slot 51.
  virtual void AdvertiseSystem(const char* host, uint16_t remotePort, const char* data,
                               int dataLength) = 0;
  virtual ConnectionStatistics* CollectServerStatistics() = 0;
  virtual void ApplyNetworkSimulator(double maxSendBps, uint16_t minExtraPing,
                                     uint16_t extraPingVariance) = 0;
  virtual bool IsNetworkSimulatorActive() const = 0;
  // The player index that the server gave this client when it accepted it.
  virtual uint16_t GetPlayerIndex() const = 0;
};
