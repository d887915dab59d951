// What the game and its plug-ins see of the server's peer. Plug-ins call it by slot number: the
// destructor takes slots 0 and 1, and nothing may be inserted, moved or removed. Operations without
// a comment, and the rules for threads, are those of `NetPeerInterface`.
#pragma once

#include <cstdint>

#include "net/peer/net_peer_interface.h"

struct ConnectionRecord;

class NetServerInterface {
 public:
  virtual ~NetServerInterface() = default;

  // Slot 2. Stops a running server first. `reserved` is ignored.
  virtual bool StartListening(uint16_t playerSlots, uint32_t reserved, int threadSleepTimer,
                              uint16_t port, const char* bindAddress) = 0;
  // With two null primes the server makes its own key.
  virtual void InitializeSecurity(const char* primeP, const char* primeQ) = 0;
  virtual void DisableSecurity() = 0;
  // The terminating zero is part of the password. Null sets none.
  virtual void SetIncomingPassword(const char* text) = 0;
  virtual bool HasIncomingPassword() const = 0;
  virtual void Disconnect(uint32_t blockDurationMs, uint8_t orderingChannel) = 0;
  virtual bool SendBytes(const char* data, int byteLength, PacketPriority priority,
                         PacketReliability reliability, char orderingChannel, PlayerID target,
                         bool broadcast) = 0;
  virtual bool SendStream(const net::BitStream* stream, PacketPriority priority,
                          PacketReliability reliability, char orderingChannel, PlayerID target,
                          bool broadcast) = 0;

  // Slot 10. Overtakes the send queue; true when a link took the message.
  virtual bool SendStreamNow(const net::BitStream* stream, PacketPriority priority,
                             PacketReliability reliability, char orderingChannel, PlayerID target,
                             bool broadcast) = 0;
  virtual Packet* PopPacket() = 0;
  // Closes the link at once, so what still waits for it in the send queue is dropped. A disconnect
  // notice arrives as a packet when the slot is free.
  virtual void DisconnectPlayer(PlayerID address) = 0;
  virtual void FreePacket(Packet* packet) = 0;
  virtual void SetMaximumIncomingConnections(uint16_t count) = 0;
  virtual uint16_t GetMaximumIncomingConnections() const = 0;
  virtual uint16_t GetConnectionCount() const = 0;
  // `ipOut` must hold 16 bytes.
  virtual void CopyPlayerAddress(PlayerID address, char* ipOut, uint16_t* portOut) const = 0;
  virtual void Ping(PlayerID target) = 0;
  virtual int GetAveragePing(PlayerID address) const = 0;

  // Slot 20.
  virtual int GetLastPing(PlayerID address) const = 0;
  virtual int GetLowestPing(PlayerID address) const = 0;
  virtual void EnableOccasionalPing() = 0;
  virtual void DisableOccasionalPing() = 0;
  virtual bool IsActive() const = 0;
  // While the shared seed is enabled, `PopPacket` renews it and hands it to the clients.
  virtual uint32_t GetSharedSeed() const = 0;
  virtual void EnableSharedSeed() = 0;
  virtual void DisableSharedSeed() = 0;
  virtual bool CreateCompressionLayer(const uint32_t frequencies[256], bool inputLayer) = 0;
  virtual bool DestroyCompressionLayer(bool inputLayer) = 0;

  // Slot 30.
  virtual void RegisterRpc(const char* id, RpcHandler handler) = 0;
  virtual void RegisterMemberRpc(const char* id, RpcHandler handler) = 0;
  virtual void UnregisterRpc(const char* id) = 0;
  virtual bool SendRpc(const char* id, const char* data, uint32_t bitLength,
                       PacketPriority priority, PacketReliability reliability, char orderingChannel,
                       PlayerID target, bool broadcast, bool addTimePrefix,
                       NetworkObjectId networkObject, net::BitStream* reply) = 0;
  virtual bool SendRpcStream(const char* id, const net::BitStream* parameters,
                             PacketPriority priority, PacketReliability reliability,
                             char orderingChannel, PlayerID target, bool broadcast,
                             bool addTimePrefix, NetworkObjectId networkObject,
                             net::BitStream* reply) = 0;
  virtual bool SendRpcWithoutReply(const char* id, const net::BitStream* parameters,
                                   PacketPriority priority, PacketReliability reliability,
                                   char orderingChannel, PlayerID target, bool broadcast,
                                   bool addTimePrefix) = 0;
  // Overtakes the send queue, and ignores `broadcast`; true when the link took the call.
  virtual bool SendRpcNow(const char* id, const net::BitStream* parameters, PacketPriority priority,
                          PacketReliability reliability, char orderingChannel, PlayerID target,
                          bool broadcast, bool addTimePrefix, NetworkObjectId networkObject,
                          net::BitStream* reply) = 0;
  // The active record of that address, else the first inactive one that still holds it, else null.
  virtual ConnectionRecord* GetConnectionRecord(PlayerID address) = 0;
  virtual void SetFrequencyCounting(bool count) = 0;
  virtual bool CopyFrequencyTable(uint32_t out[256]) = 0;

  // Slot 40.
  virtual float GetOutgoingCompressionRatio() const = 0;
  virtual float GetIncomingCompressionRatio() const = 0;
  virtual void AddPlugin(PluginInterface* plugin) = 0;
  virtual void RemovePlugin(PluginInterface* plugin) = 0;
  virtual net::BitStream* GetOwnStaticData() = 0;
  virtual void SetOwnStaticData(const char* data, int length) = 0;
  // Has no effect.
  virtual void SetRelayStaticData(bool relay) = 0;
  virtual void SendStaticDataTo(PlayerID target) = 0;
  virtual void SetOfflinePingResponse(const char* data, uint32_t length) = 0;
  virtual net::BitStream* GetStaticData(PlayerID address) = 0;

  // Slot 50.
  virtual void SetStaticData(PlayerID address, const char* data, int length) = 0;
  // Has no effect.
  virtual void BuildStaticDataNotice(PlayerID address) = 0;
  virtual unsigned GetNumberOfAddresses() const = 0;
  virtual const char* GetLocalIP(unsigned index) const = 0;
  virtual PlayerID GetInternalID() const = 0;
  virtual void RequeuePacket(Packet* packet, bool atFront) = 0;
  virtual void SetRouter(RouterInterface* router) = 0;
  virtual void ClearRouter(RouterInterface* router) = 0;
  virtual int GetIndexFromPlayerID(PlayerID address) const = 0;
  virtual PlayerID GetPlayerIDFromIndex(int index) const = 0;

  // Slot 60. The address that a slot holds or last held, whatever its state.
  virtual PlayerID GetPlayerIDOfSlot(int index) const = 0;
  virtual void AddToBanList(const char* ip, NetTime milliseconds) = 0;
  virtual void RemoveFromBanList(const char* ip) = 0;
  virtual void ClearBanList() = 0;
  virtual bool IsBanned(const char* ip) = 0;
  virtual bool HasActiveConnection(PlayerID address) const = 0;
  virtual void SetTimeoutTime(NetTime timeMs, PlayerID target) = 0;
  virtual bool SetMTUSize(int size) = 0;
  virtual int GetMTUSize() const = 0;
  virtual void AdvertiseSystem(const char* host, uint16_t remotePort, const char* data,
                               int dataLength) = 0;

  // Slot 70.
  virtual ConnectionStatistics* CollectStatistics(PlayerID address) = 0;
  virtual NetTime RemoteTimeToLocal(PlayerID address, NetTime remoteTime) const = 0;
  virtual void ApplyNetworkSimulator(double maxSendBps, uint16_t minExtraPing,
                                     uint16_t extraPingVariance) = 0;
  virtual bool IsNetworkSimulatorActive() const = 0;
};
