// A small TCP service for single-threaded code: it listens for and opens connections, sends byte
// blocks to one or all of them and hands every received chunk over as a packet.
//
// One thread, the user's, calls every operation. Each started interface runs one worker thread
// that owns the sockets; the two meet only in one-writer, one-reader queues and three flags.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/containers/single_producer_consumer.h"
#include "base/file_descriptor.h"
#include "net/peer/packet.h"
#include "net/wire/player_id.h"

class TCPInterface {
 public:
  TCPInterface() = default;
  ~TCPInterface();
  TCPInterface(const TCPInterface&) = delete;
  TCPInterface& operator=(const TCPInterface&) = delete;

  // Listens on `port` of every local address when `maxIncomingConnections` is above 0; with 0 it
  // only connects out. False when already started or when any step fails, which leaves the
  // interface stopped.
  bool Start(uint16_t port, uint16_t maxIncomingConnections);
  // Ends the worker, gives what is still queued one last write that does not wait, and closes
  // every connection. The interface can be started again.
  void Shutdown();
  // Blocks while it connects. `UNASSIGNED_PLAYER_ID` on any failure or when stopped.
  PlayerID Connect(const char* host, uint16_t remotePort);
  // To every connection for `UNASSIGNED_PLAYER_ID`. Dropped while there is no connection.
  void SendData(const char* data, unsigned length, PlayerID target);
  void CloseConnection(PlayerID target);
  // The oldest chunk not yet taken: its bytes and a NUL that `byteLength` does not count.
  Packet* Receive();
  // Hands back the oldest packet taken by `Receive`; any other is ignored.
  void DeallocatePacket(Packet* packet);
  // Whether bytes handed to `SendData` still wait for the worker, which frees each block once it
  // has passed it to the system.
  bool HasQueuedSends() const { return outgoingMessages_.Size() > 0; }
  PlayerID PollNewConnection();
  // Each connection is reported once, however it ended.
  PlayerID PollLostConnection();

 private:
  struct RemoteClient {
    FileDescriptor socket;
    PlayerID playerId;
    // Accepted by the system but not yet by the peer, in order.
    std::string unsent;
  };

  struct OutgoingMessage {
    PlayerID target;
    std::string bytes;
  };

  void RunWorker();
  void SendQueuedMessages();
  void TakeNewConnection();
  void TakeCloseRequest();
  void WaitAndServe();
  void Accept();
  // False when the connection broke.
  bool ReceiveFrom(RemoteClient& client);
  static bool WriteUnsent(RemoteClient& client);
  void DropClient(size_t index);
  void ClearQueues();

  std::atomic<bool> pendingConnect_ = false;
  std::atomic<bool> started_ = false;
  FileDescriptor listenSocket_;
  // Touched only by the worker while it runs.
  std::vector<std::unique_ptr<RemoteClient>> clients_;
  // What each pass waits on, kept so that a pass allocates nothing: the worker goes round every
  // few milliseconds for as long as the interface runs.
  std::vector<pollfd> waits_;
  std::atomic<size_t> clientCount_ = 0;
  DataStructures::SingleProducerConsumer<OutgoingMessage> outgoingMessages_;
  DataStructures::SingleProducerConsumer<PacketPtr> incomingMessages_;
  DataStructures::SingleProducerConsumer<PlayerID> newConnections_;
  DataStructures::SingleProducerConsumer<PlayerID> lostConnections_;
  DataStructures::SingleProducerConsumer<PlayerID> closeRequests_;
  DataStructures::SingleProducerConsumer<std::unique_ptr<RemoteClient>> newOutgoingConnections_;
  std::thread worker_;
};
