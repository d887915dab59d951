// The peer's settings and measures of its links: pings, time-outs, datagram size, the compression
// layer, the network simulator and the statistics.
#include <algorithm>
#include <memory>

#include "net/peer/connection_record.h"
#include "net/peer/net_peer.h"
#include "net/peer/peer_core.h"

// Reads and changes per-link and peer-wide settings held in the shared `PeerCore`. The ping and
// statistics look-ups hold `lookupMutex` shared while they read a record, whereas the setters that
// reach into the links' delivery hold `deliveryLock` while they walk the records. Datagram size
// and compression trees change only while the peer is inactive, and those calls return false
// otherwise. A time-out goes the other way, as a queued command that needs a running peer.
void NetPeer::Ping(PlayerID target) { core_->PingNow(target, false); }

// Averages the ring from index 0, since order does not matter to a mean. The division drops the
// fraction: pings of 40, 50 and 61 give 151 / 3 = 50.
int NetPeer::GetAveragePing(PlayerID address) const {
  const std::shared_lock lock(core_->lookupMutex);
  const ConnectionRecord* record = core_->FindAnyOwn(address);
  if (!record) return -1;
  int sum = 0;
  int count = 0;
  for (const PingEntry& entry : record->pingRing) {
    const uint16_t ping = entry.pingMs;
    // Stopping here instead of skipping relies on the ring filling from index 0 without gaps.
    if (ping == kNoPing) break;
    sum += ping;
    ++count;
  }
  return count == 0 ? -1 : sum / count;
}

int NetPeer::GetLastPing(PlayerID address) const {
  const std::shared_lock lock(core_->lookupMutex);
  const ConnectionRecord* record = core_->FindAnyOwn(address);
  if (!record) return -1;
  // `pingRingNext` is one past the newest entry. Adding the ring size first keeps the left side of
  // `%` from going negative: with a next index of 0 the result is the last entry, not -1.
  const int last = (record->pingRingNext + kPingRingSize - 1) % kPingRingSize;
  return record->pingRing[last].pingMs;
}

int NetPeer::GetLowestPing(PlayerID address) const {
  const std::shared_lock lock(core_->lookupMutex);
  const ConnectionRecord* record = core_->FindAnyOwn(address);
  return record ? record->lowestPing.load() : -1;
}

void NetPeer::SetOccasionalPing(bool doPing) { core_->occasionalPing = doPing; }

// A command, which the network thread carries out in its turn: the link is its own.
void NetPeer::SetTimeoutTime(NetTime timeMs, PlayerID target) {
  PeerCore& core = *core_;
  // A stopped peer or a target without an active link drops the request silently, so the setting
  // does not carry over to a later connection.
  if (!IsActive() || !core.FindActive(target)) return;
  core.QueueSendCommand(BufferedCommandStruct::Kind::SetTimeout, {}, 0, {}, target, false,
                        ConnectState::Idle, {}, timeMs);
}

bool NetPeer::SetMTUSize(int size) {
  if (IsActive()) return false;
  // An out-of-range size still succeeds: 1500 is stored as 576 and the call returns true, so read
  // the value back with `GetMTUSize`.
  core_->mtu = std::clamp(size, kMinMtu, kMaxMtu);
  return true;
}

int NetPeer::GetMTUSize() const { return core_->mtu; }

void NetPeer::SetSplitProgressInterval(int parts) {
  PeerCore& core = *core_;
  // Held over both the stored value and the walk, so that code holding the same lock never sees
  // the links half updated.
  const std::lock_guard lock(core.deliveryLock);
  core.splitProgressInterval = parts;
  for (const auto& record : core.records) record->delivery.SetSplitNoticeInterval(parts);
}

void NetPeer::SetUnreliableLifetime(int milliseconds) {
  PeerCore& core = *core_;
  const std::lock_guard lock(core.deliveryLock);
  // Clamped before the cast to unsigned below; otherwise -1 would become a lifetime of 4294967295
  // ms.
  core.unreliableLifetimeMs = std::max(milliseconds, 0);
  for (const auto& record : core.records) {
    record->delivery.SetUnreliableLifetime(static_cast<uint32_t>(core.unreliableLifetimeMs));
  }
}

void NetPeer::SetFrequencyCounting(bool count) { core_->frequencyCounting = count; }

bool NetPeer::CopyFrequencyTable(uint32_t out[256]) {
  PeerCore& core = *core_;
  // Counting must still be switched on at the time of the copy, so stop the peer first and turn
  // counting off afterwards.
  if (IsActive() || !core.frequencyCounting || !out) return false;
  std::copy(core.frequencyTable.begin(), core.frequencyTable.end(), out);
  return true;
}

bool NetPeer::CreateCompressionLayer(const uint32_t frequencies[256], bool inputLayer) {
  if (IsActive() || !frequencies) return false;
  // The array parameter is a bare pointer, so the caller must really supply 256 counts. Moving the
  // new tree in destroys the one it replaces, which is why the peer has to be inactive.
  auto tree = std::make_unique<HuffmanEncodingTree>(
      std::span<const uint32_t, HuffmanEncodingTree::kSymbolCount>(frequencies, 256));
  (inputLayer ? core_->incomingTree : core_->outgoingTree) = std::move(tree);
  return true;
}

bool NetPeer::DestroyCompressionLayer(bool inputLayer) {
  // Removing a layer that does not exist also returns true.
  if (IsActive()) return false;
  (inputLayer ? core_->incomingTree : core_->outgoingTree).reset();
  return true;
}

namespace {

// 0 before anything has passed through the layer.
float CompressionRatio(uint32_t after, uint32_t before) {
  return before == 0 ? 0.0f : static_cast<float>(after) / static_cast<float>(before);
}

}  // namespace

// Sent size over original size, so smaller is better: 300 sent for 400 gives 0.75.
float NetPeer::GetOutgoingCompressionRatio() const {
  return CompressionRatio(core_->bytesSentAfterCompression, core_->bytesSentBeforeCompression);
}

// The inverse sense of the outgoing ratio: decoded size over received size, so 400 decoded from
// 300 received gives about 1.33.
float NetPeer::GetIncomingCompressionRatio() const {
  return CompressionRatio(core_->bytesReceivedAfterDecoding, core_->bytesReceivedBeforeDecoding);
}

void NetPeer::ApplyNetworkSimulator(double maxSendBps, uint16_t minExtraPing,
                                    uint16_t extraPingVariance) {
  PeerCore& core = *core_;
  const std::lock_guard lock(core.deliveryLock);
  for (const auto& record : core.records) {
    record->delivery.ApplySimulation(maxSendBps, minExtraPing, extraPingVariance);
  }
  // Kept for `IsNetworkSimulatorActive`, which looks at these values and not at the links.
  core.simulatedMaxSendBps = maxSendBps;
  core.simulatedMinExtraPing = minExtraPing;
  core.simulatedExtraPingVariance = extraPingVariance;
}

bool NetPeer::IsNetworkSimulatorActive() const {
  const PeerCore& core = *core_;
  // Any one setting is enough, and applying three zeros makes this false again.
  return core.simulatedMaxSendBps > 0 || core.simulatedMinExtraPing != 0 ||
         core.simulatedExtraPingVariance != 0;
}

// From the copies that the network thread keeps current, a few cycles behind a busy link at most:
// the link's own counters change on the network thread and its crew, which a caller may not wait
// for.
ConnectionStatistics* NetPeer::CollectStatistics(PlayerID address) {
  PeerCore& core = *core_;
  if (!IsActive()) return nullptr;
  if (address != UNASSIGNED_PLAYER_ID) {
    const std::shared_lock lock(core.lookupMutex);
    const ConnectionRecord* record = core.FindAnyOwn(address);
    if (!record) return nullptr;
    // One link's figures and the sum have separate buffers, so asking for one kind leaves an
    // earlier result of the other intact.
    core.collectedStatistics = record->statistics.Copy();
    return &core.collectedStatistics;
  }
  bool isFirst = true;
  // Cleared first, so that a running peer without active links reports zeros and not the previous
  // sum.
  core.summedStatistics = {};
  const std::shared_lock lock(core.lookupMutex);
  for (const auto& record : core.records) {
    if (!record->IsActive()) continue;
    const ConnectionStatistics statistics = record->statistics.Copy();
    if (isFirst) {
      core.summedStatistics = statistics;
      isFirst = false;
    } else {
      core.summedStatistics.Add(statistics);
    }
  }
  return &core.summedStatistics;
}
