// The small parts of a peer, each on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "base/file_descriptor.h"
#include "net/peer/ban_list.h"
#include "net/peer/format_integer.h"
#include "net/peer/packet.h"
#include "net/peer/rpc_table.h"
#include "net/peer/send_lanes.h"
#include "net/peer/socket_layer.h"
#include "support/net/client_wire.h"
#include "support/net/free_port.h"

namespace {

using ::testing::ElementsAre;

TEST(BanListTest, MatchesWholeAddressesAndWildcards) {
  struct Case {
    const char* entry;
    const char* address;
    bool isBanned;
  };
  const Case cases[] = {
      {"10.0.*", "10.0.1.2", true},      {"10.0.*", "10.0.0.1", true},
      {"10.0.*", "10.0.", false},        {"10.0.*", "10.1.0.1", false},
      {"1.2.3.4", "1.2.3.4", true},      {"1.2.3.4", "1.2.3.45", false},
      {"1.2.3.45", "1.2.3.4", false},    {"127.0.0.10", "127.0.0.10", true},
      {"127.0.0.1", "127.0.0.1", false},  // Never banned.
      {"1.*.ignored", "1.9.9.9", true},
  };
  for (const Case& test : cases) {
    PeerBanList bans;
    bans.Add(test.entry, std::nullopt);
    EXPECT_EQ(bans.IsBanned(test.address, 0), test.isBanned) << test.entry << " " << test.address;
  }
}

TEST(BanListTest, ExpiresReplacesAndRemoves) {
  PeerBanList bans;
  bans.Add("1.1.1.1", 100);
  bans.Add("2.2.2.2", 100);
  EXPECT_TRUE(bans.IsBanned("1.1.1.1", 100));
  // Adding again replaces the expiry, also with a permanent one.
  bans.Add("2.2.2.2", std::nullopt);
  EXPECT_FALSE(bans.IsBanned("1.1.1.1", 101));
  EXPECT_TRUE(bans.IsBanned("2.2.2.2", 1'000'000));
  bans.Remove("2.2.2.2");
  EXPECT_FALSE(bans.IsBanned("2.2.2.2", 0));
  bans.Add("3.3.3.3", 0);  // Expires at once rather than lasting for ever.
  EXPECT_FALSE(bans.IsBanned("3.3.3.3", 1));
  bans.Add("1234567890123456", std::nullopt);
  EXPECT_FALSE(bans.IsBanned("1234567890123456", 0));
}

// The server tests every datagram's sender only while the list is not empty.
TEST(BanListTest, IsEmptyOnlyWhileNothingCanBeBanned) {
  PeerBanList bans;
  EXPECT_TRUE(bans.IsEmpty());
  bans.Add("127.0.0.1", std::nullopt);  // Refused.
  EXPECT_TRUE(bans.IsEmpty());
  bans.Add("5.5.*", 10);
  bans.Add("6.6.6.6", 20);
  EXPECT_FALSE(bans.IsEmpty());
  EXPECT_TRUE(bans.IsBanned("5.5.1.1", 10));
  EXPECT_FALSE(bans.IsBanned("5.5.1.1", 11));  // Sweeps the wildcard.
  EXPECT_FALSE(bans.IsEmpty());
  EXPECT_FALSE(bans.IsBanned("6.6.6.6", 21));  // Sweeps the last one.
  EXPECT_TRUE(bans.IsEmpty());
  bans.Add("7.7.7.7", std::nullopt);
  bans.Remove("7.7.7.7");
  EXPECT_TRUE(bans.IsEmpty());
  bans.Add("8.*", std::nullopt);
  bans.Clear();
  EXPECT_TRUE(bans.IsEmpty());
}

TEST(UnscramblerTest, TakesWhatAClientScrambles) {
  constexpr uint16_t kPort = 7777;
  const std::vector<uint8_t> plain{24, 0x12, 0x34, 0xFF, 0x00};
  net::BitStream scrambled;
  WriteScrambled(scrambled, plain, kPort);

  Unscrambler unscrambler;
  unscrambler.SetKey(kPort);
  std::vector<uint8_t> out(scrambled.BytesUsed());
  const std::optional<size_t> length =
      unscrambler.UnscrambleDatagram(scrambled.Bytes(), out.data());
  ASSERT_EQ(length, plain.size());
  out.resize(*length);
  EXPECT_EQ(out, plain);

  std::vector<uint8_t> ours(plain.size() + 1);
  ScrambleDatagram(plain, kPort, ours.data());
  EXPECT_TRUE(std::ranges::equal(ours, scrambled.Bytes()));

  std::vector<uint8_t> damaged(scrambled.Bytes().begin(), scrambled.Bytes().end());
  damaged[0] ^= 1;
  EXPECT_FALSE(unscrambler.UnscrambleDatagram(damaged, out.data()));
  // A check byte alone passes only when it is 0, and carries nothing.
  EXPECT_EQ(unscrambler.UnscrambleDatagram(std::vector<uint8_t>{0}, out.data()), 0u);
  EXPECT_FALSE(unscrambler.UnscrambleDatagram(std::vector<uint8_t>{1}, out.data()));
}

TEST(SocketLayerTest, RefusesABindAddressThatIsNoAddress) {
  EXPECT_EQ(SocketLayer::CreateBoundSocket(0, true, "localhost"), -1);
  EXPECT_EQ(SocketLayer::CreateBoundSocket(0, true, "127.0.0.256"), -1);
  const int socket = SocketLayer::CreateBoundSocket(0, true, "127.0.0.1");
  ASSERT_GE(socket, 0);
  EXPECT_NE(SocketLayer::GetBoundPort(socket), 0);
  EXPECT_EQ(SocketLayer::SendDatagram(-1, std::vector<uint8_t>{1}, 0, 0), -1);
  SocketLayer::CloseSocket(socket);
}

// Datagrams of every length, even and odd, through the pairwise fast path and its odd last byte.
TEST(UnscramblerTest, TakesEveryLengthUnderEveryKey) {
  for (const uint16_t port : {uint16_t{0}, uint16_t{7777}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(port);
    Unscrambler unscrambler;
    unscrambler.SetKey(port);
    for (size_t length = 1; length <= SocketLayer::kMaxDatagramBytes; ++length) {
      std::vector<uint8_t> plain(length);
      for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 37 + length);
      std::vector<uint8_t> scrambled(length + 1);
      ScrambleDatagram(plain, port, scrambled.data());
      std::vector<uint8_t> out(length);
      ASSERT_EQ(unscrambler.UnscrambleDatagram(scrambled, out.data()), length);
      ASSERT_EQ(out, plain) << length;
      scrambled[0] ^= 0x01;
      EXPECT_FALSE(unscrambler.UnscrambleDatagram(scrambled, out.data())) << length;
    }
  }
}

// A thousand clients on one machine must be a thousand addresses to the server.
TEST(SocketLayerTest, SocketsThatAskForAnyPortGetPortsOfTheirOwn) {
  constexpr size_t kSockets = 1000;
  std::vector<FileDescriptor> sockets;
  std::set<uint16_t> ports;
  for (size_t i = 0; i < kSockets; ++i) {
    sockets.emplace_back(SocketLayer::CreateBoundSocket(0, true, "127.0.0.1"));
    ASSERT_GE(sockets.back().Get(), 0);
    ports.insert(SocketLayer::GetBoundPort(sockets.back().Get()));
  }
  EXPECT_EQ(ports.size(), kSockets);
}

// Sockets that send for a socket speak from its port, and all that arrives on the port, from any
// peer, comes to that socket alone: left to itself, the system would share it out among them all.
TEST(SocketLayerTest, SendersOfASocketSpeakFromItsPortAndHearNothing) {
  const uint16_t port = FreePort();
  const FileDescriptor socket(SocketLayer::CreateBoundSocket(port, true, "127.0.0.1"));
  ASSERT_TRUE(socket.IsOpen());
  std::vector<FileDescriptor> senders;
  for (int i = 0; i < 3; ++i) {
    senders.emplace_back(SocketLayer::OpenSenderOf(socket.Get()));
    ASSERT_TRUE(senders.back().IsOpen());
  }
  constexpr size_t kPeers = 64;
  ReceiveBatch batch;
  for (size_t i = 0; i < kPeers; ++i) {
    const FileDescriptor peer(SocketLayer::CreateBoundSocket(0, true, "127.0.0.1"));
    const std::vector<uint8_t> datagram{static_cast<uint8_t>(i)};
    ASSERT_EQ(SocketLayer::SendDatagram(senders[i % senders.size()].Get(), datagram,
                                        {0x0100007f, SocketLayer::GetBoundPort(peer.Get())}),
              0);
    ASSERT_EQ(batch.Receive(peer.Get()), 1u);
    EXPECT_EQ(batch.Sender(0), (PlayerID{0x0100007f, port}));
    ASSERT_EQ(SocketLayer::SendDatagram(peer.Get(), datagram, 0x0100007f, port), 0);
  }
  size_t heard = 0;
  while (const size_t count = batch.Receive(socket.Get())) heard += count;
  EXPECT_EQ(heard, kPeers);
  for (const FileDescriptor& sender : senders) EXPECT_EQ(batch.Receive(sender.Get()), 0u);

  const FileDescriptor onAnyPort(SocketLayer::CreateBoundSocket(0, true, "127.0.0.1"));
  EXPECT_EQ(SocketLayer::OpenSenderOf(onAnyPort.Get()), -1);
}

// A socket that sends for another asks to be told of what the way out drops, and so hears the
// network's error reports too, which would fill its buffer, and may fail its next send with the
// first report's error, the datagram untried. A batch drops the reports, and sends such a datagram
// after all.
TEST(SocketLayerTest, SendersOfASocketSendPastTheErrorReportsOfEarlierDatagrams) {
  const uint16_t port = FreePort();
  const FileDescriptor socket(SocketLayer::CreateBoundSocket(port, true, "127.0.0.1"));
  ASSERT_TRUE(socket.IsOpen());
  const FileDescriptor sender(SocketLayer::OpenSenderOf(socket.Get()));
  ASSERT_TRUE(sender.IsOpen());
  // Ports that nobody hears, each of which answers with a report: the reports of some of them come
  // to the sender rather than to the socket that it sends for.
  std::vector<uint16_t> closedPorts;
  for (int i = 0; i < 64; ++i) {
    const FileDescriptor closed(SocketLayer::CreateBoundSocket(0, true, "127.0.0.1"));
    closedPorts.push_back(SocketLayer::GetBoundPort(closed.Get()));
  }
  const FileDescriptor receiver(SocketLayer::CreateBoundSocket(0, true, "127.0.0.1"));
  const PlayerID heard{0x0100007f, SocketLayer::GetBoundPort(receiver.Get())};
  const std::vector<uint8_t> datagram{1, 2, 3};
  std::atomic<uint64_t> refused = 0;
  SendBatch batch;
  batch.Begin(sender.Get(), false, &refused, SocketTransport(), /*hearsErrors=*/true);
  for (const uint16_t closed : closedPorts) batch.SendDatagram(datagram, {0x0100007f, closed});
  batch.Flush();
  constexpr size_t kHeard = 8;
  for (size_t i = 0; i < kHeard; ++i) {
    batch.SendDatagram(datagram, heard);
    batch.Flush();
  }
  EXPECT_EQ(refused, 0u);
  // No report is left to pile up, once the last that were on their way have come.
  uint8_t byte;
  EXPECT_LT(recv(sender.Get(), &byte, 1, MSG_ERRQUEUE | MSG_DONTWAIT), 0);
  ReceiveBatch received;
  size_t count = 0;
  while (const size_t taken = received.Receive(receiver.Get())) count += taken;
  EXPECT_EQ(count, kHeard);
}

// A sender and a receiver bound on loopback, closed when it goes.
struct LoopbackPair {
  explicit LoopbackPair(uint16_t senderPort = 0)
      : sender(SocketLayer::CreateBoundSocket(senderPort, true, "127.0.0.1")),
        receiver(SocketLayer::CreateBoundSocket(0, true, "127.0.0.1")),
        target{0x0100007f, SocketLayer::GetBoundPort(receiver)} {}
  ~LoopbackPair() {
    SocketLayer::CloseSocket(sender);
    SocketLayer::CloseSocket(receiver);
  }
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;

  bool IsOpen() const { return sender >= 0 && receiver >= 0; }

  const int sender;
  const int receiver;
  const PlayerID target;
};

// How the lanes are used while each slot sends its numbered datagrams.
struct LaneOrderCase {
  const char* name;
  size_t threads;
  size_t inUse;
  // Each hand-off after the first changes the lanes in use to the next of these, round and round,
  // while the lanes' threads still have much to send; none when empty.
  std::vector<size_t> counts;
};

// Each slot's datagrams arrive complete and in the order sent, though the lanes send at once and
// more is sent than they hold, so that the batches are recycled while the network thread waits;
// and though the lanes in use change, so that a slot moves from lane to lane. Each lane's thread
// sends on a socket of its own, and every datagram still comes from the sender's port.
TEST(SendLanesTest, SendsEverySlotsDatagramsInOrder) {
  constexpr uint16_t kSlots = 12;
  constexpr uint32_t kPerSlot = 1500;
  const std::vector<LaneOrderCase> cases{
      {"three lanes", 3, SIZE_MAX, {}},
      {"changing lanes", 6, 2, {1, 5, 2, 6, 3, 9, 0}},
  };
  for (const LaneOrderCase& test : cases) {
    SCOPED_TRACE(test.name);
    const uint16_t senderPort = FreePort();
    const LoopbackPair sockets(senderPort);
    ASSERT_TRUE(sockets.IsOpen());
    // Everything is read only after the lanes have gone, so the receiver must hold it all.
    const int receiveBytes = 64 << 20;
    ASSERT_EQ(setsockopt(sockets.receiver, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBytes,
                         sizeof receiveBytes),
              0);
    {
      SendLanes lanes(sockets.sender, /*scramble=*/false, test.threads, test.inUse);
      ASSERT_EQ(lanes.InUse(), std::min(test.inUse, test.threads));
      size_t handOffs = 0;
      for (uint32_t sequence = 0; sequence < kPerSlot; ++sequence) {
        for (uint16_t slot = 0; slot < kSlots; ++slot) {
          std::array<uint8_t, 6> datagram;
          std::memcpy(datagram.data(), &slot, sizeof slot);
          std::memcpy(datagram.data() + 2, &sequence, sizeof sequence);
          lanes.For(slot).SendDatagram(datagram, sockets.target);
        }
        if (sequence % 100 != 0) continue;
        lanes.HandOff();
        if (test.counts.empty()) continue;
        const size_t count = test.counts[handOffs++ % test.counts.size()];
        lanes.Use(count);
        ASSERT_EQ(lanes.InUse(), std::clamp<size_t>(count, 1, test.threads));
      }
    }
    std::map<uint16_t, uint32_t> nextOfSlot;
    ReceiveBatch batch;
    size_t total = 0;
    while (const size_t count = batch.Receive(sockets.receiver)) {
      for (size_t i = 0; i < count; ++i) {
        const std::span<const uint8_t> datagram = batch.Datagram(i);
        ASSERT_EQ(datagram.size(), 6u);
        ASSERT_EQ(batch.Sender(i).port, senderPort);
        uint16_t slot;
        uint32_t sequence;
        std::memcpy(&slot, datagram.data(), sizeof slot);
        std::memcpy(&sequence, datagram.data() + 2, sizeof sequence);
        ASSERT_EQ(sequence, nextOfSlot[slot]++) << "slot " << slot;
        ++total;
      }
    }
    EXPECT_EQ(total, size_t{kSlots} * kPerSlot);
  }
}

// Once the wait for a hand-off returns, every datagram of it can be read at once, though the
// lanes' threads send it: what a cycle sent has reached the socket when a test looks.
TEST(SendLanesTest, AwaitedHandOffsHaveReachedTheSocket) {
  constexpr uint16_t kSlots = 6;
  const LoopbackPair sockets;
  ASSERT_TRUE(sockets.IsOpen());
  SendLanes lanes(sockets.sender, /*scramble=*/false, /*threads=*/3);
  ReceiveBatch batch;
  for (int round = 0; round < 200; ++round) {
    for (uint16_t slot = 0; slot < kSlots; ++slot) {
      const std::array<uint8_t, 2> datagram{static_cast<uint8_t>(round),
                                            static_cast<uint8_t>(slot)};
      lanes.For(slot).SendDatagram(datagram, sockets.target);
    }
    lanes.HandOff();
    lanes.AwaitHandedOff();
    size_t received = 0;
    while (const size_t count = batch.Receive(sockets.receiver)) received += count;
    ASSERT_EQ(received, kSlots) << "round " << round;
  }
}

// The lanes make no more batches than they hold at once together, however the count of lanes in
// use moves: a lane that comes into use fills those that the others sent. Each round is handed
// off far faster than a lane sends, so that a lane holds nearly all of its share at once.
TEST(SendLanesTest, MakeOnlyTheBatchesThatTheyHoldAtOnceTogether) {
  constexpr size_t kThreads = 4;
  constexpr size_t kBatchesARound = 24;
  constexpr uint16_t kSlots = 12;
  const LoopbackPair sockets;
  ASSERT_TRUE(sockets.IsOpen());
  SendLanes lanes(sockets.sender, /*scramble=*/false, kThreads, /*inUse=*/1);
  const std::array<uint8_t, 4> datagram{1, 2, 3, 4};
  for (const size_t inUse : {1, 2, 3, 4, 1, 4, 2, 3}) {
    lanes.Use(inUse);
    for (size_t sent = 0; sent < kBatchesARound * SendBatch::kCapacity; ++sent) {
      lanes.For(sent % kSlots).SendDatagram(datagram, sockets.target);
    }
    lanes.HandOff();
    lanes.AwaitHandedOff();
  }
  // A round's batches, at most one part-filled batch more of each lane, and each lane's batch
  // filling meanwhile. Lanes that each kept their own would come to hold about the round once
  // for each count that they were used at: 24 + 12 + 8 + 6.
  EXPECT_LE(lanes.BatchesMade(), kBatchesARound + 2 * kThreads);
}

// A run of windows as the network thread would measure them, and the count it then uses.
struct LaneLoadStep {
  int windows;
  LaneCountJudge::Window window;
  size_t inUseAfter;
};

TEST(LaneCountJudgeTest, RisesUnderASustainedLoadAndFallsBackWhenItGoes) {
  const LaneCountJudge::Window idle{};
  const LaneCountJudge::Window busyLane{.busiestLane = 0.9, .summedLanes = 0.9};
  const LaneCountJudge::Window backlog{.busiestLane = 0.5, .summedLanes = 0.5, .wasFull = true};
  const LaneCountJudge::Window burst{.busiestLane = 0.45, .summedLanes = 0.9, .wasFull = true};
  const LaneCountJudge::Window nearlyFull{.busiestLane = 0.75, .summedLanes = 1.5};
  const LaneCountJudge::Window busyNetwork{.network = 0.8};
  // Spread over four lanes, what three could carry lightly; then what two could.
  const LaneCountJudge::Window modest{.busiestLane = 0.3, .summedLanes = 1.1, .network = 0.2};
  const LaneCountJudge::Window light{.busiestLane = 0.2, .summedLanes = 0.7, .network = 0.1};
  const std::vector<LaneLoadStep> steps{
      {1, busyLane, 1},      // One busy window alone is no trend.
      {1, idle, 1},          // And a quiet one in between starts the count of windows again.
      {1, busyLane, 1},      //
      {1, busyLane, 2},      // Two in a row add a lane.
      {2, backlog, 3},       // A backlog that made the network thread wait adds one too,
      {4, burst, 3},         // unless it came while the lanes were mostly idle.
      {4, nearlyFull, 3},    // Lanes that still have room keep their count.
      {2, busyNetwork, 4},   // and so does a busy network thread, whose crew grows with it.
      {7, modest, 4},        // Falling waits longer than rising,
      {1, modest, 3},        //
      {7, modest, 3},        // and a load that one lane fewer could not carry lightly stays.
      {8, light, 2},         //
      {8, idle, 1},          //
      {20, idle, 1},         // Never below one.
      {2 * 6, busyLane, 6},  // Never above the most.
      {4, busyLane, 6},      //
  };
  LaneCountJudge judge(6);
  size_t inUse = 1;
  for (size_t i = 0; i < steps.size(); ++i) {
    for (int window = 0; window < steps[i].windows; ++window) {
      inUse = judge.Judge(inUse, steps[i].window);
    }
    EXPECT_EQ(inUse, steps[i].inUseAfter) << "step " << i;
  }
}

TEST(FormatIntegerTest, WritesEveryBase) {
  char text[34];
  EXPECT_STREQ(FormatInteger(-255, text, 16), "ff");
  EXPECT_STREQ(FormatInteger(-255, text, 10), "-255");
  EXPECT_STREQ(FormatInteger(5, text, 2), "101");
  EXPECT_STREQ(FormatInteger(0, text, 8), "0");
  EXPECT_STREQ(FormatInteger(INT32_MIN, text, 10), "-2147483648");
  EXPECT_STREQ(FormatInteger(12, text, 17), "");
  EXPECT_STREQ(FormatInteger(12, text, 1), "");
}

TEST(PacketTest, OwnsOnlyARealBlock) {
  const auto notTaken = std::make_unique<uint8_t[]>(1);
  const PacketPtr empty(NewPacketOwning(0, notTaken.get()));
  EXPECT_EQ(empty->bytes, nullptr);
  EXPECT_FALSE(empty->ownsBytes);
  auto* block = new uint8_t[2]{7, 8};
  const PacketPtr owning(NewPacketOwning(2, block));
  EXPECT_EQ(owning->bytes, block);
  EXPECT_TRUE(owning->ownsBytes);
}

TEST(RpcTableTest, KeepsTheLastRegistration) {
  RpcTable table;
  const RpcHandler first = [](RpcInvocation*) {};
  const RpcHandler second = [](RpcInvocation*) {};
  table.Add(9, first, false);
  table.Add(9, second, true);
  ASSERT_NE(table.Find(9), nullptr);
  EXPECT_EQ(table.Find(9)->handler, second);
  EXPECT_EQ(table.Find(10), nullptr);

  net::BitStream message;
  WriteRpcMessage(message, 9, nullptr, 0, false);
  // An empty call carries its zero count twice, each as three 1 bits for the high bytes, a 1 bit
  // for the empty high nibble and the four bits of the low one.
  EXPECT_THAT(std::vector<uint8_t>(message.Bytes().begin(), message.Bytes().end()),
              ElementsAre(20, 9, 0xF0, 0xF0));
}

}  // namespace
