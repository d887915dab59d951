// Where the game's thread and the network thread meet: what the game asks may not wait for a
// network cycle, the send queue may not hold the links from their turns, and a stop leaves nothing
// half done for the threads that still run. Several of these are meant for the thread sanitizer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/file_descriptor.h"

#include "net/peer/connection_record.h"
#include "net/peer/net_peer.h"
#include "net/peer/peer_core.h"
#include "net/peer/plugin_interface.h"
#include "net/wire/message_ids.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "support/net/recording_host.h"
#include "support/net/udp_socket.h"

namespace {

using namespace std::chrono_literals;

struct OpenPeer : NetPeer {
  explicit OpenPeer(NetHost& host) : NetPeer(host) {}
  using NetPeer::Core;
  using NetPeer::SendNow;
};

// Pops until a packet with `id` arrives; false when none does within `limit`.
bool AwaitPacket(NetPeer& peer, uint8_t id, std::chrono::milliseconds limit = 30s,
                 const std::function<void()>& meanwhile = {}) {
  return WaitUntil(
      [&] {
        if (meanwhile) meanwhile();
        while (Packet* packet = peer.PopPacket()) {
          const PacketPtr taken(packet);
          if (taken->bytes[0] == id) return true;
        }
        return false;
      },
      limit);
}

// A server of two slots and a client connected to its first. `serverSleepMs` is how long the
// server's network thread rests between cycles.
struct ConnectedPair {
  explicit ConnectedPair(int serverSleepMs = 1) {
    EXPECT_TRUE(server.Initialize(2, serverPort, serverSleepMs, "127.0.0.1"));
    server.SetMaximumIncomingConnections(2);
    EXPECT_TRUE(client.Initialize(1, 0, 1, "127.0.0.1"));
  }

  // `meanwhile` runs while the handshake goes on.
  bool Connect(const std::function<void()>& meanwhile = {}) {
    return client.Connect("127.0.0.1", serverPort, nullptr, 0) &&
           AwaitPacket(client, ID_CONNECT_ACCEPTED, 30s, meanwhile) &&
           AwaitPacket(server, ID_CONNECT_COMPLETE, 30s, meanwhile);
  }

  PlayerID ServerAddress() const { return MakePlayerID("127.0.0.1", serverPort); }

  RecordingHost serverHost;
  RecordingHost clientHost;
  const uint16_t serverPort = FreePort();
  OpenPeer server{serverHost};
  OpenPeer client{clientHost};
};

class CountingModule : public PluginInterface {};

// The network thread holds the delivery lock for whole shares of the links' turns, a long time
// behind a full uplink: none of these may wait for it.
TEST(PeerThreadsTest, AnswersTheGameWhileTheNetworkThreadHoldsTheDeliveryLock) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.Connect());
  const PlayerID client = pair.client.GetInternalID();
  ASSERT_TRUE(WaitUntil([&] { return pair.server.CollectStatistics(client)->packetsReceived > 0; }))
      << "a link's statistics are published after its turns";

  std::atomic<bool> isAnswered = false;
  std::unique_lock cycle(pair.server.Core().deliveryLock);
  std::thread game([&] {
    NetPeer& server = pair.server;
    EXPECT_NE(server.CollectStatistics(client), nullptr);
    EXPECT_NE(server.CollectStatistics(UNASSIGNED_PLAYER_ID), nullptr);
    server.SetIncomingPassword("secret", 7);
    int length = 0;
    server.GetIncomingPassword(nullptr, &length);
    EXPECT_EQ(length, 7);
    server.SetTimeoutTime(20'000, client);
    server.SetStaticData(server.GetInternalID(), "own", 3);
    server.SetStaticData(client, "his", 3);
    const net::BitStream* own = server.GetStaticData(server.GetInternalID());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->BytesUsed(), 3u);
    EXPECT_NE(server.GetStaticData(client), nullptr);
    EXPECT_NE(server.GetExternalID(client), UNASSIGNED_PLAYER_ID);
    EXPECT_EQ(server.GetOutgoingCompressionRatio(), 0.0f);
    EXPECT_EQ(server.GetIncomingCompressionRatio(), 0.0f);
    CountingModule module;
    server.AddPlugin(&module);
    server.RemovePlugin(&module);
    isAnswered = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return isAnswered.load(); }, 10s)) << "the game waited for a cycle";
  cycle.unlock();
  game.join();
  // The time-out was a command, which the network thread has carried out in its turn.
  ASSERT_TRUE(WaitUntil([&] {
    const std::lock_guard lock(pair.server.Core().deliveryLock);
    return pair.server.FindRecord(client, true)->delivery.GetTimeout() == 20'000;
  }));
}

// The query hook runs on the network thread between two rounds of the send queue's drain. Here it
// queues more than a round takes whenever it sees its datagram, and sends that datagram again: the
// game queueing faster than the links take its sends in. The links must still have their turns.
TEST(PeerThreadsTest, GivesTheLinksTheirTurnsWhileTheGameQueuesFasterThanTheyTakeItsSends) {
  RecordingHost host;
  const uint16_t port = FreePort();
  OpenPeer peer(host);
  const UdpSocket trigger("127.0.0.1");
  const std::vector<uint8_t> flood{'f', 'l', 'o', 'o', 'd'};
  constexpr int kMostTriggers = 60;
  constexpr size_t kCommandsATrigger = 4100;  // More than a round of the drain takes.
  constexpr uint32_t kCyclesToSee = 3;
  std::atomic<int> triggers = 0;
  std::atomic<uint32_t> firstCycles = 0;
  const std::vector<uint16_t> freeSlot{1};  // Never connected: each send costs next to nothing.
  host.queryResponder = [&](PlayerID, std::span<const uint8_t> datagram, int) {
    if (!std::ranges::equal(datagram, flood)) return false;
    if (triggers++ == 0) firstCycles = peer.CompletedCycles();
    const uint8_t byte = 0;
    for (size_t i = 0; i < kCommandsATrigger; ++i) {
      peer.Core().QueueSendCommand(BufferedCommandStruct::Kind::SendToSlots, {&byte, 1}, 8, {},
                                   UNASSIGNED_PLAYER_ID, false, ConnectState::Idle, freeSlot);
    }
    const bool isTurning = peer.CompletedCycles() - firstCycles >= kCyclesToSee;
    if (triggers < kMostTriggers && !isTurning) {
      trigger.SendTo(MakePlayerID("127.0.0.1", port), flood);
    }
    return true;
  };
  ASSERT_TRUE(peer.Initialize(2, port, 1, "127.0.0.1"));
  trigger.SendTo(MakePlayerID("127.0.0.1", port), flood);
  ASSERT_TRUE(WaitUntil([&] {
    return triggers >= kMostTriggers || peer.CompletedCycles() - firstCycles >= kCyclesToSee;
  }));
  EXPECT_LT(triggers.load(), kMostTriggers) << "no link had a turn while the queue was full";
  peer.Disconnect(0, 0);
}

// Another thread queues sends and looks links up while the game's thread stops the peer: the stop
// must leave the queue and the look-ups sound for it (the thread sanitizer tells).
TEST(PeerThreadsTest, StopsWhileAnotherThreadQueuesAndLooksUp) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.Connect());
  const PlayerID client = pair.client.GetInternalID();
  std::atomic<bool> isStopped = false;
  std::atomic<int> rounds = 0;
  std::thread other([&] {
    const char message[] = {static_cast<char>(ID_RPC_CALL + 50), 1, 2};
    PlayerID list[2];
    while (!isStopped) {
      pair.server.SendBytes(message, sizeof message, PacketPriority::High,
                            PacketReliability::Reliable, 0, client, false);
      pair.server.GetIndexFromPlayerID(client);
      pair.server.GetPlayerIDFromIndex(0);
      pair.server.GetPlayerIDOfSlot(0);
      pair.server.IsConnectedTo(client, false);
      uint16_t count = 2;
      pair.server.GetConnectionList(list, &count);
      pair.server.GetExternalID(client);
      pair.server.AwaitHandedOffSends();
      ++rounds;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return rounds > 10; }));
  pair.server.Disconnect(0, 0);
  const int roundsAtStop = rounds;
  ASSERT_TRUE(WaitUntil([&] { return rounds > roundsAtStop + 10; }));
  isStopped = true;
  other.join();
  EXPECT_FALSE(pair.server.IsActive());
}

// A link's static data is written on the network thread as it arrives, while the game reads it.
TEST(PeerThreadsTest, HandsOutACopyOfStaticDataWhileItArrives) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.Connect());
  const PlayerID client = pair.client.GetInternalID();
  for (uint8_t round = 1; round <= 50; ++round) {
    const std::vector<char> data(round, static_cast<char>(round));
    pair.client.SetStaticData(pair.client.GetInternalID(), data.data(),
                              static_cast<int>(data.size()));
    pair.client.SendStaticDataTo(pair.ServerAddress());
    pair.client.WakeForQueuedSends();
    const net::BitStream* copy = pair.server.GetStaticData(client);
    ASSERT_NE(copy, nullptr);
    const std::span<const uint8_t> bytes = copy->Bytes();
    // Whatever round it is of, it is one whole.
    EXPECT_TRUE(std::ranges::all_of(bytes, [&](uint8_t byte) { return byte == bytes.size(); }));
  }
  EXPECT_TRUE(WaitUntil([&] { return pair.server.GetStaticData(client)->BytesUsed() == 50; }));
}

// The server rests for a minute between cycles, and runs one only when its game wakes it. A stop
// that waits for the links to close must wake it for its notices, or they go out never.
TEST(PeerThreadsTest, SendsTheNoticesOfAStopThatWaitsWithoutWaitingForTheRest) {
  ConnectedPair pair(/*serverSleepMs=*/60'000);
  const char nothing = 0;
  const auto wakeServer = [&] {
    // A send to nobody, only to have something to wake the network thread for.
    pair.server.SendBytes(&nothing, 1, PacketPriority::High, PacketReliability::Unreliable, 0,
                          MakePlayerID("127.0.0.9", 9), false);
    pair.server.WakeForQueuedSends();
  };
  ASSERT_TRUE(pair.Connect(wakeServer));
  // The link does not close meanwhile: the server runs no second cycle to see it closed.
  std::thread stop([&] { pair.server.Disconnect(/*blockDurationMs=*/2'000, 0); });
  EXPECT_TRUE(AwaitPacket(pair.client, ID_DISCONNECT_NOTICE, 10s));
  stop.join();
}

// A broadcast straight into the links passes over a link that is closing, as a send to that one
// link does.
TEST(PeerThreadsTest, BroadcastsNowToNoClosingLink) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.Connect());
  const PlayerID client = pair.client.GetInternalID();
  net::BitStream message;
  message.Write(uint8_t{ID_RPC_CALL + 50});
  const SendOptions options{PacketPriority::High, PacketReliability::Reliable, 0};
  // Held, so that the network thread neither drops the link nor sends meanwhile.
  const std::lock_guard cycle(pair.server.Core().deliveryLock);
  ConnectionRecord& record = *pair.server.FindRecord(client, true);
  record.connectState = ConnectState::CloseWhenAcked;
  EXPECT_FALSE(pair.server.SendNow(message, options, client, /*broadcast=*/false));
  EXPECT_FALSE(pair.server.SendNow(message, options, UNASSIGNED_PLAYER_ID, /*broadcast=*/true));
  record.connectState = ConnectState::Connected;
  EXPECT_TRUE(pair.server.SendNow(message, options, UNASSIGNED_PLAYER_ID, /*broadcast=*/true));
}

// What the system refuses is counted, and not taken for sent; the send buffer holds a whole batch.
TEST(PeerThreadsTest, CountsTheDatagramsThatTheSystemRefuses) {
  RecordingHost host;
  OpenPeer peer(host);
  ASSERT_TRUE(peer.Initialize(2, 0, 1, "127.0.0.1"));
  const std::vector<uint8_t> datagram{ID_PONG_OFFLINE, 1, 2, 3, 4};
  const UdpSocket listener("127.0.0.1");
  EXPECT_TRUE(peer.Core().SendRaw(datagram, listener.Address(), false));
  // No datagram may go to port 0.
  EXPECT_FALSE(peer.Core().SendRaw(datagram, MakePlayerID("127.0.0.1", 0), false));
  EXPECT_EQ(peer.RefusedDatagrams(), 1u);

  std::atomic<uint64_t> refused = 0;
  // A refusal is charged to the link that sent the datagram, as it was before scrambling.
  RefusedTally tally;
  for (const bool scramble : {false, true}) {
    SendBatch batch;
    batch.Begin(peer.Core().socket, scramble, &refused);
    batch.SendDatagram(datagram, MakePlayerID("127.0.0.1", 0), &tally);
    batch.SendDatagram(datagram, listener.Address(), &tally);
    batch.SendDatagram(datagram, MakePlayerID("127.0.0.1", 0));
    batch.Flush();
    const RefusedTally::Taken taken = tally.Take();
    EXPECT_EQ(taken.datagrams, 1u);
    EXPECT_EQ(taken.bits, 8 * datagram.size());
  }
  EXPECT_EQ(refused, 4u);
  EXPECT_EQ(tally.Take().datagrams, 0u);
  EXPECT_TRUE(listener.Receive());

  int bufferBytes = 0;
  socklen_t length = sizeof bufferBytes;
  ASSERT_EQ(getsockopt(peer.Core().socket, SOL_SOCKET, SO_SNDBUF, &bufferBytes, &length), 0);
  // The system reports twice what it holds of the datagrams themselves.
  EXPECT_GE(static_cast<size_t>(bufferBytes),
            2 * SendBatch::kCapacity * (SocketLayer::kMaxDatagramBytes + 1));
  peer.Disconnect(0, 0);
}

// Two network namespaces of the test's own, joined by a veth pair whose sending end has a token
// bucket: a way out that is full as soon as a crowd's worth is sent. Removed with the namespaces.
class ThrottledWay {
 public:
  static constexpr const char* kSenderAddress = "10.77.0.1";
  static constexpr const char* kReceiverAddress = "10.77.0.2";

  ThrottledWay() : prefix_("velk-way-" + std::to_string(getpid())) {
    isUp_ =
        Run("ip netns add " + Sender()) && Run("ip netns add " + Receiver()) &&
        Run("ip link add ws netns " + Sender() + " type veth peer name wr netns " + Receiver()) &&
        Run("ip -n " + Sender() + " addr add " + kSenderAddress + "/24 dev ws") &&
        Run("ip -n " + Receiver() + " addr add " + kReceiverAddress + "/24 dev wr") &&
        Run("ip -n " + Sender() + " link set ws up") &&
        Run("ip -n " + Receiver() + " link set wr up") &&
        // A queue longer than the socket's buffer, so that the buffer is what fills.
        Run("tc -n " + Sender() + " qdisc add dev ws root tbf rate 1mbit burst 4kb limit 4mb");
  }
  ~ThrottledWay() {
    Run("ip netns delete " + Sender());
    Run("ip netns delete " + Receiver());
  }

  bool IsUp() const { return isUp_; }
  std::string Sender() const { return prefix_ + "-s"; }
  std::string Receiver() const { return prefix_ + "-r"; }

  // Calls `make` on a thread that has entered the namespace `name`; what it opens stays there.
  template <typename Make>
  static void In(const std::string& name, Make&& make) {
    std::thread entered([&] {
      const FileDescriptor space(open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(space.IsOpen() && setns(space.Get(), CLONE_NEWNET) == 0) << name;
      make();
    });
    entered.join();
  }

 private:
  static bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  const std::string prefix_;
  bool isUp_ = false;
};

// A lane that meets a full way out drops what the system refuses and counts it, rather than
// waiting for room while the network thread waits for the lane.
TEST(PeerThreadsTest, DropsAndCountsWhatAFullWayOutRefuses) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may make the namespaces of a throttled way";
  const ThrottledWay way;
  if (!way.IsUp()) GTEST_SKIP() << "the namespaces, veth pair or token bucket could not be made";
  int sender = -1;
  FileDescriptor receiver;
  ThrottledWay::In(way.Sender(), [&] {
    sender = SocketLayer::CreateBoundSocket(0, true, ThrottledWay::kSenderAddress);
  });
  ThrottledWay::In(way.Receiver(), [&] {
    receiver =
        FileDescriptor(SocketLayer::CreateBoundSocket(0, true, ThrottledWay::kReceiverAddress));
  });
  ASSERT_GE(sender, 0);
  ASSERT_TRUE(receiver.IsOpen());
  const PlayerID target =
      MakePlayerID(ThrottledWay::kReceiverAddress, SocketLayer::GetBoundPort(receiver.Get()));
  // Several times what the socket's buffer holds, at a rate the way takes a few hundredths of.
  constexpr size_t kDatagrams = 40 * SendBatch::kCapacity;
  const std::vector<uint8_t> datagram(SocketLayer::kMaxDatagramBytes, 0x5A);
  std::atomic<uint64_t> refused = 0;
  RefusedTally tally;
  {
    SendLanes lanes(sender, /*scramble=*/false, /*threads=*/1, /*inUse=*/1, &refused);
    lanes.For(0).ChargeRefusalsTo(&tally);
    for (size_t i = 0; i < kDatagrams; ++i) lanes.For(0).SendDatagram(datagram, target);
    lanes.HandOff();
    lanes.AwaitHandedOff();
  }
  EXPECT_GT(refused.load(), kDatagrams / 2);
  EXPECT_LT(refused.load(), kDatagrams);
  // Each refusal reaches the link's tally, for its next turn to take back.
  const RefusedTally::Taken taken = tally.Take();
  EXPECT_EQ(taken.datagrams, refused.load());
  EXPECT_EQ(taken.bits, 8 * datagram.size() * refused.load());
  SocketLayer::CloseSocket(sender);
}

}  // namespace
