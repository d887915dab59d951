// Real peers on loopback ports, each with the routing modules attached, pumped by the test's
// thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "net/peer/net_peer.h"
#include "net/peer/packet.h"
#include "net/wire/message_ids.h"
#include "net_extensions/topology/connection_graph.h"
#include "net_extensions/topology/fully_connected_mesh.h"
#include "net_extensions/topology/nat_punchthrough.h"
#include "net_extensions/topology/router.h"
#include "support/net/recording_host.h"

enum Module : unsigned {
  kGraph = 1,
  kRouter = 2,
  kMesh = 4,
  kPunch = 8,
};

struct TestPeer {
  // `spy` sees every packet before the modules do.
  explicit TestPeer(unsigned modules, PluginInterface* spy = nullptr) {
    if (spy) peer.AddPlugin(spy);
    if (modules & kRouter) {
      router.SetLinkGraph(graph.GetLinkGraph());
      peer.AddPlugin(&router);
    }
    if (modules & kGraph) peer.AddPlugin(&graph);
    if (modules & kMesh) peer.AddPlugin(&mesh);
    if (modules & kPunch) peer.AddPlugin(&punch);
    EXPECT_TRUE(peer.Initialize(8, 0, 1, "127.0.0.1"));
    peer.SetMaximumIncomingConnections(8);
  }
  ~TestPeer() { peer.Disconnect(0, 0); }

  PlayerID Address() const { return peer.GetInternalID(); }
  bool ConnectTo(const TestPeer& other) {
    return peer.Connect("127.0.0.1", other.Address().port, nullptr, 0);
  }
  size_t LinkCount() const {
    PlayerID list[8];
    uint16_t count = 8;
    peer.GetConnectionList(list, &count);
    return count;
  }
  // Takes what the peer hands out.
  void Pump() {
    while (Packet* packet = peer.PopPacket()) received.emplace_back(packet);
  }
  // The first packet kept with `id`, or null.
  const Packet* Find(uint8_t id) const { return FindWhere(id, 0); }
  // The same for a message behind a time prefix.
  const Packet* FindTimed(uint8_t id) const { return FindWhere(id, 5); }
  const Packet* FindWhere(uint8_t id, size_t offset) const {
    for (const PacketPtr& packet : received) {
      if (packet->byteLength > offset && packet->bytes[offset] == id &&
          (offset == 0 || packet->bytes[0] == ID_TIME_PREFIX)) {
        return packet.get();
      }
    }
    return nullptr;
  }
  size_t VertexCount() {
    const auto lock = graph.GetLinkGraph()->Lock();
    return graph.GetLinkGraph()->VertexCount();
  }
  bool IsLinked(const TestPeer& a, const TestPeer& b) {
    const auto lock = graph.GetLinkGraph()->Lock();
    return graph.GetLinkGraph()->IsLinked({a.Address(), 0}, {b.Address(), 0});
  }

  // The modules outlive the peer, which calls them until it stops.
  RecordingHost host;
  ConnectionGraph graph;
  Router router;
  FullyConnectedMesh mesh;
  NatPunchthrough punch;
  NetPeer peer{host};
  std::vector<PacketPtr> received;
};

struct PeerGroup {
  PeerGroup(size_t count, unsigned modules) {
    for (size_t i = 0; i < count; ++i) peers.push_back(std::make_unique<TestPeer>(modules));
  }
  TestPeer& operator[](size_t index) { return *peers[index]; }

  // Pumps every peer until `isDone` holds; false when it never does.
  template <typename Condition>
  bool PumpUntil(Condition&& isDone, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      for (auto& peer : peers) peer->Pump();
      if (isDone()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Pumps for a while, for what must not happen.
  void PumpFor(std::chrono::milliseconds duration) {
    (void)PumpUntil([] { return false; }, duration);
  }

  std::vector<std::unique_ptr<TestPeer>> peers;
};

// A hand-made packet from `sender`, as the peer would hand it to the modules.
inline PacketPtr MakePacket(std::span<const uint8_t> bytes, PlayerID sender) {
  PacketPtr packet(NewPacket(static_cast<uint32_t>(bytes.size())));
  std::copy(bytes.begin(), bytes.end(), packet->bytes);
  packet->bitLength = static_cast<uint32_t>(8 * bytes.size());
  packet->senderId = sender;
  packet->slotIndex = 0;
  return packet;
}
