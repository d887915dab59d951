#include "net_extensions/topology/nat_punchthrough.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/wire/message_ids.h"
#include "peer_group.h"
#include "support/base/manual_clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Packet* FindFrom(const TestPeer& peer, uint8_t id, PlayerID sender) {
  for (const PacketPtr& packet : peer.received) {
    if (packet->byteLength > 0 && packet->bytes[0] == id && packet->senderId == sender) {
      return packet.get();
    }
  }
  return nullptr;
}

Bytes AddressMessage(uint8_t id, PlayerID address) {
  Bytes bytes{id};
  const auto* raw = reinterpret_cast<const uint8_t*>(&address);
  bytes.insert(bytes.end(), raw, raw + sizeof address);
  return bytes;
}

// A facilitator with a requester and a target connected to it.
struct Triangle : PeerGroup {
  Triangle() : PeerGroup(3, kPunch) {
    EXPECT_TRUE(requester().ConnectTo(facilitator()));
    EXPECT_TRUE(target().ConnectTo(facilitator()));
    EXPECT_TRUE(PumpUntil([&] { return facilitator().LinkCount() == 2; }));
  }
  TestPeer& facilitator() { return *peers[0]; }
  TestPeer& requester() { return *peers[1]; }
  TestPeer& target() { return *peers[2]; }
};

TEST(NatPunchthrough, ConnectsTwoSystemsThroughAFacilitator) {
  Triangle group;
  EXPECT_FALSE(group.requester().punch.RequestPunch(group.target().Address(), nullptr, 0,
                                                    group.target().Address()));
  ASSERT_TRUE(group.requester().punch.RequestPunch(group.target().Address(), nullptr, 0,
                                                   group.facilitator().Address()));
  ASSERT_TRUE(group.PumpUntil([&] {
    return FindFrom(group.requester(), ID_CONNECT_ACCEPTED, group.target().Address()) != nullptr &&
           FindFrom(group.target(), ID_CONNECT_COMPLETE, group.requester().Address()) != nullptr;
  }));
  // The instructions were the modules' own business.
  for (TestPeer* peer : {&group.requester(), &group.target()}) {
    EXPECT_EQ(peer->FindTimed(ID_PUNCH_START_CONNECT), nullptr);
    EXPECT_EQ(peer->FindTimed(ID_PUNCH_START_PING), nullptr);
  }
}

TEST(NatPunchthrough, TellsTheRequesterOfATargetWithoutARoute) {
  Triangle group;
  const PlayerID nowhere = MakePlayerID("127.0.0.1", 9);
  const PlayerID elsewhere = MakePlayerID("127.0.0.1", 10);
  auto& punch = group.requester().punch;
  ASSERT_TRUE(punch.RequestPunch(nowhere, "pw", 2, group.facilitator().Address()));
  ASSERT_TRUE(punch.RequestPunch(elsewhere, nullptr, 0, group.facilitator().Address()));
  ASSERT_TRUE(group.PumpUntil([&] {
    int refusals = 0;
    for (const PacketPtr& packet : group.requester().received) {
      refusals += packet->bytes[0] == ID_PUNCH_NO_ROUTE_TO_TARGET;
    }
    return refusals == 2;
  }));
  // Each refusal took its own attempt: a repeated one finds none and stays inside.
  PacketPtr again = MakePacket(AddressMessage(ID_PUNCH_NO_ROUTE_TO_TARGET, nowhere),
                               group.facilitator().Address());
  EXPECT_EQ(punch.OnReceive(&group.requester().peer, again.get()),
            PluginReceiveResult::StopAndFree);

  group.facilitator().punch.EnableFacilitation(false);
  group.requester().received.clear();
  ASSERT_TRUE(punch.RequestPunch(nowhere, nullptr, 0, group.facilitator().Address()));
  group.PumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(group.requester().Find(ID_PUNCH_NO_ROUTE_TO_TARGET), nullptr);
}

TEST(NatPunchthrough, DropsMessagesCutShortOrWithoutTheirTime) {
  PeerGroup group(2, 0);
  TestPeer& peer = group[0];
  const PlayerID facilitator = group[1].Address();
  const PlayerID target = MakePlayerID("127.0.0.1", 9);
  ASSERT_TRUE(peer.ConnectTo(group[1]));
  ASSERT_TRUE(group.PumpUntil([&] { return peer.Find(ID_CONNECT_ACCEPTED) != nullptr; }));
  peer.punch.OnPluginAdded(&peer.peer);
  ASSERT_TRUE(peer.punch.RequestPunch(target, nullptr, 0, facilitator));
  const auto feed = [&](const Bytes& bytes) {
    PacketPtr packet = MakePacket(bytes, facilitator);
    return peer.punch.OnReceive(&peer.peer, packet.get());
  };

  const Bytes gone = AddressMessage(ID_PUNCH_TARGET_GONE, target);
  for (size_t length = 1; length < gone.size(); ++length) {
    EXPECT_EQ(feed(Bytes(gone.begin(), gone.begin() + length)), PluginReceiveResult::StopAndFree);
  }
  for (const Bytes& bytes :
       {Bytes{ID_PUNCH_START_CONNECT}, AddressMessage(ID_PUNCH_START_PING, target),
        Bytes{ID_TIME_PREFIX, 0, 0, 0, 0, ID_PUNCH_START_PING, 1, 2},
        Bytes{ID_PUNCH_REQUEST, 1, 2, 3}}) {
    EXPECT_EQ(feed(bytes), PluginReceiveResult::StopAndFree);
  }
  group.PumpFor(std::chrono::milliseconds(200));
  // The attempt is still waiting, untouched, and the facilitator heard of no request.
  EXPECT_EQ(feed(gone), PluginReceiveResult::ContinueProcessing);
  EXPECT_EQ(feed(gone), PluginReceiveResult::StopAndFree);
}

TEST(NatPunchthrough, ARefusalDropsTheFirstAttemptThroughItsSenderWhateverTargetItNames) {
  PeerGroup group(2, 0);
  TestPeer& peer = group[0];
  ASSERT_TRUE(peer.ConnectTo(group[1]));
  ASSERT_TRUE(group.PumpUntil([&] { return peer.LinkCount() == 1; }));
  peer.punch.OnPluginAdded(&peer.peer);
  const PlayerID facilitator = group[1].Address();
  const PlayerID other = MakePlayerID("127.0.0.1", 12);
  ASSERT_TRUE(peer.punch.RequestPunch(MakePlayerID("127.0.0.1", 9), nullptr, 0, facilitator));
  ASSERT_TRUE(peer.punch.RequestPunch(MakePlayerID("127.0.0.1", 10), nullptr, 0, facilitator));
  const auto refuse = [&](uint8_t id, PlayerID sender) {
    PacketPtr packet = MakePacket(AddressMessage(id, MakePlayerID("127.0.0.1", 11)), sender);
    return peer.punch.OnReceive(&peer.peer, packet.get());
  };
  EXPECT_EQ(refuse(ID_PUNCH_NO_ROUTE_TO_TARGET, other), PluginReceiveResult::StopAndFree);
  EXPECT_EQ(refuse(ID_PUNCH_TARGET_GONE, facilitator), PluginReceiveResult::ContinueProcessing);
  EXPECT_EQ(refuse(ID_PUNCH_NO_ROUTE_TO_TARGET, facilitator),
            PluginReceiveResult::ContinueProcessing);
  EXPECT_EQ(refuse(ID_PUNCH_NO_ROUTE_TO_TARGET, facilitator), PluginReceiveResult::StopAndFree);
}

TEST(NatPunchthrough, DropsAnAttemptThirtySecondsAfterItBegan) {
  PeerGroup group(2, kPunch);
  TestPeer& requester = group[0];
  TestPeer& facilitator = group[1];
  facilitator.punch.EnableFacilitation(false);
  ASSERT_TRUE(requester.ConnectTo(facilitator));
  ASSERT_TRUE(group.PumpUntil([&] { return requester.Find(ID_CONNECT_ACCEPTED) != nullptr; }));
  // The link is up; from here time passes only when the test says so.
  ManualClock clock(GetClockUs());
  const PlayerID targets[] = {MakePlayerID("127.0.0.1", 9), MakePlayerID("127.0.0.1", 10),
                              MakePlayerID("127.0.0.1", 11)};
  for (const PlayerID target : targets) {
    ASSERT_TRUE(requester.punch.RequestPunch(target, nullptr, 0, facilitator.Address()));
  }
  // Each refusal reaches the application only while its attempt is still there.
  const auto refuse = [&](PlayerID target) {
    requester.Pump();
    PacketPtr refusal =
        MakePacket(AddressMessage(ID_PUNCH_NO_ROUTE_TO_TARGET, target), facilitator.Address());
    return requester.punch.OnReceive(&requester.peer, refusal.get());
  };
  EXPECT_EQ(refuse(targets[0]), PluginReceiveResult::ContinueProcessing);
  clock.AdvanceMs(29999);
  EXPECT_EQ(refuse(targets[1]), PluginReceiveResult::ContinueProcessing);
  clock.AdvanceMs(2);
  EXPECT_EQ(refuse(targets[2]), PluginReceiveResult::StopAndFree);
}

}  // namespace
