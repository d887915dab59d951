// What modules and applications see of a peer. The order of the virtual operations is a binary
// interface: the destructor takes slots 0 and 1, and nothing may be inserted, moved or removed.
//
// One thread, the user's, starts, stops, configures and pumps a peer. The queued sends, the bans
// and the look-ups may also be called from other threads, and never wait for the network thread.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "net/peer/packet.h"
#include "net/wire/network_object_id.h"
#include "net/wire/player_id.h"
#include "net/wire/send_options.h"

namespace net {
class BitStream;
}
class PluginInterface;
class RouterInterface;
class RpcTable;
struct ConnectionStatistics;

class NetPeerInterface {
 public:
  virtual ~NetPeerInterface() = default;

  // Slot 2. Port 0 takes a free port, and a null or empty address binds all of them. The network
  // thread pauses `threadSleepTimer` milliseconds between cycles, or not at all when negative.
  virtual bool Initialize(uint16_t maxConnections, uint16_t localPort, int threadSleepTimer,
                          const char* forceHostAddress) = 0;
  // Takes the key that servers must show (4 and 32 bytes), this peer's own primes (16 bytes each),
  // or both; with neither it makes its own key. False while active, or for half a pair.
  virtual bool InitializeSecurity(const char* publicExponent, const char* publicModulus,
                                  const char* primeP, const char* primeQ) = 0;
  virtual void DisableSecurity() = 0;
  virtual void SetMaximumIncomingConnections(uint16_t count) = 0;
  virtual uint16_t GetMaximumIncomingConnections() const = 0;
  virtual void SetIncomingPassword(const char* data, int length) = 0;
  // With a null `out` it only reports the length.
  virtual void GetIncomingPassword(void* out, int* inOutLength) const = 0;
  // True when the attempt has begun; a packet tells how it ended.
  virtual bool Connect(const char* host, uint16_t remotePort, const char* passwordData,
                       int passwordDataLength) = 0;

  // Slot 10. Stops the peer. With a duration it first tells every system, and waits that long at
  // most for the links to close. Not for a hook that runs on the network thread.
  virtual void Disconnect(uint32_t blockDurationMs, uint8_t orderingChannel) = 0;
  virtual bool IsActive() const = 0;
  // Writes at most `*inOutCount` addresses, and reports the number of all connected systems.
  virtual bool GetConnectionList(PlayerID* out, uint16_t* inOutCount) const = 0;
  // A broadcast goes to every link but `target`. True means queued, not that the target exists.
  virtual bool SendBytes(const char* data, int byteLength, PacketPriority priority,
                         PacketReliability reliability, char orderingChannel, PlayerID target,
                         bool broadcast) = 0;
  virtual bool SendStream(const net::BitStream* stream, PacketPriority priority,
                          PacketReliability reliability, char orderingChannel, PlayerID target,
                          bool broadcast) = 0;
  // Runs the modules and the RPC handlers, and returns the next packet that is left, or null.
  virtual Packet* PopPacket() = 0;
  virtual void FreePacket(Packet* packet) = 0;
  virtual uint16_t GetPeerCapacity() const = 0;
  // An RPC id is the one byte that `id` points to. Ids 0 and 255 are unusable.
  virtual void RegisterRpc(const char* id, RpcHandler handler) = 0;
  virtual void RegisterMemberRpc(const char* id, RpcHandler handler) = 0;

  // Slot 20. Does nothing: a registration lasts as long as the peer.
  virtual void UnregisterRpc(const char* id) = 0;
  // `networkObject` and `reply` are ignored.
  virtual bool SendRpc(const char* id, const char* data, uint32_t bitLength,
                       PacketPriority priority, PacketReliability reliability, char orderingChannel,
                       PlayerID target, bool broadcast, bool addTimePrefix,
                       NetworkObjectId networkObject, net::BitStream* reply) = 0;
  virtual bool SendRpcStream(const char* id, const net::BitStream* parameters,
                             PacketPriority priority, PacketReliability reliability,
                             char orderingChannel, PlayerID target, bool broadcast,
                             bool addTimePrefix, NetworkObjectId networkObject,
                             net::BitStream* reply) = 0;
  // Takes effect after the sends queued before it; without a notice those are not waited for.
  virtual void CloseConnection(PlayerID target, bool sendDisconnectionNotification,
                               uint8_t orderingChannel) = 0;
  // -1 without a link to that address; a link still in its handshake has an index.
  virtual int GetIndexFromPlayerID(PlayerID address) const = 0;
  // `UNASSIGNED_PLAYER_ID` unless that slot is connected.
  virtual PlayerID GetPlayerIDFromIndex(int index) const = 0;
  // A '*' matches the rest of an address. 0 milliseconds means for ever.
  virtual void AddToBanList(const char* ip, uint32_t milliseconds) = 0;
  virtual void RemoveFromBanList(const char* ip) = 0;
  virtual void ClearBanList() = 0;
  virtual bool IsBanned(const char* ip) = 0;

  // Slot 30.
  virtual void Ping(PlayerID target) = 0;
  // Pings a system that needs no link; its pong arrives as a packet.
  virtual void Ping(const char* host, uint16_t remotePort,
                    bool onlyReplyOnAcceptingConnections) = 0;
  // All three give -1 for an unknown address. Before the first pong the average is -1, and the
  // other two are 65535.
  virtual int GetAveragePing(PlayerID address) const = 0;
  virtual int GetLastPing(PlayerID address) const = 0;
  virtual int GetLowestPing(PlayerID address) const = 0;
  virtual void SetOccasionalPing(bool doPing) = 0;
  // `GetInternalID()` names this peer's own data. A remote system's is as of this call.
  virtual net::BitStream* GetStaticData(PlayerID address) = 0;
  virtual void SetStaticData(PlayerID address, const char* data, int length) = 0;
  virtual void SendStaticDataTo(PlayerID target) = 0;
  virtual void SetOfflinePingResponse(const char* data, uint32_t length) = 0;

  // Slot 40.
  virtual PlayerID GetInternalID() const = 0;
  // This peer's address as `target` reported it, or as anybody did for `UNASSIGNED_PLAYER_ID`.
  virtual PlayerID GetExternalID(PlayerID target) const = 0;
  virtual void SetTimeoutTime(NetTime timeMs, PlayerID target) = 0;
  // Clamps to 512..576. False while active.
  virtual bool SetMTUSize(int size) = 0;
  virtual int GetMTUSize() const = 0;
  virtual unsigned GetNumberOfAddresses() const = 0;
  // These two texts last until the calling thread's next call of the same operation.
  virtual const char* GetLocalIP(unsigned index) const = 0;
  virtual const char* PlayerIDToDottedIP(PlayerID address) const = 0;
  virtual void IPToPlayerID(const char* host, uint16_t port, PlayerID* out) const = 0;
  virtual void AllowConnectionResponseIPMigration(bool allow) = 0;

  // Slot 50. Sends at most 400 bytes to a system that needs no link.
  virtual void AdvertiseSystem(const char* host, uint16_t remotePort, const char* data,
                               int dataLength) = 0;
  virtual void SetSplitProgressInterval(int parts) = 0;
  virtual void SetUnreliableLifetime(int milliseconds) = 0;
  virtual void SetFrequencyCounting(bool count) = 0;
  // These three fail while the peer is active.
  virtual bool CopyFrequencyTable(uint32_t out[256]) = 0;
  virtual bool CreateCompressionLayer(const uint32_t frequencies[256], bool inputLayer) = 0;
  virtual bool DestroyCompressionLayer(bool inputLayer) = 0;
  virtual float GetOutgoingCompressionRatio() const = 0;
  virtual float GetIncomingCompressionRatio() const = 0;
  virtual void AddPlugin(PluginInterface* plugin) = 0;

  // Slot 60. Once it returns, the network thread no longer calls the module.
  virtual void RemovePlugin(PluginInterface* plugin) = 0;
  virtual void RequeuePacket(Packet* packet, bool atFront) = 0;
  virtual void SetRouter(RouterInterface* router) = 0;
  virtual void ClearRouter(RouterInterface* router) = 0;
  virtual void ApplyNetworkSimulator(double maxSendBps, uint16_t minExtraPing,
                                     uint16_t extraPingVariance) = 0;
  virtual bool IsNetworkSimulatorActive() const = 0;
  // A copy, made under the delivery lock, that the next call overwrites; `UNASSIGNED_PLAYER_ID`
  // sums all links.
  // Null for an unknown address and while stopped.
  virtual ConnectionStatistics* CollectStatistics(PlayerID address) = 0;
  virtual NetTime RemoteTimeToLocal(PlayerID address, NetTime remoteTime) const = 0;
  // Slot 68. `UNASSIGNED_PLAYER_ID` names this peer's own table.
  virtual RpcTable* GetRpcTable(PlayerID address) = 0;
};
