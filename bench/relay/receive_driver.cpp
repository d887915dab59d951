// A fixed crowd's traffic into the server's socket, through the server's own receive path, for
// counting instructions: in each round a seventh of the players send a report, the server sends a
// reliable message to a share of them, and what the players' links then send (reports and
// acknowledgements) goes scrambled over loopback from one socket per player to the server's, which
// reads and hands it on as in its cycle. The clock is the driver's, and the socket's buffer holds a
// whole round, so two runs of the same binary under callgrind count the same in the receive path:
//
//   valgrind --tool=callgrind --toggle-collect='PeerCore::ReceiveDatagram()'
//       --toggle-collect='PeerCore::HandOnArrivals()' receive_driver [players] [rounds] [hash]
//
// With `hash` 1 it prints a hash of every packet handed to the game, in order, for telling that a
// change kept what the game sees.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/resolver.h"
#include "crowd.h"
#include "net/delivery/delivery_layer.h"
#include "net/peer/net_peer.h"
#include "net/peer/peer_core.h"

namespace {

constexpr uint8_t kReportId = 207;
// About 38,000 acknowledged messages a second for 1000 players, as the load bench's clients send.
constexpr uint16_t kReliablePerRoundPer1000 = 190;
constexpr int kServerBufferBytes = 8 << 20;

int64_t driverTimeUs = 1'000'000;

// The datagrams that a link sends in one turn.
struct Capture : DatagramSink {
  std::vector<std::vector<uint8_t>> datagrams;
  void SendDatagram(std::span<const uint8_t> datagram, PlayerID) override {
    datagrams.emplace_back(datagram.begin(), datagram.end());
  }
};

struct Player {
  explicit Player(NetHost& host) : link(host, LinkRole::Peer) {}
  DeliveryLayer link;
  int socket = -1;
  PlayerID address;
};

// A server's peer, opened up.
struct OpenServer : NetPeer {
  OpenServer() : NetPeer(PeerRole::Server, NetHost::Default()) {}
  using NetPeer::Core;
};

}  // namespace

int main(int argc, char** argv) {
  const auto count = static_cast<uint16_t>(argc > 1 ? std::atoi(argv[1]) : 1000);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 400;
  const bool isHashing = argc > 3 && std::atoi(argv[3]) != 0;
  if (count == 0 || rounds <= 0) return 2;

  SetClockSource([] { return driverTimeUs; });
  OpenServer server;
  PeerCore& core = server.Core();
  core.socket = SocketLayer::CreateBoundSocket(0, false, "127.0.0.1");
  if (core.socket < 0) return 1;
  SocketLayer::SetReceiveBufferBytes(core.socket, kServerBufferBytes);
  const uint16_t serverPort = SocketLayer::GetBoundPort(core.socket);
  core.unscrambler.SetKey(serverPort);
  core.stopped = false;

  std::vector<std::unique_ptr<Player>> players;
  for (uint16_t slot = 0; slot < count; ++slot) {
    auto player = std::make_unique<Player>(core.host);
    player->socket = SocketLayer::CreateBoundSocket(0, false, "127.0.0.1");
    if (player->socket < 0) return 1;
    player->address = {0x0100007F, SocketLayer::GetBoundPort(player->socket)};
    player->link.SetPingEstimate(kPingMs);
    core.records.push_back(
        std::make_unique<ConnectionRecord>(core.host, core.DeliveryRole(), slot));
    ConnectionRecord* record =
        core.AssignConnectionRecord(player->address, ConnectState::Connected);
    record->delivery.SetPingEstimate(kPingMs);
    players.push_back(std::move(player));
  }
  core.recordCount = count;

  const sockaddr_in serverAddress = MakeSocketAddress(0x0100007F, serverPort);
  std::vector<uint8_t> report(kReportBytes);
  report[0] = kReportId;
  std::vector<uint8_t> scrambled(SocketLayer::kMaxDatagramBytes + 1);
  const SendOptions reportOptions{PacketPriority::High, PacketReliability::UnreliableSequenced, 0};
  const SendOptions reliableOptions{PacketPriority::High, PacketReliability::Reliable, 0};
  const uint16_t reliablePerRound =
      static_cast<uint16_t>(std::max(1, count * kReliablePerRoundPer1000 / 1000));
  uint16_t nextReliable = 0;
  uint64_t packets = 0;
  uint64_t hash = 0xCBF29CE484222325;  // FNV-1a over every packet's sender slot and bytes.
  Capture capture;
  uint64_t sent = 0;

  for (int round = 0; round < rounds; ++round) {
    // The server's reliable messages reach their players, who acknowledge them.
    {
      const std::lock_guard lock(core.deliveryLock);
      for (uint16_t i = 0; i < reliablePerRound; ++i) {
        const uint16_t slot = nextReliable;
        nextReliable = static_cast<uint16_t>((nextReliable + 1) % count);
        core.records[slot]->delivery.QueueMessage(report.data(), 8 * kReportBytes, reliableOptions,
                                                  core.mtu, driverTimeUs);
      }
      for (uint16_t slot = 0; slot < count; ++slot) {
        ConnectionRecord& record = *core.records[slot];
        capture.datagrams.clear();
        record.delivery.Tick(capture, record.Address(), core.mtu, driverTimeUs, nullptr);
        for (const auto& datagram : capture.datagrams) {
          bool flooded = false;
          players[slot]->link.HandleDatagram(datagram, UNASSIGNED_PLAYER_ID, nullptr, flooded);
        }
      }
    }
    for (uint16_t slot = 0; slot < count; ++slot) {
      Player& player = *players[slot];
      while (player.link.TakeMessage()) {
      }
      if (slot % kRoundsPerReport == round % kRoundsPerReport) {
        report[1] = static_cast<uint8_t>(round);
        report[2] = static_cast<uint8_t>(slot);
        player.link.QueueMessage(report.data(), 8 * kReportBytes, reportOptions, core.mtu,
                                 driverTimeUs);
      }
      capture.datagrams.clear();
      player.link.Tick(capture, {0x0100007F, serverPort}, core.mtu, driverTimeUs, nullptr);
      for (const auto& datagram : capture.datagrams) {
        ScrambleDatagram(datagram, serverPort, scrambled.data());
        ++sent;
        sendto(player.socket, scrambled.data(), datagram.size() + 1, 0,
               reinterpret_cast<const sockaddr*>(&serverAddress), sizeof serverAddress);
      }
    }

    // Loopback may hand a datagram to the socket a moment after its send: wait for all of them.
    while (true) {
      core.ReceiveDatagram();
      uint64_t received = 0;
      for (const auto& record : core.records) {
        received += record->delivery.RefreshStatistics(false)->packetsReceived;
      }
      if (received == sent) break;
    }
    {
      const std::lock_guard lock(core.deliveryLock);
      core.HandOnArrivals();
    }
    core.incoming.TakeAll(core.takenBatch);
    for (Packet* packet : core.takenBatch) {
      ++packets;
      if (isHashing) {
        hash = (hash ^ packet->slotIndex) * 0x100000001B3;
        for (uint32_t i = 0; i < packet->byteLength; ++i) {
          hash = (hash ^ packet->bytes[i]) * 0x100000001B3;
        }
      }
      DeletePacket(packet);
    }
    core.takenBatch.clear();
    driverTimeUs += kRoundUs;
  }

  std::printf("%llu packets handed on\n", static_cast<unsigned long long>(packets));
  if (isHashing) std::printf("packets: hash %016llx\n", static_cast<unsigned long long>(hash));
  for (const auto& player : players) close(player->socket);
  core.stopped = true;
  SocketLayer::CloseSocket(core.socket);
  core.socket = -1;
  return 0;
}
