// A fixed crowd of relays through the peer's own path, for counting instructions: each round every
// reporting player's report goes to the others of its group as one command to slots, the queue is
// run, and every link takes its turn. No socket is opened and the clock is the driver's, so two
// runs of the same binary under callgrind count the same.
//
// The links take their turns on the crew, as in the peer's cycle.
//
//   valgrind --tool=callgrind relay_driver [links] [group] [rounds] [hash] [lifetime]
//
// The first half of the rounds lets flow control open up; the figures printed are of the second.
// With `hash` 1 it also prints a hash of every datagram, for telling that a change kept every
// byte on the wire; leave it out when counting instructions. A `lifetime` in milliseconds gives
// the links the server's unreliable lifetime, so that relays queued while flow control opens up
// go stale and are dropped.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "crowd.h"
#include "net/peer/net_peer.h"
#include "net/peer/peer_core.h"

namespace {

constexpr size_t kCrewMembers = 3;

int64_t driverTimeUs = 1'000'000;

struct NullSink : DatagramSink {
  bool isHashing = false;
  uint64_t datagrams = 0;
  uint64_t bytes = 0;
  uint64_t hash = 0xCBF29CE484222325;  // FNV-1a, over every byte in the order sent.

  void SendDatagram(std::span<const uint8_t> datagram, PlayerID) override {
    ++datagrams;
    bytes += datagram.size();
    if (!isHashing) return;
    for (const uint8_t byte : datagram) hash = (hash ^ byte) * 0x100000001B3;
  }
};

struct OpenPeer : NetPeer {
  using NetPeer::Core;
};

struct Crowd {
  PeerCore& core;
  uint16_t links = 0;
  uint16_t group = 0;
  SendOptions options;
  std::vector<uint8_t> report = std::vector<uint8_t>(kReportBytes);
  std::vector<uint16_t> reporters = {};
  std::vector<uint16_t> slots = {};
  std::vector<uint16_t> turnSlots = {};
  // One for each member of the crew, as the peer has a send lane for each.
  std::array<NullSink, kCrewMembers> sink = {};
};

// The reports of a round reach the server in no order of group, as a crowd's do: shuffled, by a
// generator of the driver's own so that every run queues them alike.
void ShuffleReporters(std::vector<uint16_t>& reporters) {
  static uint32_t state = 2463534242;
  for (size_t left = reporters.size(); left > 1; --left) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    std::swap(reporters[left - 1], reporters[state % left]);
  }
}

void RunRound(Crowd& crowd, int round) {
  PeerCore& core = crowd.core;
  crowd.reporters.clear();
  for (auto sender = static_cast<uint16_t>(round % kRoundsPerReport); sender < crowd.links;
       sender += kRoundsPerReport) {
    crowd.reporters.push_back(sender);
  }
  ShuffleReporters(crowd.reporters);
  for (const uint16_t sender : crowd.reporters) {
    crowd.report[0] = static_cast<uint8_t>(round);
    crowd.report[1] = static_cast<uint8_t>(sender);
    crowd.slots.clear();
    const uint16_t first = sender - sender % crowd.group;
    for (uint16_t slot = first; slot < first + crowd.group && slot < crowd.links; ++slot) {
      if (slot != sender) crowd.slots.push_back(slot);
    }
    core.QueueSendCommand(BufferedCommandStruct::Kind::SendToSlots, crowd.report, 8 * kReportBytes,
                          crowd.options, UNASSIGNED_PLAYER_ID, false, ConnectState::Idle,
                          crowd.slots);
  }
  const std::lock_guard lock(core.deliveryLock);
  core.RunSendQueue();
  auto turn = [&](uint16_t slot) {
    ConnectionRecord& record = *core.records[slot];
    record.delivery.Tick(crowd.sink[core.linkCrew->MemberOf(slot)], record.Address(), core.mtu,
                         driverTimeUs, nullptr);
  };
  core.linkCrew->Run(crowd.turnSlots, turn);
  driverTimeUs += kRoundUs;
}

}  // namespace

int main(int argc, char** argv) {
  const auto links = static_cast<uint16_t>(argc > 1 ? std::atoi(argv[1]) : 200);
  const auto group = static_cast<uint16_t>(argc > 2 ? std::atoi(argv[2]) : 50);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 4200;
  const bool isHashing = argc > 4 && std::atoi(argv[4]) != 0;
  const int lifetimeMs = argc > 5 ? std::atoi(argv[5]) : 0;
  if (links == 0 || group == 0 || group > links || rounds <= 0 || lifetimeMs < 0) return 2;

  SetClockSource([] { return driverTimeUs; });
  OpenPeer peer;
  PeerCore& core = peer.Core();
  for (uint16_t slot = 0; slot < links; ++slot) {
    core.records.push_back(
        std::make_unique<ConnectionRecord>(core.host, core.DeliveryRole(), slot));
    ConnectionRecord* record = core.AssignConnectionRecord(
        {0x0100007F, static_cast<uint16_t>(10'000 + slot)}, ConnectState::Connected);
    record->delivery.SetPingEstimate(kPingMs);
    record->delivery.SetUnreliableLifetime(static_cast<uint32_t>(lifetimeMs));
  }
  core.recordCount = links;
  // As though the game had heard of every link, as it has before it sends to one.
  core.packetsTaken = core.packetsPushed + 1;
  core.linkCrew.emplace(kCrewMembers);

  Crowd crowd{.core = core,
              .links = links,
              .group = group,
              .options = {PacketPriority::High, PacketReliability::UnreliableSequenced, 0}};
  for (uint16_t slot = 0; slot < links; ++slot) crowd.turnSlots.push_back(slot);
  for (NullSink& sink : crowd.sink) sink.isHashing = isHashing;
  NullSink warm;
  const auto sent = [&] {
    NullSink sum;
    for (const NullSink& sink : crowd.sink) {
      sum.datagrams += sink.datagrams;
      sum.bytes += sink.bytes;
    }
    return sum;
  };
  for (int round = 0; round < rounds; ++round) {
    if (round == rounds / 2) warm = sent();
    RunRound(crowd, round);
  }
  const NullSink all = sent();

  uint64_t queued = 0;
  for (const auto& record : core.records) {
    for (const uint32_t waiting : record->delivery.RefreshStatistics(false)->messagesInSendBuffer) {
      queued += waiting;
    }
  }
  std::printf("second half: %llu datagrams, %llu bytes; %llu messages left queued\n",
              static_cast<unsigned long long>(all.datagrams - warm.datagrams),
              static_cast<unsigned long long>(all.bytes - warm.bytes),
              static_cast<unsigned long long>(queued));
  if (isHashing) {
    for (size_t member = 0; member < kCrewMembers; ++member) {
      std::printf("datagrams of member %zu: hash %016llx\n", member,
                  static_cast<unsigned long long>(crowd.sink[member].hash));
    }
  }
  return 0;
}
