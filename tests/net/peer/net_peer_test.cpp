// Two real peers on loopback ports.
#include "net/peer/net_peer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <thread>

#include "base/byte_order.h"
#include "crypto/primes.h"
#include "crypto/rsa.h"
#include "net/peer/connection_record.h"
#include "net/peer/peer_core.h"
#include "net/peer/plugin_interface.h"
#include "net/wire/message_ids.h"
#include "support/base/fake_hosts.h"
#include "support/base/manual_clock.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "support/net/game_client.h"
#include "support/net/recording_host.h"
#include "support/net/udp_socket.h"

namespace {

using ::testing::ElementsAre;

// Marks the tests' own messages, so that they can be told from the notices that the peers queue
// themselves.
constexpr uint8_t kFileId = 200;

// Pops until a packet with `id` arrives, and returns it.
PacketPtr AwaitPacket(NetPeer& peer, uint8_t id) {
  // Packets with other ids are freed on the way, so ids must be awaited in the order in which they
  // arrive. What lies behind the match stays queued. If none comes, the test is marked as failed
  // and the result is null, which callers check before they read it.
  PacketPtr found;
  const bool isSeen = WaitUntil([&] {
    while (Packet* packet = peer.PopPacket()) {
      PacketPtr taken(packet);
      if (taken->bytes[0] == id) {
        found = std::move(taken);
        return true;
      }
    }
    return false;
  });
  // The braces turn the id into a number; streamed as it is, it would print as a character.
  EXPECT_TRUE(isSeen) << "no packet " << int{id};
  return found;
}

struct PeerPair {
  explicit PeerPair(bool isSecured) {
    if (isSecured) {
      // Comes before the start, so the very first handshake is already a secured one. The null
      // arguments mean that the test brings no key of its own.
      EXPECT_TRUE(server.InitializeSecurity(nullptr, nullptr, nullptr, nullptr));
    }
    EXPECT_TRUE(server.Initialize(2, serverPort, 1, "127.0.0.1"));
    server.SetMaximumIncomingConnections(2);
    // Port 0 lets the system choose, so the client's address is known only through GetInternalID
    // once it runs.
    EXPECT_TRUE(client.Initialize(1, 0, 1, "127.0.0.1"));
  }

  // True once both users have been told of the link. Packets that either queue held before its
  // notice are dropped by the waiting.
  bool Connect(const char* password = nullptr) {
    const int length = password ? static_cast<int>(std::strlen(password)) : 0;
    if (!client.Connect("127.0.0.1", serverPort, password, length)) return false;
    return AwaitPacket(client, ID_CONNECT_ACCEPTED) != nullptr &&
           AwaitPacket(server, ID_CONNECT_COMPLETE) != nullptr;
  }

  // The hosts come before the peers that refer to them, so they are destroyed after them. The port
  // must be set before the constructor's body uses it.
  RecordingHost serverHost;
  RecordingHost clientHost;
  const uint16_t serverPort = FreePort();
  NetPeer server{serverHost};
  NetPeer client{clientHost};
};

class NetPeerPairTest : public ::testing::TestWithParam<bool> {};

TEST_P(NetPeerPairTest, ConnectsAndCarriesAMegabyte) {
  PeerPair pair(GetParam());
  pair.server.SetSplitProgressInterval(100);
  ASSERT_TRUE(pair.Connect());
  const PlayerID server = MakePlayerID("127.0.0.1", pair.serverPort);
  EXPECT_EQ(pair.client.FindRecord(server, true)->State(), ConnectState::Connected);
  // Nothing translates addresses on loopback, so the address that the server sees is the one that
  // the client bound.
  EXPECT_EQ(pair.client.GetExternalID(server), pair.client.GetInternalID());

  std::vector<uint8_t> file(1 << 20);
  // The bytes count up and wrap at 256, so a part that is lost, doubled or swapped breaks the
  // comparison, unless it moves the data by a multiple of 256. The first byte is then replaced by
  // the id that the receiver looks for.
  std::iota(file.begin(), file.end(), uint8_t{0});
  file[0] = kFileId;
  ASSERT_TRUE(pair.client.SendBytes(reinterpret_cast<const char*>(file.data()),
                                    static_cast<int>(file.size()), PacketPriority::Low,
                                    PacketReliability::ReliableOrdered, 0, server, false));
  PacketPtr received;
  int progressNotices = 0;
  ASSERT_TRUE(WaitUntil([&] {
    while (Packet* packet = pair.server.PopPacket()) {
      PacketPtr taken(packet);
      // Adds 1 for each progress notice. The notices arrive in the same queue ahead of the
      // finished message, so the loop has counted them when it returns.
      progressNotices += taken->bytes[0] == ID_SPLIT_PROGRESS;
      if (taken->bytes[0] == kFileId) {
        received = std::move(taken);
        return true;
      }
    }
    return false;
  }));
  ASSERT_EQ(received->byteLength, file.size());
  // The receiver asked to hear of every 100 parts that it holds, of about 2000.
  EXPECT_GT(progressNotices, 10);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), received->bytes));
  EXPECT_EQ(received->slotIndex, 0);
  // Security set on the server alone must turn the cipher on at both ends, and without it neither
  // end may use one.
  EXPECT_EQ(pair.client.FindRecord(server, true)->isCipherOn, GetParam());
  EXPECT_EQ(pair.server.FindRecord(pair.client.GetInternalID(), true)->isCipherOn, GetParam());
}

INSTANTIATE_TEST_SUITE_P(PlainAndSecured, NetPeerPairTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Secured" : "Plain"; });

// Only the peer's own link may report a split message's progress; a remote system that sends the
// same id, bare or behind a time prefix, is not heard.
TEST(NetPeerTest, PassesOnlyTheLinksOwnSplitProgress) {
  RecordingHost host;
  const uint16_t port = FreePort();
  NetPeer peer{host};
  ASSERT_TRUE(peer.Initialize(2, port, 1, "127.0.0.1"));
  peer.SetMaximumIncomingConnections(2);
  // The smallest interval, so that even a message of two parts brings a notice.
  peer.SetSplitProgressInterval(1);
  GameClient client(port, "127.0.0.2");
  client.SetScrambling(false);
  ASSERT_TRUE(client.Connect());

  // Built like a real notice: the id, three four-byte numbers with the low byte first, then the
  // start of the message. Its third number is 1 where the real one has 2, so the two cannot be
  // mistaken for each other below.
  const std::vector<uint8_t> forged{ID_SPLIT_PROGRESS, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 201};
  client.Send(forged);
  std::vector<uint8_t> prefixed{ID_TIME_PREFIX, 1, 2, 3, 4};
  prefixed.insert(prefixed.end(), forged.begin(), forged.end());
  client.Send(prefixed);
  // Only the first part bears the message's id. Joined, the two give 201, 'a', 'b'.
  const uint8_t firstPart[] = {201, 'a'};
  const uint8_t secondPart[] = {'b'};
  // Each part goes in a datagram of its own with a fresh message number. The shared split id and
  // the count of 2 tell the receiver that they belong together.
  for (uint32_t index = 0; index < 2; ++index) {
    client.SendDatagram(MakeWireDatagram(
        {}, {{.number = client.Link().TakeMessageNumber(),
              .split = WireRecord::Split{.id = 0, .index = index, .count = 2},
              .bytes = index == 0 ? std::span<const uint8_t>(firstPart) : secondPart}}));
  }
  // The end marker: the wait stops when it is the last message seen, and by then the list holds
  // what came before it.
  client.Send(std::vector<uint8_t>{200});

  std::vector<std::vector<uint8_t>> seen;
  ASSERT_TRUE(client.PumpUntil([&] {
    while (Packet* packet = peer.PopPacket()) {
      const PacketPtr taken(packet);
      // Leaves out notices with lower ids, such as those about the connection, which are of no
      // interest here.
      if (taken->bytes[0] >= ID_SPLIT_PROGRESS) {
        seen.emplace_back(taken->bytes, taken->bytes + taken->byteLength);
      }
    }
    return !seen.empty() && seen.back()[0] == 200;
  }));
  // The first part brings the one notice, with 1 of 2 parts held. The second completes the
  // message, which is then delivered without a further notice.
  const std::vector<uint8_t> ownNotice{
      ID_SPLIT_PROGRESS, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 201, 'a'};
  EXPECT_THAT(
      seen, ElementsAre(ownNotice, std::vector<uint8_t>{201, 'a', 'b'}, std::vector<uint8_t>{200}));
}

}  // namespace

namespace {

TEST(NetPeerTest, StartsOnceAndStopsClean) {
  RecordingHost host;
  NetPeer peer(host);
  PlayerID list[1];
  // The count goes in as the room in the list and comes back as the number of entries. It is 1
  // beforehand, so the 0 shows that it was written even though the call failed.
  uint16_t count = 1;
  EXPECT_FALSE(peer.GetConnectionList(list, &count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(peer.Initialize(0, 0, 1, "127.0.0.1"));
  EXPECT_FALSE(peer.IsActive());
  // Neither refused start, with no slots or with a malformed address, may leave anything behind
  // that hinders the valid one that follows.
  EXPECT_FALSE(peer.Initialize(2, 0, 1, "127.0.0.x"));
  ASSERT_TRUE(peer.Initialize(2, 0, -1, "127.0.0.1"));
  const PlayerID own = peer.GetInternalID();
  EXPECT_NE(own.port, 0);
  EXPECT_EQ(own, MakePlayerID("127.0.0.1", own.port));
  // A second start is refused and leaves the running peer as it was: its capacity stays 2, not 3.
  EXPECT_FALSE(peer.Initialize(3, 0, 1, "127.0.0.1"));
  EXPECT_EQ(peer.GetPeerCapacity(), 2);
  count = 1;
  EXPECT_TRUE(peer.GetConnectionList(list, &count));
  EXPECT_EQ(count, 0);
  // The size can be changed only while the peer is stopped, as the calls after the disconnection
  // show.
  EXPECT_FALSE(peer.SetMTUSize(512));
  // With no link, the sum of all links is a zeroed record; an unknown address has none.
  const ConnectionStatistics* sum = peer.CollectStatistics(UNASSIGNED_PLAYER_ID);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->packetsReceived, 0u);
  EXPECT_EQ(peer.CollectStatistics(MakePlayerID("1.2.3.4", 5)), nullptr);
  // A negative length counts as no password. The 99 below is there to show that the length is
  // written even without a buffer.
  peer.SetIncomingPassword("x", -5);
  int length = 99;
  peer.GetIncomingPassword(nullptr, &length);
  EXPECT_EQ(length, 0);
  // A peer does not connect to its own address.
  EXPECT_FALSE(peer.Connect("127.0.0.1", own.port, nullptr, 0));
  EXPECT_FALSE(peer.SendBytes("x", 0, PacketPriority::High, PacketReliability::Reliable, 0,
                              UNASSIGNED_PLAYER_ID, true));
  // With no target, a send works only as a broadcast. A broadcast succeeds even when there is no
  // link to carry it.
  EXPECT_FALSE(peer.SendBytes("x", 1, PacketPriority::High, PacketReliability::Reliable, 0,
                              UNASSIGNED_PLAYER_ID, false));
  EXPECT_TRUE(peer.SendBytes("x", 1, PacketPriority::High, PacketReliability::Reliable, 0,
                             UNASSIGNED_PLAYER_ID, true));
  peer.Disconnect(0, 0);
  EXPECT_FALSE(peer.IsActive());
  EXPECT_EQ(peer.PopPacket(), nullptr);
  // Sizes out of range are accepted but brought within it: 1000 becomes 576 and 100 becomes 512.
  EXPECT_TRUE(peer.SetMTUSize(1000));
  EXPECT_EQ(peer.GetMTUSize(), 576);
  EXPECT_TRUE(peer.SetMTUSize(100));
  EXPECT_EQ(peer.GetMTUSize(), 512);
  // A restart makes records anew.
  ASSERT_TRUE(peer.Initialize(3, 0, 1, "127.0.0.1"));
  EXPECT_EQ(peer.GetPeerCapacity(), 3);
}

TEST(NetPeerTest, GivesUpOnASilentTargetAfterSixTries) {
  // Made before the peer, whose retries then follow this clock. Only the loop below moves it, by
  // 50 ms a pass, so the test need not sit through the real intervals.
  ManualClock clock;
  RecordingHost host;
  NetPeer peer(host);
  ASSERT_TRUE(peer.Initialize(1, 0, 1, "127.0.0.1"));
  // A bound socket that never answers: the requests do arrive and can be counted, while the peer
  // hears nothing.
  UdpSocket silent("127.0.0.1");
  ASSERT_TRUE(peer.Connect("127.0.0.1", silent.Address().port, nullptr, 0));
  int requests = 0;
  PacketPtr failure;
  ASSERT_TRUE(WaitUntil([&] {
    while (silent.Receive()) ++requests;
    clock.AdvanceMs(50);
    if (Packet* packet = peer.PopPacket()) failure.reset(packet);
    return failure != nullptr;
  }));
  // An unanswered attempt ends with this single byte. It names no slot, since the target never
  // held one.
  EXPECT_THAT(std::vector<uint8_t>(failure->bytes, failure->bytes + failure->byteLength),
              ElementsAre(ID_ALREADY_OPEN));
  EXPECT_EQ(failure->slotIndex, kNoSlotIndex);
  while (silent.Receive()) ++requests;
  // Counted only after a last look at the socket, as a request may still have lain there when the
  // failure was popped.
  EXPECT_EQ(requests, 6);
}

TEST(NetPeerTest, DispatchesCallsByTheirId) {
  // Static, so that the handlers can reach it without a capture. It would survive a repeated run
  // of the test, hence the clearing.
  static std::vector<std::pair<bool, uint32_t>> calls;
  calls.clear();
  NetPeer peer;
  const char id = 7;
  peer.RegisterRpc(&id, [](RpcInvocation* call) {
    calls.emplace_back(call->payload != nullptr, call->payloadBits);
  });
  const char zero = 0;
  // This handler must never run: its 999 would show up in the list of calls.
  peer.RegisterRpc(&zero, [](RpcInvocation*) { calls.emplace_back(false, 999); });
  const PlayerID sender = MakePlayerID("127.0.0.2", 9);
  // Hands the bytes straight to the dispatcher, so the peer needs neither a start nor a link.
  const auto dispatch = [&](std::vector<uint8_t> message) {
    return peer.HandleRpcMessage(message, sender);
  };
  // [20][7], then the compressed bit count: three 1 bits for the empty high bytes, a 1 bit for
  // the empty high nibble and the count's low four bits.
  EXPECT_TRUE(dispatch({20, 7, 0xF0, 0xF0}));
  // 0xF3 is 1111 0011: the leading ones skip the empty parts of the count, and 0011 gives 3. The
  // payload follows at once, here the top three bits of 0xA0.
  EXPECT_TRUE(dispatch({20, 7, 0xF3, 0xA0}));                  // Three bits, 101.
  EXPECT_TRUE(dispatch({40, 1, 2, 3, 4, 20, 7, 0xF1, 0x80}));  // Behind a time prefix.
  EXPECT_FALSE(dispatch({20, 7, 0xF9}));                       // Nine bits promised, four there.
  EXPECT_FALSE(dispatch({20, 7, 0xF1}));                       // No bit left at all.
  EXPECT_FALSE(dispatch({20, 8, 0xF0, 0xF0}));                 // Nobody registered.
  EXPECT_FALSE(dispatch({20, 255, 0xF0, 0xF0}));               // Never dispatched.
  EXPECT_FALSE(dispatch({20, 0, 0xF0, 0xF0}));                 // Cannot be registered.
  // Only the three accepted messages reached a handler, in order. A call without payload bits gets
  // a null pointer and not an empty buffer.
  EXPECT_THAT(calls, ElementsAre(std::pair{false, 0u}, std::pair{true, 3u}, std::pair{true, 1u}));
}

TEST(NetPeerTest, KeepsNoLargeBufferInItsSendQueueOnceSent) {
  // Makes the protected accessor public, so the test can fill and run the queue itself. The peer
  // is never started, so no network thread takes commands in between.
  struct OpenPeer : NetPeer {
    using NetPeer::Core;
  } peer;
  PeerCore& core = peer.Core();
  const std::vector<uint8_t> message(4 * BufferedCommandStruct::kKeptBytes, 0xAB);
  // Both buffers exceed what a command may keep: the message by four times, and the slots by
  // twice, as each takes two bytes.
  const std::vector<uint16_t> slots(BufferedCommandStruct::kKeptBytes, 0);
  const SendOptions options{PacketPriority::High, PacketReliability::Reliable, 0};
  // A backlog, as a gamemode change makes, grows the queue to a ring of as many commands.
  constexpr int kBacklog = 100;
  // Nothing is run until all are queued, so no command can be used again and each grows buffers of
  // its own.
  for (int i = 0; i < kBacklog; ++i) {
    core.QueueSendCommand(BufferedCommandStruct::Kind::SendToSlots, message,
                          static_cast<uint32_t>(8 * message.size()), options, UNASSIGNED_PLAYER_ID,
                          false, ConnectState::Idle, slots);
  }
  core.RunSendQueue();
  // Every command of the ring comes round again, each with no more storage than it may keep.
  size_t largestKept = 0;
  for (int i = 0; i < 2 * kBacklog; ++i) {
    BufferedCommandStruct& command = *core.sendQueue.WriteLock();
    // Capacity is what counts: an emptied vector has size 0 but may still hold all its storage. It
    // is read while the command is locked for writing, before it goes back to the queue.
    largestKept = std::max(
        {largestKept, command.data.capacity(), command.slots.capacity() * sizeof(uint16_t)});
    // The command needs a kind before it is released. Running the queue then takes it off, so the
    // next lock gets the next command of the ring.
    command.kind = BufferedCommandStruct::Kind::Close;
    core.sendQueue.WriteUnlock();
    core.RunSendQueue();
  }
  EXPECT_LE(largestKept, BufferedCommandStruct::kKeptBytes);
}

// The queue's commands are used in turn, so over time each carries one of the rare sends to many
// players; what the steady sends to a few need is all that any of them may then keep.
TEST(NetPeerTest, KeepsInItsSendQueueAboutWhatItsLatestSendsNeeded) {
  struct OpenPeer : NetPeer {
    using NetPeer::Core;
  } peer;
  PeerCore& core = peer.Core();
  const std::vector<uint8_t> message(16, 0xAB);
  const std::vector<uint16_t> everyone(200, 0);  // Within what a command may keep.
  const std::vector<uint16_t> neighbours(10, 0);
  // If the long list were above the fixed limit, that limit alone would trim it, and the test
  // would say nothing about adapting to recent sends.
  ASSERT_LE(everyone.size() * sizeof(uint16_t), BufferedCommandStruct::kKeptBytes);
  const SendOptions options{PacketPriority::High, PacketReliability::Reliable, 0};
  // Only the slot list differs between the wide and the steady sends; the message stays the same
  // throughout.
  const auto queue = [&](std::span<const uint16_t> slots) {
    core.QueueSendCommand(BufferedCommandStruct::Kind::SendToSlots, message,
                          static_cast<uint32_t>(8 * message.size()), options, UNASSIGNED_PLAYER_ID,
                          false, ConnectState::Idle, slots);
  };
  constexpr int kBacklog = 100;
  for (int i = 0; i < kBacklog; ++i) queue(everyone);
  core.RunSendQueue();
  // Steady sends come round the whole ring twice.
  for (int i = 0; i < 2 * kBacklog; ++i) {
    queue(neighbours);
    // Run after every send, so the queue never fills and each command in turn carries a short
    // list.
    core.RunSendQueue();
  }
  size_t largestKept = 0;
  for (int i = 0; i < 2 * kBacklog; ++i) {
    BufferedCommandStruct& command = *core.sendQueue.WriteLock();
    largestKept = std::max(largestKept, command.slots.capacity());
    command.kind = BufferedCommandStruct::Kind::Close;
    core.sendQueue.WriteUnlock();
    core.RunSendQueue();
  }
  // Counted in elements, not bytes: the share times 10 neighbours. A command that still had room
  // for the 200 of the backlog would have to fit within that.
  EXPECT_LE(largestKept, BufferedCommandStruct::kLeastFilledShare * neighbours.size());
}

class KeepingModule : public PluginInterface {
 public:
  // With StopKeep the module owns the packet: it reaches no user, and the peer must not free it.
  // Other packets are left alone and go their usual way.
  PluginReceiveResult OnReceive(NetPeerInterface*, Packet* packet) override {
    if (packet->bytes[0] != kFileId) return PluginReceiveResult::ContinueProcessing;
    kept.reset(packet);
    return PluginReceiveResult::StopKeep;
  }
  void OnConnectionClosed(NetPeerInterface*, PlayerID address) override {
    closed.store(address.Key());
  }

  PacketPtr kept;
  // Atomic because the test reads it while a thread of the peer may write it: the wait for it pops
  // no packets, so the call cannot come from the test's own thread. 0 means that no link has
  // closed yet.
  std::atomic<uint64_t> closed = 0;
};

TEST(NetPeerTest, ConnectsPingsTakesModulesAndSaysGoodbye) {
  PeerPair pair(false);
  // Destroyed before the pair, since it is declared after it, so it has to be removed from the
  // server at the end of the test.
  KeepingModule module;
  pair.server.AddPlugin(&module);
  const PlayerID server = MakePlayerID("127.0.0.1", pair.serverPort);
  ASSERT_TRUE(pair.Connect());
  const PlayerID client = pair.client.GetInternalID();
  // 65535 is the answer as long as no ping has been measured.
  EXPECT_TRUE(WaitUntil([&] { return pair.client.GetLastPing(server) != 65535; }));
  EXPECT_GE(pair.client.GetAveragePing(server), 0);
  EXPECT_EQ(pair.client.GetAveragePing(MakePlayerID("1.2.3.4", 5)), -1);

  const std::array<char, 2> kept{static_cast<char>(kFileId), 1};
  const std::array<char, 2> passed{static_cast<char>(kFileId + 1), 2};
  // Both go in order on one channel, so once the second reaches the user, the module has already
  // been offered the first.
  for (const auto& message : {kept, passed}) {
    pair.client.SendBytes(message.data(), 2, PacketPriority::High,
                          PacketReliability::ReliableOrdered, 0, server, false);
  }
  const PacketPtr next = AwaitPacket(pair.server, kFileId + 1);
  ASSERT_NE(next, nullptr);
  ASSERT_NE(module.kept, nullptr);
  EXPECT_EQ(module.kept->bytes[1], 1);

  // The `true` asks for the notice to the other side, which the server's user is then to receive.
  pair.client.CloseConnection(server, true, 0);
  const PacketPtr goodbye = AwaitPacket(pair.server, ID_DISCONNECT_NOTICE);
  ASSERT_NE(goodbye, nullptr);
  EXPECT_EQ(goodbye->senderId, client);
  // The link closes once nothing awaits acknowledgement, which may be after the notice is handed
  // on.
  EXPECT_TRUE(WaitUntil([&] { return module.closed.load() == client.Key(); }));
  EXPECT_FALSE(pair.server.FindRecord(client, true));
  // The slot remembers who held it.
  EXPECT_EQ(pair.server.GetPlayerIDOfSlot(0), client);
  // Asked by index, the slot counts as empty once the link is closed, while the lookup above still
  // gives the last holder. The two must not be used for each other.
  EXPECT_EQ(pair.server.GetPlayerIDFromIndex(0), UNASSIGNED_PLAYER_ID);
  pair.server.RemovePlugin(&module);
}

// The statistics of a link are read on the caller's thread while the network thread goes on
// counting: what the caller gets must be a copy of its own (the thread sanitizer tells).
TEST(NetPeerTest, HandsOutACopyOfALinksStatisticsWhileItCarriesMessages) {
  PeerPair pair(false);
  ASSERT_TRUE(pair.Connect());
  const PlayerID server = MakePlayerID("127.0.0.1", pair.serverPort);
  const char message[] = {static_cast<char>(kFileId), 1, 2, 3};
  uint64_t lastBits = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(pair.client.SendBytes(message, sizeof message, PacketPriority::High,
                                      PacketReliability::Reliable, 0, server, false));
    const ConnectionStatistics* statistics = pair.client.CollectStatistics(server);
    ASSERT_NE(statistics, nullptr);
    // Read twice: a record that the network thread still wrote could differ between the reads.
    const uint64_t bits = statistics->totalBitsSent;
    // Gives the network thread a chance to count between the two reads.
    std::this_thread::yield();
    EXPECT_EQ(statistics->totalBitsSent, bits);
    // The total may stand still between two calls, as sends are only queued here, but it must
    // never fall.
    EXPECT_GE(bits, lastBits);
    lastBits = bits;
  }
  // The last sends may still be queued when the loop ends, so the count is awaited. All were sent
  // with high priority, which is counted at index 1.
  EXPECT_TRUE(WaitUntil(
      [&] { return pair.client.CollectStatistics(server)->reliableMessagesSent[1] >= 200; }));
}

TEST(NetPeerTest, RefusesAWrongPassword) {
  PeerPair pair(false);
  // The length of 6 takes in the closing zero. Both passwords are equally long, so only their text
  // can decide.
  pair.server.SetIncomingPassword("right", 6);
  ASSERT_TRUE(pair.client.Connect("127.0.0.1", pair.serverPort, "wrong", 6));
  EXPECT_NE(AwaitPacket(pair.client, ID_BAD_PASSWORD), nullptr);
}

}  // namespace

namespace {

// A public key in the form that InitializeSecurity takes, as plain bytes: the exponent with its
// low byte first, then the modulus.
struct KeyBytes {
  std::array<uint8_t, 4> exponent{};
  BigUInt<kSecureKeyBits>::Bytes modulus{};
};

KeyBytes BytesOf(const RsaPublicKey<kSecureKeyBits>& key) {
  KeyBytes bytes;
  StoreLittleEndian(key.exponent, bytes.exponent.data());
  bytes.modulus = key.modulus.ToBytes();
  return bytes;
}

// Only the pointer is passed on, without a length, so the receiver has to know the size, and the
// bytes must outlive the call.
const char* Chars(std::span<const uint8_t> bytes) {
  return reinterpret_cast<const char*>(bytes.data());
}

TEST(NetPeerSecurityTest, ConnectsOnlyToTheServerWithTheExpectedKey) {
  // Each prime has half the key's bits, so that their product, the modulus, fits the full size.
  // Both the search and the derivation can come back empty, so each is checked before use.
  const auto p = BigUIntGeneratePrime<kSecureKeyBits / 2>();
  const auto q = BigUIntGeneratePrime<kSecureKeyBits / 2>();
  ASSERT_TRUE(p && q);
  const auto key = RsaDeriveKey(*p, *q);
  ASSERT_TRUE(key);
  const KeyBytes right = BytesOf(key->publicKey);
  KeyBytes wrong = right;
  // A single flipped bit, in a copy so that the right key stays intact: even the smallest
  // difference must be noticed.
  wrong.modulus[5] ^= 1;
  const auto pBytes = p->ToBytes();
  const auto qBytes = q->ToBytes();

  // Holds a reference to one of the two keys above, which live until the loop is over.
  struct Case {
    const char* name;
    bool isServerSecured;
    const KeyBytes& expected;
    uint8_t outcome;
  };
  for (const Case& test : {Case{"right key", true, right, ID_CONNECT_ACCEPTED},
                           Case{"wrong key", true, wrong, ID_KEY_MISMATCH},
                           Case{"no key shown", false, right, ID_KEY_MISMATCH}}) {
    SCOPED_TRACE(test.name);
    // Fresh peers for each case, so that no key, link or slot of one case carries over to the
    // next.
    RecordingHost serverHost;
    RecordingHost clientHost;
    NetPeer server(serverHost);
    NetPeer client(clientHost);
    const uint16_t port = FreePort();
    // A server without security has no key to show. A client that expects one must refuse it as it
    // refuses a wrong one.
    if (test.isServerSecured) {
      ASSERT_TRUE(server.InitializeSecurity(nullptr, nullptr, Chars(pBytes), Chars(qBytes)));
    }
    // The client gets only the public half, the key that it expects of the server, and no primes.
    ASSERT_TRUE(client.InitializeSecurity(Chars(test.expected.exponent),
                                          Chars(test.expected.modulus), nullptr, nullptr));
    // A spare slot, or a quick reconnection to the last free one counts as an attack.
    ASSERT_TRUE(server.Initialize(2, port, 1, "127.0.0.1"));
    server.SetMaximumIncomingConnections(1);
    ASSERT_TRUE(client.Initialize(1, 0, 1, "127.0.0.1"));
    ASSERT_TRUE(client.Connect("127.0.0.1", port, nullptr, 0));
    PacketPtr outcome;
    ASSERT_TRUE(WaitUntil([&] {
      // The server's packets are of no interest here; they are popped only to be freed.
      if (Packet* packet = server.PopPacket()) server.FreePacket(packet);
      Packet* packet = client.PopPacket();
      if (packet &&
          (packet->bytes[0] == ID_CONNECT_ACCEPTED || packet->bytes[0] == ID_KEY_MISMATCH)) {
        outcome.reset(packet);
      } else {
        // Also reached with null when the queue was empty, which FreePacket has to accept.
        client.FreePacket(packet);
      }
      return outcome != nullptr;
    }));
    EXPECT_EQ(outcome->bytes[0], test.outcome);
  }
}

}  // namespace

namespace {

// Each side asks twice as well: one handshake must not restart the other.
TEST(NetPeerTest, EndsWithOneLinkWhenTwoPeersConnectToEachOtherAtOnce) {
  RecordingHost hostA;
  RecordingHost hostB;
  NetPeer a(hostA);
  NetPeer b(hostB);
  for (NetPeer* peer : {&a, &b}) {
    ASSERT_TRUE(peer->Initialize(2, 0, 1, "127.0.0.1"));
    peer->SetMaximumIncomingConnections(2);
  }
  // All four requests are made before either queue is read, so the handshakes can cross. The
  // repeated ones must be accepted as well and not count as errors.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(a.Connect("127.0.0.1", b.GetInternalID().port, nullptr, 0));
    ASSERT_TRUE(b.Connect("127.0.0.1", a.GetInternalID().port, nullptr, 0));
  }
  // One side connected and the other was connected to.
  int accepted = 0;
  int completed = 0;
  int failed = 0;
  ASSERT_TRUE(WaitUntil([&] {
    for (NetPeer* peer : {&a, &b}) {
      while (Packet* packet = peer->PopPacket()) {
        accepted += packet->bytes[0] == ID_CONNECT_ACCEPTED;
        completed += packet->bytes[0] == ID_CONNECT_COMPLETE;
        failed += packet->bytes[0] == ID_ALREADY_OPEN;
        peer->FreePacket(packet);
      }
    }
    // The counts are sums over both peers. One link gives one of each notice: the side that
    // connected sees the first, the other side the second.
    return accepted == 1 && completed == 1;
  }));
  const uint8_t message[] = {kFileId, 1};
  // Goes from `b` to `a` whichever of them ended up as the connecting side, so the surviving link
  // must carry messages either way.
  ASSERT_TRUE(b.SendBytes(reinterpret_cast<const char*>(message), 2, PacketPriority::High,
                          PacketReliability::Reliable, 0, a.GetInternalID(), false));
  ASSERT_NE(AwaitPacket(a, kFileId), nullptr);
  EXPECT_EQ(failed, 0);
  for (NetPeer* peer : {&a, &b}) {
    PlayerID list[2];
    // Room for two, so that a second link would show in the count.
    uint16_t count = 2;
    peer->GetConnectionList(list, &count);
    EXPECT_EQ(count, 1);
  }
}

TEST(NetPeerTest, ReachesSystemsWithoutALink) {
  // Answers name lookups from this table, so the test needs no real name service: one name leads
  // to loopback, and others are unknown.
  FakeHosts hosts({{"server.test", "127.0.0.1"}});
  PeerPair pair(false);
  pair.server.SetOfflinePingResponse("hi", 2);
  pair.client.Ping("server.test", pair.serverPort, false);
  const PacketPtr pong = AwaitPacket(pair.client, ID_PONG_OFFLINE);
  ASSERT_NE(pong, nullptr);
  // One byte of id, four more bytes, then the two of the response, which is why the text begins at
  // index 5.
  ASSERT_EQ(pong->byteLength, 7u);
  EXPECT_EQ(pong->bytes[5], 'h');
  EXPECT_EQ(pong->slotIndex, kNoSlotIndex);

  pair.client.AdvertiseSystem("127.0.0.1", pair.serverPort, "ad", 2);
  // Too long to be sent, and it has to be refused by its length alone, since the text itself is
  // far shorter than 401 bytes.
  pair.client.AdvertiseSystem("127.0.0.1", pair.serverPort, "too long", 401);
  // An unknown name gives no address to send to. The call reports nothing, and the peer goes on
  // working.
  pair.client.AdvertiseSystem("nowhere.test", pair.serverPort, "lost", 4);
  const PacketPtr advert = AwaitPacket(pair.server, ID_OFFLINE_ADVERT);
  ASSERT_NE(advert, nullptr);
  EXPECT_THAT(std::vector<uint8_t>(advert->bytes, advert->bytes + advert->byteLength),
              ElementsAre(ID_OFFLINE_ADVERT, 'a', 'd'));
}

TEST(NetPeerTest, CompressesWhatItSends) {
  PeerPair pair(false);
  std::array<uint32_t, 256> frequencies{};
  frequencies['a'] = 1000;
  frequencies[0] = 100;
  // The pair starts its peers on construction, but compression can only be changed while they are
  // stopped.
  pair.server.Disconnect(0, 0);
  pair.client.Disconnect(0, 0);
  // The client's outgoing layer and the server's incoming one come from the same frequencies. With
  // different tables the server could not decode what the client sends.
  ASSERT_TRUE(pair.client.CreateCompressionLayer(frequencies.data(), /*inputLayer=*/false));
  ASSERT_TRUE(pair.server.CreateCompressionLayer(frequencies.data(), /*inputLayer=*/true));
  pair.client.SetFrequencyCounting(true);
  ASSERT_TRUE(pair.server.Initialize(2, pair.serverPort, 1, "127.0.0.1"));
  pair.server.SetMaximumIncomingConnections(2);
  ASSERT_TRUE(pair.client.Initialize(1, 0, 1, "127.0.0.1"));
  // Refused while the peer runs, as its traffic depends on the layer.
  EXPECT_FALSE(pair.client.DestroyCompressionLayer(false));
  ASSERT_TRUE(pair.Connect());

  std::string text(300, 'a');
  // The table gives this byte a frequency of 0, yet it must come through like the others.
  text[0] = static_cast<char>(kFileId);
  pair.client.SendBytes(text.data(), static_cast<int>(text.size()), PacketPriority::High,
                        PacketReliability::Reliable, 0, MakePlayerID("127.0.0.1", pair.serverPort),
                        false);
  const PacketPtr received = AwaitPacket(pair.server, kFileId);
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(received->bytes), received->byteLength), text);
  EXPECT_GT(pair.client.GetOutgoingCompressionRatio(), 0.0f);
  // Sent size over original size, so below 1 when compression helps. The receiving side gives the
  // ratio the other way round, hence above 1.
  EXPECT_LT(pair.client.GetOutgoingCompressionRatio(), 0.5f);
  EXPECT_GT(pair.server.GetIncomingCompressionRatio(), 1.0f);
  pair.client.Disconnect(0, 0);
  std::array<uint32_t, 256> counted{};
  ASSERT_TRUE(pair.client.CopyFrequencyTable(counted.data()));
  // The text holds 300 - 1 = 299 times 'a', as its first byte became the id. It is a lower bound,
  // since the count covers the link's other messages too.
  EXPECT_GE(counted['a'], 299u);
}

}  // namespace

namespace {

TEST(NetPeerTest, TellsEverySystemWhenItStopsWithAGracePeriod) {
  PeerPair pair(false);
  ASSERT_TRUE(pair.Connect());
  // Taken while the client still runs, to compare with the sender of the notice after it has
  // stopped.
  const PlayerID client = pair.client.GetInternalID();
  // The notice goes out before the peer stops.
  pair.client.Disconnect(60'000, 0);
  EXPECT_FALSE(pair.client.IsActive());
  // The client is already gone here, so the notice must have been sent, and not just queued,
  // before the disconnection returned.
  const PacketPtr goodbye = AwaitPacket(pair.server, ID_DISCONNECT_NOTICE);
  ASSERT_NE(goodbye, nullptr);
  EXPECT_EQ(goodbye->senderId, client);
}

}  // namespace

namespace {

TEST(NetPeerTest, SurvivesDatagramsOfNoise) {
  PeerPair pair(false);
  const PlayerID server = MakePlayerID("127.0.0.1", pair.serverPort);
  UdpSocket noisy("127.0.0.1");
  // A fixed start value gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(1229);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> noise(1 + random() % 600);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    // Every second datagram is at most 4 bytes long, too short for many a message's fields, while
    // the others reach 600.
    if (i % 2 == 0) noise.resize(1 + random() % 4);
    // Wholly random bytes seldom begin with a low message id. Every third datagram gets a first
    // byte below 60, so that more of them get past the first look. The noise is never empty, so
    // there is always a first byte.
    if (i % 3 == 0) noise[0] = static_cast<uint8_t>(random() % 60);
    noisy.SendTo(server, noise);
    noisy.SendTo(pair.client.GetInternalID(), noise);
  }
  while (Packet* packet = pair.server.PopPacket()) pair.server.FreePacket(packet);
  // Surviving means more than not crashing: the noise may not have used up the slots or stopped
  // the network threads, so a normal connection must still succeed.
  EXPECT_TRUE(pair.Connect());
}

}  // namespace
