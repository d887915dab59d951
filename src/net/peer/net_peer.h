// A UDP peer: a socket, a fixed number of links and the network thread that serves them. This class
// is only the front; peer_core.h holds the parts that do the work. `NetPeerInterface` describes
// the operations and says which threads may call them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "net/delivery/link_interfaces.h"
#include "net/net_host.h"
#include "net/peer/net_peer_interface.h"
#include "net/peer/peer_role.h"

class DatagramTransport;
struct ConnectionRecord;
struct PeerCore;

class NetPeer : public NetPeerInterface {
 public:
  // The host must outlive the peer.
  explicit NetPeer(NetHost& host = NetHost::Default()) : NetPeer(PeerRole::Plain, host) {}
  ~NetPeer() override;

  bool Initialize(uint16_t maxConnections, uint16_t localPort, int threadSleepTimer,
                  const char* forceHostAddress) override;
  bool InitializeSecurity(const char* publicExponent, const char* publicModulus, const char* primeP,
                          const char* primeQ) override;
  void DisableSecurity() override;
  void SetMaximumIncomingConnections(uint16_t count) override;
  uint16_t GetMaximumIncomingConnections() const override;
  void SetIncomingPassword(const char* data, int length) override;
  void GetIncomingPassword(void* out, int* inOutLength) const override;
  bool Connect(const char* host, uint16_t remotePort, const char* passwordData,
               int passwordDataLength) override;
  void Disconnect(uint32_t blockDurationMs, uint8_t orderingChannel) override;
  bool IsActive() const override;
  bool GetConnectionList(PlayerID* out, uint16_t* inOutCount) const override;
  bool SendBytes(const char* data, int byteLength, PacketPriority priority,
                 PacketReliability reliability, char orderingChannel, PlayerID target,
                 bool broadcast) override;
  bool SendStream(const net::BitStream* stream, PacketPriority priority,
                  PacketReliability reliability, char orderingChannel, PlayerID target,
                  bool broadcast) override;
  Packet* PopPacket() override;
  void FreePacket(Packet* packet) override;
  uint16_t GetPeerCapacity() const override;
  void RegisterRpc(const char* id, RpcHandler handler) override;
  void RegisterMemberRpc(const char* id, RpcHandler handler) override;
  void UnregisterRpc(const char* id) override;
  bool SendRpc(const char* id, const char* data, uint32_t bitLength, PacketPriority priority,
               PacketReliability reliability, char orderingChannel, PlayerID target, bool broadcast,
               bool addTimePrefix, NetworkObjectId networkObject, net::BitStream* reply) override;
  bool SendRpcStream(const char* id, const net::BitStream* parameters, PacketPriority priority,
                     PacketReliability reliability, char orderingChannel, PlayerID target,
                     bool broadcast, bool addTimePrefix, NetworkObjectId networkObject,
                     net::BitStream* reply) override;
  void CloseConnection(PlayerID target, bool sendDisconnectionNotification,
                       uint8_t orderingChannel) override;
  int GetIndexFromPlayerID(PlayerID address) const override;
  PlayerID GetPlayerIDFromIndex(int index) const override;
  void AddToBanList(const char* ip, uint32_t milliseconds) override;
  void RemoveFromBanList(const char* ip) override;
  void ClearBanList() override;
  bool IsBanned(const char* ip) override;
  void Ping(PlayerID target) override;
  void Ping(const char* host, uint16_t remotePort, bool onlyReplyOnAcceptingConnections) override;
  int GetAveragePing(PlayerID address) const override;
  int GetLastPing(PlayerID address) const override;
  int GetLowestPing(PlayerID address) const override;
  void SetOccasionalPing(bool doPing) override;
  net::BitStream* GetStaticData(PlayerID address) override;
  void SetStaticData(PlayerID address, const char* data, int length) override;
  void SendStaticDataTo(PlayerID target) override;
  void SetOfflinePingResponse(const char* data, uint32_t length) override;
  PlayerID GetInternalID() const override;
  PlayerID GetExternalID(PlayerID target) const override;
  void SetTimeoutTime(NetTime timeMs, PlayerID target) override;
  bool SetMTUSize(int size) override;
  int GetMTUSize() const override;
  unsigned GetNumberOfAddresses() const override;
  const char* GetLocalIP(unsigned index) const override;
  const char* PlayerIDToDottedIP(PlayerID address) const override;
  void IPToPlayerID(const char* host, uint16_t port, PlayerID* out) const override;
  void AllowConnectionResponseIPMigration(bool allow) override;
  void AdvertiseSystem(const char* host, uint16_t remotePort, const char* data,
                       int dataLength) override;
  void SetSplitProgressInterval(int parts) override;
  void SetUnreliableLifetime(int milliseconds) override;
  void SetFrequencyCounting(bool count) override;
  bool CopyFrequencyTable(uint32_t out[256]) override;
  bool CreateCompressionLayer(const uint32_t frequencies[256], bool inputLayer) override;
  bool DestroyCompressionLayer(bool inputLayer) override;
  float GetOutgoingCompressionRatio() const override;
  float GetIncomingCompressionRatio() const override;
  void AddPlugin(PluginInterface* plugin) override;
  void RemovePlugin(PluginInterface* plugin) override;
  void RequeuePacket(Packet* packet, bool atFront) override;
  void SetRouter(RouterInterface* router) override;
  void ClearRouter(RouterInterface* router) override;
  void ApplyNetworkSimulator(double maxSendBps, uint16_t minExtraPing,
                             uint16_t extraPingVariance) override;
  bool IsNetworkSimulatorActive() const override;
  ConnectionStatistics* CollectStatistics(PlayerID address) override;
  NetTime RemoteTimeToLocal(PlayerID address, NetTime remoteTime) const override;
  RpcTable* GetRpcTable(PlayerID address) override;

  // The active record of `address`; failing that, unless `onlyActive`, the first inactive record
  // that still holds it. A record lasts until the peer stops.
  ConnectionRecord* FindRecord(PlayerID address, bool onlyActive) const;

  // The address that a slot holds or last held, whatever its state; on a server, as the packets
  // taken so far from `PopPacket` tell, so that it names the system that the game knows there.
  PlayerID GetPlayerIDOfSlot(int index) const;

  // Whether `address` is connected or, with `anyOther`, whether any other system is.
  bool IsConnectedTo(PlayerID address, bool anyOther) const;

  // Sends what was queued since the last call now, rather than after the network thread's rest.
  // For the end of a batch of sends, such as a game tick.
  void WakeForQueuedSends();

  // Counts the network thread's cycles. Once it has grown by two, a whole cycle has seen all that
  // was sent to the peer or queued in it before.
  uint32_t CompletedCycles() const;
  // The longest cycle of the network thread since the last call, in microseconds of the machine's
  // clock, its rest left out; 0 when none has ended since.
  int64_t TakeLongestCycleUs();
  // What connected links sent while `PopPacket` left `NetHost::GetMaxWaitingPackets` packets
  // waiting, since the peer was made: the unreliable messages, dropped, and the reliable ones, left
  // unacknowledged for their senders to send again.
  RefusedRecords RefusedWhileBehind() const;
  // The fewest and most bits a second that flow control allowed the connected links when the
  // network thread last looked, which it does once a second; -1 each while there were none.
  struct BandwidthRange {
    int64_t fewestBps;
    int64_t mostBps;
  };
  BandwidthRange LinkBandwidthRange() const;
  // The datagrams that the system would not take from the peer since it was made, as when the way
  // out is full: they went nowhere.
  uint64_t RefusedDatagrams() const;
  // Returns once the datagrams that the network thread has handed to its sender threads have gone
  // out, so that what a completed cycle sent has reached the socket. Only while the peer runs.
  void AwaitHandedOffSends() const;
  // How many send lanes the network thread uses, 0 while it does not run. The count follows the
  // load unless `ForceSendLanes` set one (0 lets the load decide again); it changes between two
  // cycles.
  size_t SendLanesInUse() const;
  void ForceSendLanes(size_t count);

  // Before the peer starts: it then starts no network thread, and reads and writes its datagrams
  // through `transport` rather than its socket, which it still opens for its address. Its caller
  // runs each network cycle with `RunNetworkCycle`, on one thread of its choice that then takes
  // the network thread's part, so that a test with the manual clock and datagrams in memory
  // decides every step. For good: false once the peer has started. `transport` must outlive the
  // peer's runs.
  bool DriveFromCaller(DatagramTransport& transport);
  // One cycle of a driven peer: what arrived, the send queue, the links' turns and their sends.
  // Nothing for a peer that is not driven or not running.
  void RunNetworkCycle();

  // Dispatches one RPC message to its handler on the calling thread. False when it was dropped.
  bool HandleRpcMessage(std::span<const uint8_t> message, PlayerID sender);

 protected:
  NetPeer(PeerRole role, NetHost& host);

  // These put a message straight into the links of its recipients, past the send queue, and are
  // true when one took it. The sends that `SendRpc` queues would reach the same links later.
  bool SendNow(const net::BitStream& message, SendOptions options, PlayerID target, bool broadcast);
  bool SendRpcNow(const char* id, const net::BitStream* parameters, PacketPriority priority,
                  PacketReliability reliability, char orderingChannel, PlayerID target,
                  bool addTimePrefix);
  // Sends the notice at once with `now`, and else after what is queued before it.
  void SendDisconnectNotice(PlayerID target, bool now, uint8_t orderingChannel);
  // Queues one message for the listed slots that are connected when the network thread gets to it.
  // A slot counts only in the life of it that the packets taken from `PopPacket` so far have told
  // of: once it holds a system whose notice is still to be taken, the message was meant for the
  // one before, and that system does not get it.
  void QueueToSlots(const net::BitStream& message, SendOptions options,
                    std::span<const uint16_t> slots);

  PeerCore& Core() const { return *core_; }

 private:
  bool SendBits(std::span<const uint8_t> data, uint32_t bitCount, SendOptions options,
                PlayerID target, bool broadcast);

  const std::unique_ptr<PeerCore> core_;
};
