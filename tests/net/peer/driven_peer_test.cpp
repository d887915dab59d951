// A server and a client driven on the test's thread, their datagrams in memory: each cycle is the
// test's, so the handshake and a lost datagram's resend take as many cycles as the clock's steps
// say, and nothing waits for a thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/delivery/connection_statistics.h"
#include "net/peer/net_client.h"
#include "net/peer/net_server.h"
#include "net/wire/message_ids.h"
#include "support/base/manual_clock.h"
#include "support/net/memory_transport.h"
#include "support/net/recording_host.h"

namespace {

constexpr int64_t kStepMs = 20;
constexpr uint8_t kChatId = 200;

class DrivenPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.DriveFromCaller(serverWire_));
    ASSERT_TRUE(client_.DriveFromCaller(clientWire_));
    ASSERT_TRUE(server_.StartListening(2, 0, 0, 0, "127.0.0.1"));
    server_.SetUnscrambleKey(server_.GetInternalID().port);
    ASSERT_TRUE(client_.NetPeer::Initialize(1, 0, 0, "127.0.0.2"));
  }

  // One cycle of each, then what each sent goes to the other, but for the first `loseToClient`
  // datagrams to the client.
  void Cycle() {
    server_.RunNetworkCycle();
    client_.RunNetworkCycle();
    for (MemoryDatagram& datagram : serverWire_.Sent()) {
      if (loseToClient > 0) {
        --loseToClient;
        continue;
      }
      clientWire_.Deliver(datagram.bytes, server_.GetInternalID());
    }
    for (MemoryDatagram& datagram : clientWire_.Sent()) {
      serverWire_.Deliver(datagram.bytes, client_.GetInternalID());
    }
    serverWire_.Sent().clear();
    clientWire_.Sent().clear();
    Take(server_, serverIds_);
    Take(client_, clientIds_);
    clock_.AdvanceMs(kStepMs);
  }

  void Take(NetPeer& peer, std::vector<uint8_t>& ids) {
    while (Packet* packet = peer.PopPacket()) {
      ids.push_back(packet->bytes[0]);
      peer.FreePacket(packet);
    }
  }

  // The cycles until `id` has reached the client's user, at most `most`.
  int CyclesUntilClientSees(uint8_t id, int most = 500) {
    for (int cycles = 1; cycles <= most; ++cycles) {
      Cycle();
      if (std::ranges::count(clientIds_, id) > 0) return cycles;
    }
    return -1;
  }

  void Connect() {
    const std::string host = server_.GetInternalID().FormatAddress(false);
    ASSERT_TRUE(client_.NetPeer::Connect(host.c_str(), server_.GetInternalID().port, nullptr, 0));
    ASSERT_GT(CyclesUntilClientSees(ID_CONNECT_ACCEPTED), 0);
  }

  ManualClock clock_;
  RecordingHost host_;
  NetServer server_{host_};
  NetClient client_;
  MemoryTransport serverWire_;
  MemoryTransport clientWire_;
  int loseToClient = 0;
  std::vector<uint8_t> serverIds_;
  std::vector<uint8_t> clientIds_;
};

TEST_F(DrivenPeerTest, ConnectsAndResendsWhatWasLostByTheCallersCycles) {
  Connect();
  EXPECT_EQ(server_.SendLanesInUse(), 1u);
  const uint32_t cyclesBefore = server_.CompletedCycles();
  const uint8_t chat[] = {kChatId, 'h', 'i'};
  server_.SendBytes(reinterpret_cast<const char*>(chat), sizeof chat, PacketPriority::High,
                    PacketReliability::Reliable, 0, client_.GetPlayerID(), false);
  loseToClient = 1;
  const int cycles = CyclesUntilClientSees(kChatId);
  ASSERT_GT(cycles, 1);
  EXPECT_EQ(server_.CompletedCycles() - cyclesBefore, static_cast<uint32_t>(cycles));
  // Resent once, delivered once.
  EXPECT_EQ(server_.CollectStatistics(client_.GetPlayerID())->messagesResent, 1u);
  for (int i = 0; i < 20; ++i) Cycle();
  EXPECT_EQ(std::ranges::count(clientIds_, kChatId), 1);
  // The clock stands still meanwhile, so the wait is counted in cycles, and ends.
  server_.Disconnect(300, 0);
  EXPECT_FALSE(server_.IsActive());
}

}  // namespace
