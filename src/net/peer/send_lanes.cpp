#include "net/peer/send_lanes.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <utility>

std::unique_ptr<SendBatch> SpareBatches::Take() {
  {
    const std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      std::unique_ptr<SendBatch> batch = std::move(spare_.back());
      spare_.pop_back();
      return batch;
    }
    ++made_;
  }
  return std::make_unique<SendBatch>();
}

void SpareBatches::Give(std::span<std::unique_ptr<SendBatch>> batches) {
  const std::lock_guard lock(mutex_);
  for (std::unique_ptr<SendBatch>& batch : batches) spare_.push_back(std::move(batch));
}

size_t SpareBatches::Made() {
  const std::lock_guard lock(mutex_);
  return made_;
}

SendLane::SendLane(int socket, bool scramble, bool threaded, SpareBatches& spares,
                   std::atomic<uint64_t>* refused, DatagramTransport& transport)
    : ownSocket_(threaded ? SocketLayer::OpenSenderOf(socket) : -1),
      socket_(ownSocket_.IsOpen() ? ownSocket_.Get() : socket),
      scramble_(scramble),
      spares_(spares),
      refused_(refused),
      transport_(transport) {
  queued_.reserve(kMaxBatches);
  sentBatches_.reserve(kMaxBatches);
  filling_ = spares_.Take();
  filling_->Begin(socket_, scramble_, refused_, transport_, /*hearsErrors=*/ownSocket_.IsOpen());
  heldBatches_ = 1;
  if (threaded) thread_ = std::thread([this] { Serve(); });
}

SendLane::~SendLane() {
  HandOff();
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void SendLane::SendDatagram(std::span<const uint8_t> datagram, PlayerID target) {
  filling_->SendDatagram(datagram, target, tally_);
  if (filling_->IsFull()) HandOff();
}

void SendLane::HandOff() {
  if (filling_->IsEmpty()) return;
  if (!thread_.joinable()) {
    filling_->Flush();
    return;
  }
  {
    std::unique_lock lock(mutex_);
    // The batch filling is held already; another takes its place once it is handed off.
    if (heldBatches_ == kMaxBatches) {
      // The lane's thread is behind by its most: the network thread waits for it as it would
      // have waited for its own sends, but only for a while, and not again while the lane stays
      // behind. A way out that takes less than the links send keeps it behind for good, and every
      // wait would lengthen the cycle by as much.
      // A lane whose way out has room, though, is behind only for the work of sending, or for
      // a gate, and sends all in the end: that wait is as long as it must be.
      wasFull_.store(true, std::memory_order_relaxed);
      const auto hasRoom = [this] { return heldBatches_ < kMaxBatches; };
      if (!wasWayOutFull_.load(std::memory_order_relaxed)) {
        room_.wait(lock, hasRoom);
      } else if (!isOverflowing_) {
        room_.wait_for(lock, kLongestRoomWait, hasRoom);
      }
      if (!hasRoom()) {
        isOverflowing_ = true;
        lock.unlock();
        filling_->Refuse();
        return;
      }
    }
    isOverflowing_ = false;
    queued_.push_back({std::move(filling_), gate_});
    ++handedOffCount_;
    ++heldBatches_;
  }
  work_.notify_one();
  filling_ = spares_.Take();
  filling_->Begin(socket_, scramble_, refused_, transport_, /*hearsErrors=*/ownSocket_.IsOpen());
}

void SendLane::AwaitHandedOff() {
  // Without a thread of its own, the lane sent during the hand-off.
  if (!thread_.joinable()) return;
  AwaitSent(HandedOffCount());
}

uint64_t SendLane::HandedOffCount() {
  const std::lock_guard lock(mutex_);
  return handedOffCount_;
}

void SendLane::AwaitSent(uint64_t count) {
  std::unique_lock lock(mutex_);
  sent_.wait(lock, [&] { return sentCount_ >= count; });
}

std::chrono::nanoseconds ThreadProcessorTime(clockid_t clock) {
  timespec time{};
  if (clock_gettime(clock, &time) != 0) return {};
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::chrono::nanoseconds SendLane::TakeBusyTime() {
  if (!thread_.joinable()) return {};
  clockid_t clock;
  if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0) return {};
  const std::chrono::nanoseconds total = ThreadProcessorTime(clock);
  const std::chrono::nanoseconds busy = total - busyTimeTaken_;
  busyTimeTaken_ = total;
  return busy;
}

void SendLane::Serve() {
  std::vector<Handed> sending;
  sending.reserve(kMaxBatches);
  // Held, so that a later gate cannot take its place in memory and pass for it.
  std::shared_ptr<const LaneGate> passed;
  std::unique_lock lock(mutex_);
  while (true) {
    work_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;
    std::swap(queued_, sending);
    lock.unlock();
    size_t settled = 0;
    for (size_t i = 0; i < sending.size(); ++i) {
      if (sending[i].gate && sending[i].gate != passed) {
        // The other lanes may in turn wait for what this one has sent already.
        SettleSent(std::span(sending).subspan(settled, i - settled));
        settled = i;
        for (const auto& [lane, handedOff] : sending[i].gate->handedOff) {
          if (lane != this) lane->AwaitSent(handedOff);
        }
        passed = sending[i].gate;
      }
      wasWayOutFull_.store(sending[i].batch->Flush(), std::memory_order_relaxed);
    }
    SettleSent(std::span(sending).subspan(settled));
    sending.clear();
    lock.lock();
  }
}

void SendLane::SettleSent(std::span<Handed> batches) {
  if (batches.empty()) return;
  sentBatches_.clear();
  for (Handed& handed : batches) sentBatches_.push_back(std::move(handed.batch));
  // Given back before the room is made, so that the batch that the room lets the network thread
  // take is, as a rule, one of these rather than a new one.
  spares_.Give(sentBatches_);
  {
    const std::lock_guard lock(mutex_);
    sentCount_ += batches.size();
    heldBatches_ -= batches.size();
  }
  room_.notify_one();
  sent_.notify_all();
}

SendLanes::SendLanes(int socket, bool scramble, size_t threads, size_t inUse,
                     std::atomic<uint64_t>* refused, DatagramTransport& transport) {
  const size_t count = threads == 0 ? 1 : threads;
  lanes_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    lanes_.push_back(
        std::make_unique<SendLane>(socket, scramble, threads != 0, spares_, refused, transport));
  }
  inUse_ = std::clamp<size_t>(inUse, 1, count);
}

SendLanes::~SendLanes() {
  for (const std::unique_ptr<SendLane>& lane : lanes_) lane->HandOff();
  AwaitHandedOff();
}

void SendLanes::HandOff() {
  for (size_t lane = 0; lane < inUse_; ++lane) lanes_[lane]->HandOff();
}

void SendLanes::AwaitHandedOff() {
  // Every lane, not only those in use: another thread may wait while the count changes.
  for (const std::unique_ptr<SendLane>& lane : lanes_) lane->AwaitHandedOff();
}

void SendLanes::Use(size_t count) {
  count = std::clamp<size_t>(count, 1, lanes_.size());
  if (count == inUse_) return;
  HandOff();
  auto gate = std::make_shared<LaneGate>();
  for (const std::unique_ptr<SendLane>& lane : lanes_) {
    gate->handedOff.emplace_back(lane.get(), lane->HandedOffCount());
  }
  for (const std::unique_ptr<SendLane>& lane : lanes_) lane->SetGate(gate);
  inUse_ = count;
}

size_t LaneCountJudge::Judge(size_t inUse, const Window& window) {
  const bool isRising =
      inUse < most_ && ((window.wasFull && window.busiestLane >= kBacklogRiseShare) ||
                        window.busiestLane >= kRiseShare || window.network >= kRiseShare);
  // The network thread's work spreads over its crew, one member for each lane.
  const bool isFalling =
      inUse > 1 && !isRising && window.summedLanes / static_cast<double>(inUse - 1) <= kFallShare &&
      window.network * static_cast<double>(inUse) / static_cast<double>(inUse - 1) <= kFallShare;
  risingWindows_ = isRising ? risingWindows_ + 1 : 0;
  fallingWindows_ = isFalling ? fallingWindows_ + 1 : 0;
  if (risingWindows_ >= kRiseWindows) {
    risingWindows_ = 0;
    return inUse + 1;
  }
  if (fallingWindows_ >= kFallWindows) {
    fallingWindows_ = 0;
    return inUse - 1;
  }
  return std::min(inUse, most_);
}
