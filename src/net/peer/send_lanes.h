// The network thread's sending. Each link sends through one lane, chosen by its record's slot; a
// lane with a thread of its own passes the kernel's send work to that thread, so the network thread
// goes on with its links while the datagrams go out. A lane keeps its datagrams in the order that
// they came, and so each link's. Lane n is filled by member n of the link crew (the network thread
// is member 0) while the network thread waits for the crew's round, and is handed off by the
// network thread; a lane's thread alone sends what it is handed. A lane never waits for room in
// its socket: what the system refuses is dropped and counted (`SendBatch`).
//
// How many lanes are in use follows the load (`LaneCountJudge`): a lane out of use sleeps and
// costs nothing. A link keeps its lane for as long as the count stands. When the count changes,
// what each lane is handed from then on waits at a gate until every other lane has sent all that
// it was handed before, so that a link's datagrams on its new lane cannot overtake those still
// waiting on its old one. The lanes' threads wait there, not the network thread, which goes on
// with its cycle: a lane's backlog can take several milliseconds to send.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"
#include "net/delivery/link_interfaces.h"
#include "net/peer/socket_layer.h"
#include "net/wire/player_id.h"

// The processor time that a thread's `clock` shows, 0 when it cannot be read.
std::chrono::nanoseconds ThreadProcessorTime(clockid_t clock);

class SendLane;

// The batches that no lane holds, shared by the lanes of one run of the network thread: a lane
// takes one to fill and gives it back once it is sent. So the memory follows how much the lanes
// hold at once together, not how many lanes there are: a lane that comes into use fills what the
// others have sent, rather than making batches of its own that it would keep when it falls out of
// use again. Any thread.
class SpareBatches {
 public:
  // A spare batch, or a new one when there is none.
  std::unique_ptr<SendBatch> Take();
  void Give(std::span<std::unique_ptr<SendBatch>> batches);
  // How many batches `Take` has made so far.
  size_t Made();

 private:
  std::mutex mutex_;
  // Under `mutex_`.
  std::vector<std::unique_ptr<SendBatch>> spare_;
  size_t made_ = 0;
};

// Where a lane's batches wait after a change of the count: for each other lane, how many batches
// it had been handed by then.
struct LaneGate {
  std::vector<std::pair<SendLane*, uint64_t>> handedOff;
};

class SendLane final : public DatagramSink {
 public:
  // How many batches a lane may hold, filling, waiting or sending, before the network thread waits
  // for one to be sent.
  static constexpr size_t kMaxBatches = 32;
  // How long the network thread waits for the lane's thread to send one of them, when it holds its
  // most and its way out was last found full, before what it would hand off is dropped and counted
  // as the system's refusals are.
  static constexpr auto kLongestRoomWait = std::chrono::milliseconds(2);

  // Without `threaded`, a hand-off sends on the caller's thread. `spares`, and `refused` when it is
  // given, must outlive the lane; the datagrams that the system refuses are added to `refused`.
  // Its datagrams go out through `transport`, which must outlive it too.
  SendLane(int socket, bool scramble, bool threaded, SpareBatches& spares,
           std::atomic<uint64_t>* refused = nullptr,
           DatagramTransport& transport = SocketTransport());
  // Sends what is left and ends the lane's thread.
  ~SendLane();
  SendLane(const SendLane&) = delete;
  SendLane& operator=(const SendLane&) = delete;

  void SendDatagram(std::span<const uint8_t> datagram, PlayerID target) override;
  // What the system refuses of the datagrams that the lane is given from now on is added to
  // `tally` too, when it is not null: the filling member sets its link's before the link's turn.
  void ChargeRefusalsTo(RefusedTally* tally) { tally_ = tally; }
  // Starts sending what the lane has collected.
  void HandOff();
  // Returns once what was handed off before has gone out. Any thread.
  void AwaitHandedOff();
  // What is handed off from now on is sent only once `gate` is passed. The network thread's.
  void SetGate(std::shared_ptr<const LaneGate> gate) { gate_ = std::move(gate); }
  // The batches handed off so far. The network thread's.
  uint64_t HandedOffCount();
  // The processor time that the lane's thread spent since the last call, 0 without a thread. On
  // the processor's clock, not the wall's: a thread that other work on the machine holds up does
  // not seem busier, or the count would grow the more the machine is shared. The network thread's.
  std::chrono::nanoseconds TakeBusyTime();
  // Whether the network thread had to wait for the lane's thread since the last call, the lane
  // holding its most batches unsent.
  bool TakeWasFull() { return wasFull_.exchange(false, std::memory_order_relaxed); }

 private:
  struct Handed {
    std::unique_ptr<SendBatch> batch;
    std::shared_ptr<const LaneGate> gate;  // Null until the count first changes.
  };

  void Serve();
  // Returns once `count` batches have gone out. Any thread.
  void AwaitSent(uint64_t count);
  // Counts `batches` more as sent and gives them back for filling. The lane's thread's.
  void SettleSent(std::span<Handed> batches);

  // A lane's thread sends on a socket of its own, when it can have one, from the same port.
  const FileDescriptor ownSocket_;
  const int socket_;
  const bool scramble_;
  SpareBatches& spares_;
  std::atomic<uint64_t>* const refused_;
  DatagramTransport& transport_;
  std::unique_ptr<SendBatch> filling_;
  RefusedTally* tally_ = nullptr;         // The filling member's.
  std::shared_ptr<const LaneGate> gate_;  // The network thread's: the gate of what it hands off.
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::condition_variable sent_;
  // Under `mutex_`: handed off and not yet sent.
  std::vector<Handed> queued_;
  size_t heldBatches_ = 0;  // Under `mutex_`: the one filling, and those handed off and not sent.
  // Under `mutex_`: the last hand-off found no room in time, and none has found room since.
  bool isOverflowing_ = false;
  // The lane's last flush met a full buffer or queue on the way out.
  std::atomic<bool> wasWayOutFull_ = false;
  std::vector<std::unique_ptr<SendBatch>> sentBatches_;  // The lane's thread's, for `SettleSent`.
  // Under `mutex_`: the batches handed off, and those sent, since the lane began.
  uint64_t handedOffCount_ = 0;
  uint64_t sentCount_ = 0;
  bool stopping_ = false;
  std::chrono::nanoseconds busyTimeTaken_{};  // The network thread's.
  std::atomic<bool> wasFull_ = false;
  std::thread thread_;
};

// The lanes of one run of the network thread.
class SendLanes {
 public:
  // `threads` lanes with a thread each, or one lane on the caller's thread when it is 0. The first
  // `inUse` of them take the links (at least one, at most all). What the system refuses is added
  // to `refused` when it is given.
  // Their datagrams go out through `transport`, which must outlive the lanes.
  SendLanes(int socket, bool scramble, size_t threads, size_t inUse = SIZE_MAX,
            std::atomic<uint64_t>* refused = nullptr,
            DatagramTransport& transport = SocketTransport());
  // Sends what is left: a lane's thread may wait at a gate on any other lane.
  ~SendLanes();
  SendLanes(const SendLanes&) = delete;
  SendLanes& operator=(const SendLanes&) = delete;

  size_t Count() const { return lanes_.size(); }
  size_t InUse() const { return inUse_; }
  SendLane& For(size_t slotIndex) { return *lanes_[slotIndex % inUse_]; }
  SendLane& At(size_t lane) { return *lanes_[lane]; }
  // Hands off what the lanes in use have collected.
  void HandOff();
  // Any thread.
  void AwaitHandedOff();
  // Puts the first `count` lanes in use, clamped to 1 and `Count()`. Hands off first, and gates
  // what the lanes are handed next behind what they were handed before, so that no link's
  // datagrams overtake each other on a change of lane. Between two cycles only, while no member of
  // the crew fills a lane.
  void Use(size_t count);
  // How many batches the lanes have made for filling so far.
  size_t BatchesMade() { return spares_.Made(); }

 private:
  SpareBatches spares_;  // Outlives the lanes, which give their batches back to it until they end.
  std::vector<std::unique_ptr<SendLane>> lanes_;
  size_t inUse_ = 1;
};

// Decides how many lanes, and members of the crew that fill them, a load needs, from what the
// lanes and the network thread measure over a window of time: each thread's busy share of it, by
// the processor time that it took.
// The count rises by one when a lane's thread or the network thread was busy for most of a window,
// or a lane's backlog made the network thread wait while the lanes were at least half busy, in
// `kRiseWindows` windows in a row; it falls by one when one lane fewer would still be only lightly
// busy, in `kFallWindows` windows in a row. The gap between the two shares, and the longer wait to
// fall, keep the count from flapping.
// A lane more is not free: the threads that send together each take longer for a datagram, the
// more so the more of them run. So the count rises only when the lanes are nearly full, and not for
// a lone burst that fills one lane's backlog while the lanes are mostly idle.
class LaneCountJudge {
 public:
  static constexpr auto kWindow = std::chrono::milliseconds(250);
  static constexpr double kRiseShare = 0.8;
  static constexpr double kBacklogRiseShare = 0.5;
  static constexpr double kFallShare = 0.4;
  static constexpr int kRiseWindows = 2;
  static constexpr int kFallWindows = 8;

  // What one window saw, as shares of its length.
  struct Window {
    double busiestLane = 0;  // Of the lanes in use, the busiest thread's.
    double summedLanes = 0;  // The lanes' threads' together.
    double network = 0;      // The network thread's.
    bool wasFull = false;    // A lane's backlog made the network thread wait.
  };

  explicit LaneCountJudge(size_t most) : most_(most < 1 ? 1 : most) {}

  size_t Most() const { return most_; }
  // The count to use after a window in which `inUse` lanes were used.
  size_t Judge(size_t inUse, const Window& window);

 private:
  const size_t most_;
  int risingWindows_ = 0;
  int fallingWindows_ = 0;
};
