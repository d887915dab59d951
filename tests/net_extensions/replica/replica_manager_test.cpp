#include "net_extensions/replica/replica_manager.h"

#include <gmock/gmock.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "net/peer/net_peer.h"
#include "net/wire/message_ids.h"
#include "support/base/wait_until.h"
#include "support/net/free_port.h"
#include "support/net/recording_host.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr uint8_t kMarker = 200;  // A message of the game's own, sent behind the probes.

// One object as either side sees it. The owning side draws its id from the process registry;
// a mirror keeps the id it was given to itself, since both sides share one process here and the
// owner already holds that id in the registry.
class TestReplica : public Replica {
 public:
  explicit TestReplica(bool isMirror = false) : isMirror_(isMirror) {}

  bool IsNetworkIDAuthority() const override { return true; }
  NetworkObjectId GetNetworkObjectId() override {
    return isMirror_ ? mirrorId_ : Replica::GetNetworkObjectId();
  }
  void SetNetworkObjectId(NetworkObjectId id) override {
    if (isMirror_) {
      mirrorId_ = id;
    } else {
      Replica::SetNetworkObjectId(id);
    }
  }

  ReplicaResult WriteConstruction(NetTime, PlayerID, net::BitStream* out,
                                  bool* includeTimestamp) override {
    calls.push_back("construct");
    out->Write(uint8_t{0xAB});
    if (onConstruct) onConstruct();
    *includeTimestamp = stampConstruction;
    return Next(constructResults);
  }
  ReplicaResult WriteDestruction(net::BitStream* out, PlayerID) override {
    calls.push_back("destruct");
    out->Write(uint8_t{0xDE});
    return REPLICA_PROCESSED;
  }
  ReplicaResult ReadDestruction(net::BitStream* in, PlayerID) override {
    uint8_t tag = 0;
    calls.push_back(in->Read(tag) && tag == 0xDE ? "read destruct" : "bad destruct");
    if (onReadDestruction) onReadDestruction();
    return REPLICA_PROCESSED;
  }
  ReplicaResult WriteScopeChange(bool inScope, net::BitStream* out, NetTime, PlayerID) override {
    calls.push_back(inScope ? "scope on" : "scope off");
    out->Write(inScope);
    return Next(scopeResults);
  }
  ReplicaResult ReadScopeChange(net::BitStream* in, PlayerID) override {
    bool inScope = false;
    calls.push_back(!in->Read(inScope) ? "bad scope" : inScope ? "read on" : "read off");
    return REPLICA_PROCESSED;
  }
  ReplicaResult SerializeState(bool* includeTimestamp, net::BitStream* out, NetTime lastSendTime,
                               PacketPriority*, PacketReliability*, NetTime,
                               PlayerID participant) override {
    calls.push_back("serialize");
    lastSendTimes.push_back(lastSendTime);
    out->Write(state);
    *includeTimestamp = true;
    if (onSerialize) onSerialize(participant);
    return Next(serializeResults);
  }
  ReplicaResult DeserializeState(net::BitStream* in, NetTime timestamp, NetTime,
                                 PlayerID) override {
    // Reads the state in two halves, and may wait between them.
    if (!hasFirstHalf && !in->Read(firstHalf)) return REPLICA_CANCEL_PROCESS;
    hasFirstHalf = true;
    if (isHolding) return REPLICA_PROCESS_LATER;
    hasFirstHalf = false;
    uint16_t secondHalf = 0;
    if (!in->Read(secondHalf)) return REPLICA_CANCEL_PROCESS;
    states.push_back(static_cast<int32_t>(firstHalf | uint32_t{secondHalf} << 16));
    timestamps.push_back(timestamp);
    return REPLICA_PROCESSED;
  }

  // Results to give, one per call; then `REPLICA_PROCESSED`.
  std::deque<ReplicaResult> constructResults, scopeResults, serializeResults;
  std::function<void()> onConstruct;
  std::function<void()> onReadDestruction;
  std::function<void(PlayerID)> onSerialize;
  bool stampConstruction = false;
  int32_t state = 0;
  bool isHolding = false;  // Puts off received states after their first half.
  bool hasFirstHalf = false;
  uint16_t firstHalf = 0;

  std::vector<std::string> calls;
  std::vector<NetTime> lastSendTimes;
  std::vector<int32_t> states;
  std::vector<NetTime> timestamps;

 private:
  static ReplicaResult Next(std::deque<ReplicaResult>& results) {
    if (results.empty()) return REPLICA_PROCESSED;
    const ReplicaResult result = results.front();
    results.pop_front();
    return result;
  }

  bool isMirror_;
  NetworkObjectId mirrorId_ = UNASSIGNED_OBJECT_ID;
};

// Keeps the raw bytes of every replica message that reaches the mirroring side, ahead of its
// manager.
class WireRecorder final : public PluginInterface {
 public:
  PluginReceiveResult OnReceive(NetPeerInterface*, Packet* packet) override {
    const uint8_t id =
        packet->bytes[packet->bytes[0] == ID_TIME_PREFIX && packet->byteLength > 5 ? 5 : 0];
    if (id >= ID_REPLICA_CONSTRUCT && id <= ID_REPLICA_DOWNLOAD_COMPLETE) {
      messages.emplace_back(packet->bytes, packet->bytes + packet->byteLength);
    }
    return PluginReceiveResult::ContinueProcessing;
  }
  std::vector<std::vector<uint8_t>> messages;
};

// An owning peer and a mirroring peer over loopback, each with a manager that makes every
// connection a participant. The mirroring side builds its objects from received constructions.
class ReplicaLink : public testing::Test {
 protected:
  ReplicaLink() {
    current = this;
    EXPECT_TRUE(owner.Initialize(2, ownerPort, 1, "127.0.0.1"));
    owner.SetMaximumIncomingConnections(2);
    EXPECT_TRUE(mirror.Initialize(1, 0, 1, "127.0.0.1"));
    owner.AddPlugin(&ownerManager);
    mirror.AddPlugin(&recorder);
    mirror.AddPlugin(&mirrorManager);
    ownerManager.SetAutoAddNewConnections(true);
    mirrorManager.SetAutoAddNewConnections(true);
    mirrorManager.SetDefaultScope(true);
    mirrorManager.SetReceiveConstructionHandler(&ReceiveConstruction);
    mirrorManager.SetObjectLookup([this](NetworkObjectId id) -> NetworkIDGenerator* {
      const auto found = mirrors.find(id.localId);
      return found != mirrors.end() ? found->second.get() : nullptr;
    });
    EXPECT_TRUE(mirror.Connect("127.0.0.1", ownerPort, nullptr, 0));
    EXPECT_TRUE(PumpUntil([&] {
      return ownerManager.FindParticipant(MirrorId()) != nullptr &&
             mirrorManager.FindParticipant(OwnerId()) != nullptr;
    }));
  }
  ~ReplicaLink() override {
    owner.Disconnect(0, 0);
    mirror.Disconnect(0, 0);
    current = nullptr;
  }

  static ReplicaResult ReceiveConstruction(net::BitStream* in, NetTime timestamp,
                                           NetworkObjectId id, PlayerID, ReplicaManager* manager) {
    uint8_t tag = 0;
    if (!in->Read(tag) || tag != 0xAB || current->constructionsToDefer > 0) {
      --current->constructionsToDefer;
      return REPLICA_PROCESS_LATER;
    }
    auto object = std::make_unique<TestReplica>(true);
    object->SetNetworkObjectId(id);
    manager->Construct(object.get(), true, current->OwnerId(), false);
    current->constructionTimes.push_back(timestamp);
    current->mirrors[id.localId] = std::move(object);
    return REPLICA_PROCESSED;
  }

  PlayerID OwnerId() const { return MakePlayerID("127.0.0.1", ownerPort); }
  PlayerID MirrorId() const { return mirror.GetInternalID(); }
  TestReplica* Mirror(uint16_t localId) {
    const auto found = mirrors.find(localId);
    return found != mirrors.end() ? found->second.get() : nullptr;
  }

  // Runs both peers' passes; keeps what reaches the application.
  template <typename Condition>
  [[nodiscard]] bool PumpUntil(Condition isDone) {
    return WaitUntil([&] {
      for (NetPeer* peer : {&owner, &mirror}) {
        while (Packet* packet = peer->PopPacket()) {
          if (peer == &mirror && packet->byteLength > 0) delivered.push_back(packet->bytes[0]);
          peer->FreePacket(packet);
        }
      }
      return isDone();
    });
  }
  // Sends raw bytes from the owner, then a marker behind them on the same ordered channel, and
  // pumps until the marker has arrived, so that every probe has been handled.
  void SendProbe(std::vector<uint8_t> bytes) {
    owner.SendBytes(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                    PacketPriority::High, PacketReliability::ReliableOrdered, 0, MirrorId(), false);
    const uint8_t marker = kMarker;
    owner.SendBytes(reinterpret_cast<const char*>(&marker), 1, PacketPriority::High,
                    PacketReliability::ReliableOrdered, 0, MirrorId(), false);
    const auto markers = [&] { return std::count(delivered.begin(), delivered.end(), kMarker); };
    const auto before = markers();
    ASSERT_TRUE(PumpUntil([&] { return markers() > before; }));
  }

  static inline ReplicaLink* current = nullptr;

  // The managers and replicas outlive the peers that they are attached to.
  TestReplica replica;
  ReplicaManager ownerManager;
  ReplicaManager mirrorManager;
  WireRecorder recorder;
  std::map<uint16_t, std::unique_ptr<TestReplica>> mirrors;
  std::vector<NetTime> constructionTimes;
  std::vector<uint8_t> delivered;
  int constructionsToDefer = 0;
  RecordingHost ownerHost;
  RecordingHost mirrorHost;
  const uint16_t ownerPort = FreePort();
  NetPeer owner{ownerHost};
  NetPeer mirror{mirrorHost};
};

TEST_F(ReplicaLink, ConstructsScopesSerialisesAndDestroysOnTheRemotePeer) {
  replica.stampConstruction = true;
  replica.state = 7;
  ownerManager.Construct(&replica, false, UNASSIGNED_PLAYER_ID, true);
  ownerManager.SetScope(&replica, true, UNASSIGNED_PLAYER_ID, true);
  const uint16_t localId = replica.GetNetworkObjectId().localId;
  ASSERT_TRUE(PumpUntil([&] { return Mirror(localId) && !Mirror(localId)->states.empty(); }));

  EXPECT_TRUE(ownerManager.IsConstructedFor(&replica, MirrorId()));
  EXPECT_TRUE(ownerManager.IsInScopeFor(&replica, MirrorId()));
  EXPECT_THAT(replica.calls, ElementsAre("construct", "scope on", "serialize"));
  EXPECT_THAT(Mirror(localId)->calls, ElementsAre("read on"));
  EXPECT_THAT(Mirror(localId)->states, ElementsAre(7));
  EXPECT_NE(constructionTimes.at(0), 0u);
  EXPECT_NE(Mirror(localId)->timestamps.at(0), 0u);

  // The construction and scope messages as they reached the mirror: has-id bit, 16-bit local id,
  // then the replica's own bits without alignment.
  ASSERT_EQ(recorder.messages.size(), 3u);
  const std::vector<uint8_t>& construction = recorder.messages[0];
  ASSERT_EQ(construction.size(), 10u);
  EXPECT_EQ(construction[0], ID_TIME_PREFIX);
  const uint8_t low = localId & 0xFF;  // Little-endian: the low byte first.
  const uint8_t high = localId >> 8;
  EXPECT_THAT(
      std::vector(construction.begin() + 5, construction.end()),
      ElementsAre(ID_REPLICA_CONSTRUCT, 0x80 | low >> 1, static_cast<uint8_t>(low << 7 | high >> 1),
                  static_cast<uint8_t>(high << 7 | 0xAB >> 1), 0x80));
  EXPECT_THAT(recorder.messages[1], ElementsAre(ID_REPLICA_SCOPE_CHANGE, low, high, 0x80));

  replica.state = -2;
  ownerManager.SignalSerializeNeeded(&replica, MirrorId(), false);
  ASSERT_TRUE(PumpUntil([&] { return Mirror(localId)->states.size() == 2; }));
  EXPECT_EQ(Mirror(localId)->states[1], -2);
  EXPECT_TRUE(mirrorManager.IsConstructedFor(Mirror(localId), OwnerId()));

  // Destroyed for its only participant, the replica is forgotten.
  ownerManager.Destruct(&replica, UNASSIGNED_PLAYER_ID, true);
  EXPECT_EQ(ownerManager.GetReplicaCount(), 0u);
  EXPECT_FALSE(ownerManager.IsConstructedFor(&replica, MirrorId()));
  ASSERT_TRUE(PumpUntil([&] { return Mirror(localId)->calls.size() == 2; }));
  EXPECT_EQ(Mirror(localId)->calls[1], "read destruct");
  EXPECT_THAT(delivered, testing::Not(testing::Contains(ID_REPLICA_SERIALIZE)));
}

TEST_F(ReplicaLink, DownloadCompleteWaitsForDeferredConstructions) {
  static std::vector<PlayerID> completions;
  completions.clear();
  ownerManager.SetDownloadCompleteHandlers(
      [](net::BitStream* out, NetTime, PlayerID, ReplicaManager*) {
        out->Write(uint16_t{0x1234});
        return REPLICA_PROCESSED;
      },
      nullptr);
  mirrorManager.SetDownloadCompleteHandlers(
      nullptr, [](net::BitStream* in, PlayerID sender, ReplicaManager*) {
        uint16_t value = 0;
        if (in->Read(value) && value == 0x1234) completions.push_back(sender);
        return REPLICA_PROCESSED;
      });
  replica.constructResults = {REPLICA_PROCESS_LATER, REPLICA_PROCESS_LATER};
  ownerManager.Construct(&replica, false, MirrorId(), false);
  ASSERT_TRUE(PumpUntil([&] { return completions.size() == 1; }));
  EXPECT_THAT(replica.calls, ElementsAre("construct", "construct", "construct"));
  EXPECT_EQ(mirrors.size(), 1u);
  EXPECT_EQ(recorder.messages.back()[0], ID_REPLICA_DOWNLOAD_COMPLETE);
  EXPECT_EQ(completions[0], OwnerId());
}

TEST_F(ReplicaLink, ReceivedMessagesWaitInArrivalOrderAtTheirUnreadBits) {
  ownerManager.Construct(&replica, false, MirrorId(), false);
  ownerManager.SetScope(&replica, true, MirrorId(), false);
  const uint16_t localId = replica.GetNetworkObjectId().localId;
  ASSERT_TRUE(PumpUntil([&] { return Mirror(localId) && Mirror(localId)->states.size() == 1; }));

  // The first state waits after its first half; the second queues behind it although it could
  // be applied at once, and the first resumes at the bits that it had not read.
  Mirror(localId)->isHolding = true;
  replica.state = 0x00110022;
  ownerManager.SignalSerializeNeeded(&replica, MirrorId(), false);
  ASSERT_TRUE(PumpUntil([&] { return Mirror(localId)->hasFirstHalf; }));
  replica.state = 12;
  ownerManager.SignalSerializeNeeded(&replica, MirrorId(), false);
  const size_t sent = recorder.messages.size();
  ASSERT_TRUE(PumpUntil([&] { return recorder.messages.size() > sent; }));
  EXPECT_EQ(Mirror(localId)->states.size(), 1u);
  Mirror(localId)->isHolding = false;
  ASSERT_TRUE(PumpUntil([&] { return Mirror(localId)->states.size() == 3; }));
  EXPECT_THAT(Mirror(localId)->states, ElementsAre(0, 0x00110022, 12));
}

TEST_F(ReplicaLink, CutShortOrMalformedMessagesAreDroppedWithoutEffect) {
  ownerManager.Construct(&replica, false, MirrorId(), false);
  ownerManager.SetScope(&replica, true, MirrorId(), false);
  const uint16_t localId = replica.GetNetworkObjectId().localId;
  ASSERT_TRUE(PumpUntil([&] { return Mirror(localId) && Mirror(localId)->states.size() == 1; }));
  const uint8_t low = localId & 0xFF;
  const uint8_t high = localId >> 8;
  delivered.clear();

  const std::vector<std::vector<uint8_t>> probes = {
      {ID_TIME_PREFIX, 1, 2, 3, 4},                     // A time prefix and no id.
      {ID_TIME_PREFIX, 1, 2, 3, ID_REPLICA_SERIALIZE},  // Prefix cut short.
      {ID_REPLICA_CONSTRUCT},                           // No has-id bit.
      {ID_REPLICA_CONSTRUCT, 0x80},                     // Has an id, which is cut short.
      {ID_REPLICA_CONSTRUCT, 0x00},                     // No id, and data the handler refuses.
      {ID_REPLICA_CONSTRUCT, static_cast<uint8_t>(0x80 | low >> 1),
       static_cast<uint8_t>(low << 7 | high >> 1), static_cast<uint8_t>(high << 7 | 0xAB >> 1),
       0x80},  // An object that exists already.
      {ID_REPLICA_DESTRUCT, low},
      {ID_REPLICA_SCOPE_CHANGE},
      {ID_REPLICA_SERIALIZE, low},
      {ID_REPLICA_SERIALIZE, 0x77, 0x77, 9, 0, 0, 0},  // An object that does not exist.
      {ID_REPLICA_DOWNLOAD_COMPLETE},                  // No handler for it.
  };
  for (const std::vector<uint8_t>& probe : probes) SendProbe(probe);
  EXPECT_EQ(mirrors.size(), 1u);
  EXPECT_THAT(Mirror(localId)->calls, ElementsAre("read on"));
  EXPECT_THAT(Mirror(localId)->states, ElementsAre(0));
  EXPECT_THAT(delivered, testing::Each(testing::AnyOf(ID_CONNECT_ACCEPTED, kMarker)));

  // A state the mirror forbids, and one from a system that is no participant, change nothing.
  mirrorManager.ForbidReplicaOperations(Mirror(localId), ReplicaManager::ALLOW_RECEIVE_SERIALIZE);
  SendProbe({ID_REPLICA_SERIALIZE, low, high, 5, 0, 0, 0});
  mirrorManager.AllowReplicaOperations(Mirror(localId), ReplicaManager::ALLOW_RECEIVE_SERIALIZE);
  mirrorManager.RemoveParticipant(OwnerId());
  SendProbe({ID_REPLICA_SCOPE_CHANGE, low, high, 0x00});
  SendProbe({ID_REPLICA_SERIALIZE, low, high, 5, 0, 0, 0});
  EXPECT_THAT(Mirror(localId)->states, ElementsAre(0));
  EXPECT_THAT(Mirror(localId)->calls, ElementsAre("read on"));

  // The well-formed message, once the owner takes part again, is applied.
  mirrorManager.AddParticipant(OwnerId());
  SendProbe({ID_REPLICA_SERIALIZE, low, high, 5, 0, 0, 0});
  EXPECT_THAT(Mirror(localId)->states, ElementsAre(0, 5));
}

TEST_F(ReplicaLink, APeerThatDropsOutMidwayIsForgottenOnBothSides) {
  replica.serializeResults = {REPLICA_PROCESS_LATER};
  ownerManager.Construct(&replica, false, MirrorId(), false);
  ownerManager.SetScope(&replica, true, MirrorId(), false);
  const uint16_t localId = replica.GetNetworkObjectId().localId;
  ASSERT_TRUE(PumpUntil([&] { return Mirror(localId) != nullptr; }));

  // The mirror closes without notice: its own hook, on the network thread, only notes the owner,
  // and the next pass forgets it with everything queued for it.
  mirrorManager.SignalSerializeNeeded(Mirror(localId), OwnerId(), false);
  mirror.CloseConnection(OwnerId(), false, 0);
  ASSERT_TRUE(PumpUntil([&] { return mirrorManager.FindParticipant(OwnerId()) == nullptr; }));
  EXPECT_EQ(mirrorManager.GetReplicaCount(), 1u);
  EXPECT_FALSE(mirrorManager.IsConstructedFor(Mirror(localId), OwnerId()));

  // The owner still serialises for the vanished mirror until its link drops.
  owner.CloseConnection(MirrorId(), false, 0);
  ASSERT_TRUE(PumpUntil([&] { return ownerManager.FindParticipant(MirrorId()) == nullptr; }));
  ownerManager.SignalSerializeNeeded(&replica, MirrorId(), false);
  ownerManager.Destruct(&replica, MirrorId(), false);
  EXPECT_EQ(ownerManager.GetReplicaCount(), 0u);
}

TEST_F(ReplicaLink, ADisconnectionNoticeEndsTheParticipant) {
  ownerManager.Construct(&replica, false, MirrorId(), false);
  ownerManager.SetScope(&replica, true, MirrorId(), false);
  const uint16_t localId = replica.GetNetworkObjectId().localId;
  ASSERT_TRUE(PumpUntil([&] { return Mirror(localId) && !Mirror(localId)->states.empty(); }));

  mirror.CloseConnection(OwnerId(), true, 0);
  ASSERT_TRUE(PumpUntil([&] { return ownerManager.FindParticipant(MirrorId()) == nullptr; }));
  EXPECT_FALSE(ownerManager.IsConstructedFor(&replica, MirrorId()));
  EXPECT_EQ(ownerManager.GetReplicaCount(), 1u);
  ownerManager.SignalSerializeNeeded(&replica, UNASSIGNED_PLAYER_ID, true);
  ASSERT_TRUE(PumpUntil([] { return true; }));
  EXPECT_EQ(std::count(replica.calls.begin(), replica.calls.end(), "serialize"), 1);
}

// The bookkeeping of requests, on a manager whose participants are only addresses. Its peer is
// never started, so nothing it sends goes anywhere.
class ReplicaRequests : public testing::Test {
 protected:
  ReplicaRequests() {
    peer.AddPlugin(&manager);
    for (const PlayerID id : {a, b, c}) manager.AddParticipant(id);
  }
  ~ReplicaRequests() override { peer.RemovePlugin(&manager); }

  uint8_t Bits(PlayerID id, Replica* r) {
    const auto* command = manager.FindParticipant(id)->commandList.Lookup(r);
    return command != nullptr ? command->command : 0;
  }

  const PlayerID a = MakePlayerID("127.0.0.1", 1001);
  const PlayerID b = MakePlayerID("127.0.0.1", 1002);
  const PlayerID c = MakePlayerID("127.0.0.2", 1000);
  TestReplica replicas[3];
  ReplicaManager manager;
  RecordingHost host;
  NetPeer peer{host};
};

TEST_F(ReplicaRequests, RequestsMergeIntoOneCommandPerReplica) {
  using M = ReplicaManager;
  TestReplica& r = replicas[0];
  manager.SetScope(&r, true, a, false);
  manager.SetScope(&r, false, a, false);
  EXPECT_EQ(Bits(a, &r), M::REPLICA_COMMAND_SCOPE_FALSE);

  // A copy for a participant with a command still asks for a real construction.
  manager.Construct(&r, true, a, false);
  EXPECT_EQ(Bits(a, &r), M::REPLICA_COMMAND_SCOPE_FALSE | M::REPLICA_COMMAND_CONSTRUCT);
  manager.Construct(&r, true, a, true);
  EXPECT_EQ(Bits(b, &r), M::REPLICA_COMMAND_MARK_CONSTRUCTED);
  EXPECT_EQ(Bits(c, &r), M::REPLICA_COMMAND_MARK_CONSTRUCTED);
  manager.SignalSerializeNeeded(&r, c, false);
  EXPECT_EQ(Bits(c, &r), M::REPLICA_COMMAND_MARK_CONSTRUCTED | M::REPLICA_COMMAND_SERIALIZE);
  EXPECT_EQ(manager.GetReplicaCount(), 1u);

  // The update records the copies as constructed; a participant that holds the replica is
  // skipped by a later construction.
  manager.Update(&peer);
  EXPECT_TRUE(manager.IsConstructedFor(&r, b));
  EXPECT_TRUE(manager.IsConstructedFor(&r, a));
  EXPECT_EQ(Bits(b, &r), 0);
  manager.Construct(&r, false, b, false);
  EXPECT_EQ(Bits(b, &r), 0);

  // Null replicas and unassigned systems are refused.
  manager.Construct(nullptr, false, a, true);
  manager.AddParticipant(UNASSIGNED_PLAYER_ID);
  EXPECT_EQ(manager.GetReplicaCount(), 1u);
  EXPECT_EQ(manager.FindParticipant(UNASSIGNED_PLAYER_ID), nullptr);
}

TEST_F(ReplicaRequests, NewParticipantsStartWithConstructionsInAddressOrder) {
  for (TestReplica& r : replicas) manager.RegisterReplica(&r);
  manager.SetAutoConstructForNewParticipants(true);
  const PlayerID d = MakePlayerID("127.0.0.3", 1);
  manager.AddParticipant(d);
  std::vector<Replica*> expected;
  for (unsigned i = 0; i < manager.GetReplicaCount(); ++i) {
    expected.push_back(manager.GetReplicaAt(i));
  }
  EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
  std::vector<Replica*> queued;
  for (const auto& command : manager.FindParticipant(d)->commandList) {
    EXPECT_EQ(command.command, ReplicaManager::REPLICA_COMMAND_CONSTRUCT);
    queued.push_back(command.replica);
  }
  EXPECT_EQ(queued, expected);
  EXPECT_EQ(manager.GetReplicaAt(3), nullptr);

  // Adding it again keeps its record.
  manager.AddParticipant(d);
  EXPECT_EQ(manager.FindParticipant(d)->commandList.Size(), 3u);
  EXPECT_TRUE(manager.FindParticipant(a)->commandList.IsEmpty());
}

TEST_F(ReplicaRequests, DestructKeepsAReplicaThatAnotherParticipantHolds) {
  TestReplica& r = replicas[0];
  r.GetNetworkObjectId();
  manager.Construct(&r, true, UNASSIGNED_PLAYER_ID, true);
  manager.Update(&peer);
  manager.Destruct(&r, a, true);
  EXPECT_EQ(r.calls, std::vector<std::string>({"destruct", "destruct"}));
  EXPECT_TRUE(manager.IsConstructedFor(&r, a));
  EXPECT_FALSE(manager.IsConstructedFor(&r, b));
  EXPECT_EQ(manager.GetReplicaCount(), 1u);
  manager.Destruct(&r, a, false);
  EXPECT_EQ(manager.GetReplicaCount(), 0u);

  // Without an id nothing is written, but the records still go.
  TestReplica& unnamed = replicas[1];
  unnamed.SetNetworkObjectId(UNASSIGNED_OBJECT_ID);
  manager.Construct(&unnamed, true, UNASSIGNED_PLAYER_ID, true);
  manager.Update(&peer);
  manager.Destruct(&unnamed, UNASSIGNED_PLAYER_ID, true);
  EXPECT_TRUE(unnamed.calls.empty());
  EXPECT_EQ(manager.GetReplicaCount(), 0u);
}

TEST_F(ReplicaRequests, AScopeRequestEqualToThePresentScopeFinishes) {
  TestReplica& r = replicas[0];
  r.GetNetworkObjectId();
  manager.Construct(&r, true, a, false);
  manager.Update(&peer);
  manager.SetScope(&r, false, a, false);
  manager.Update(&peer);
  EXPECT_TRUE(manager.FindParticipant(a)->commandList.IsEmpty());
  EXPECT_TRUE(r.calls.empty());
}

TEST_F(ReplicaRequests, SerializeRepeatsAndStoresOneSendTime) {
  TestReplica& r = replicas[0];
  r.GetNetworkObjectId();
  manager.SetDefaultScope(true);
  manager.Construct(&r, true, a, false);
  r.serializeResults = {REPLICA_PROCESS_REPEAT, REPLICA_PROCESS_REPEAT};
  manager.SignalSerializeNeeded(&r, a, false);
  manager.Update(&peer);
  ASSERT_EQ(r.lastSendTimes.size(), 3u);
  EXPECT_EQ(r.lastSendTimes[0], 0u);
  EXPECT_EQ(r.lastSendTimes[1], r.lastSendTimes[2]);
  EXPECT_EQ(Bits(a, &r), 0);
}

TEST_F(ReplicaRequests, ReplicasThatCallTheManagerBackEndTheirStepSafely) {
  manager.SetDefaultScope(true);
  for (TestReplica& r : replicas) {
    r.GetNetworkObjectId();
    manager.Construct(&r, true, UNASSIGNED_PLAYER_ID, true);
  }
  manager.Update(&peer);
  // Each replica tears down something else in the middle of its own step.
  replicas[0].onSerialize = [&](PlayerID participant) {
    if (participant == a) manager.RemoveParticipant(a);
  };
  replicas[1].onSerialize = [&](PlayerID participant) {
    if (participant == b) manager.UnregisterReplica(&replicas[2]);
    if (participant == c) manager.Clear();
  };
  for (TestReplica& r : replicas) manager.SignalSerializeNeeded(&r, UNASSIGNED_PLAYER_ID, true);
  manager.Update(&peer);
  EXPECT_EQ(manager.FindParticipant(a), nullptr);
  EXPECT_EQ(manager.GetReplicaCount(), 0u);
  EXPECT_EQ(manager.FindParticipant(b), nullptr);
  EXPECT_THAT(replicas[2].calls, testing::Not(testing::Contains("serialize")));

  // A replica that unregisters itself while it writes its construction leaves no record behind.
  manager.AddParticipant(a);
  replicas[0].onConstruct = [&] { manager.UnregisterReplica(&replicas[0]); };
  manager.Construct(&replicas[0], false, a, false);
  manager.Update(&peer);
  EXPECT_EQ(manager.GetReplicaCount(), 0u);
  EXPECT_FALSE(manager.IsConstructedFor(&replicas[0], a));
}

}  // namespace

TEST_F(ReplicaRequests, AClosedConnectionIsForgottenAtTheNextUpdate) {
  manager.Construct(&replicas[0], false, a, false);
  // The hook comes from the network thread while the participant's records may be in use.
  std::thread network([&] { manager.OnConnectionClosed(&peer, a); });
  network.join();
  EXPECT_NE(manager.FindParticipant(a), nullptr);
  manager.Update(&peer);
  EXPECT_EQ(manager.FindParticipant(a), nullptr);
  EXPECT_NE(manager.FindParticipant(b), nullptr);
  EXPECT_TRUE(replicas[0].calls.empty());

  ReplicaManager* const made = CreateReplicaManager();
  EXPECT_EQ(made->GetReplicaCount(), 0u);
  made->RegisterReplica(&replicas[1]);
  DestroyReplicaManager(made);
  DestroyReplicaManager(nullptr);
}

TEST_F(ReplicaRequests, AStateWaitsForTheScopeChangeThatBringsItIntoScope) {
  using M = ReplicaManager;
  TestReplica& r = replicas[0];
  r.GetNetworkObjectId();
  manager.Construct(&r, true, a, false);
  manager.Update(&peer);

  // The deferred scope change leaves the record out of scope, so the state is dropped unsent.
  r.scopeResults = {REPLICA_PROCESS_LATER};
  manager.SetScope(&r, true, a, false);
  manager.SignalSerializeNeeded(&r, a, false);
  manager.Update(&peer);
  EXPECT_THAT(r.calls, ElementsAre("scope on"));
  EXPECT_EQ(Bits(a, &r), M::REPLICA_COMMAND_SCOPE_TRUE);

  // The scope change that goes out asks for the state again, in the same pass.
  manager.Update(&peer);
  EXPECT_THAT(r.calls, ElementsAre("scope on", "scope on", "serialize"));
  EXPECT_TRUE(manager.IsInScopeFor(&r, a));
  EXPECT_EQ(Bits(a, &r), 0);
}
