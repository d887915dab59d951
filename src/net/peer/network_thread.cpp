// The network thread's cycle: its start and end, the send queue, the links' turns a share at a
// time with a read of the socket after each share, and the rest between two cycles with the wake
// that ends it. The network thread's own; of a link's turn, only the sending runs on the crew.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "net/peer/peer_core.h"

namespace {

// The kernel's send work on loopback costs the receiver's side too; as many threads share it as the
// load needs, up to this many. Though each sends on a socket of its own, more of them slow each
// other in the kernel.
constexpr size_t kMaxSendThreads = 6;
// How many links are updated between two reads of the socket.
constexpr size_t kLinksBetweenReads = 64;
// A busy link publishes a copy of its statistics in one of this many of its turns, and in the first
// idle turn after one that it did not publish: a copy after every turn cost a crowd's relaying
// about 4% more instructions.
constexpr uint8_t kBusyTurnsBetweenPublishes = 8;
// How many messages the send queue puts into links between two reads of the socket, for each
// member of the crew that takes them in.
constexpr size_t kSendsBetweenReads = 4096;
// The fewest commands that a drain may take, so that a crowd's tick that the game is still queueing
// as the drain begins goes out whole.
constexpr uint64_t kMinDrainCommands = 4096;
// How long the rest leaves the socket unread after reading it. A report read later is relayed as
// much later; at a thousand players some fifteen datagrams gather meanwhile.
constexpr auto kRestReadGather = std::chrono::microseconds(250);
// How often the links' bandwidth is looked at, for the figures of a benchmark.
constexpr auto kBandwidthLookInterval = std::chrono::seconds(1);

// A peer of one link sends on the network thread: it has no crowd to send to.
size_t SendThreadCount(PeerRole role, uint16_t recordCount) {
  if (role == PeerRole::Client || recordCount <= 1) return 0;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min<size_t>(kMaxSendThreads, cores > 1 ? cores - 1 : 0);
}

}  // namespace

void PeerCore::Run() {
  // A stop wakes the thread even when none runs; that wake is not for this one.
  TakeWakes();
  const size_t sendThreads = SendThreadCount(role, recordCount);
  {
    const std::lock_guard lanesLock(lanesMutex);
    // An idle peer needs one lane; the load adds the others.
    sendLanes.emplace(socket, role == PeerRole::Client, sendThreads, 1, &refusedDatagrams);
  }
  // One member for each lane, so that each lane is filled by one thread.
  linkCrew.emplace(sendLanes->Count());
  linkCrew->Use(1);
  laneJudge.emplace(sendLanes->Count());
  lanesInUse.store(1, std::memory_order_relaxed);
  turnSlots.reserve(recordCount);
  turnIdle.assign(recordCount, 0);
  threadRunning = true;
  threadRunning.notify_all();
  // A cycle is timed from its start to its rest, which begins at the cycle's end reading.
  auto cycleStart = std::chrono::steady_clock::now();
  auto nextLook = cycleStart;
  auto windowStart = cycleStart;
  std::chrono::nanoseconds windowStartBusy = ThreadProcessorTime(CLOCK_THREAD_CPUTIME_ID);
  while (!stopped) {
    RunCycle();
    completedCycles.fetch_add(1, std::memory_order_release);
    const auto cycleEnd = std::chrono::steady_clock::now();
    longestCycleUs.Note(
        std::chrono::duration_cast<std::chrono::microseconds>(cycleEnd - cycleStart).count());
    if (const size_t forced = forcedLaneCount.load(std::memory_order_relaxed)) {
      UseLanes(forced);
    } else if (cycleEnd - windowStart >= LaneCountJudge::kWindow) {
      const std::chrono::nanoseconds busy = ThreadProcessorTime(CLOCK_THREAD_CPUTIME_ID);
      JudgeLanes(cycleEnd - windowStart, busy - windowStartBusy);
      windowStart = cycleEnd;
      windowStartBusy = busy;
    }
    if (cycleEnd >= nextLook) {
      LookAtBandwidths();
      nextLook = cycleEnd + kBandwidthLookInterval;
    }
    if (threadSleepMs >= 0) Rest(threadSleepMs, cycleEnd);
    cycleStart = std::chrono::steady_clock::now();
  }
  // The socket closes once the thread has ended, so whatever the links sent last goes out first.
  linkCrew.reset();
  {
    const std::lock_guard lanesLock(lanesMutex);
    sendLanes.reset();
  }
  laneJudge.reset();
  lanesInUse.store(0, std::memory_order_relaxed);
  threadRunning = false;
}

void PeerCore::JudgeLanes(std::chrono::steady_clock::duration length,
                          std::chrono::nanoseconds networkBusy) {
  const auto lengthNs =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(length).count());
  LaneCountJudge::Window window;
  window.network = static_cast<double>(networkBusy.count()) / lengthNs;
  // Lanes out of use have sent nothing since the count last fell, and are read to start afresh.
  for (size_t lane = 0; lane < sendLanes->Count(); ++lane) {
    const double share = static_cast<double>(sendLanes->At(lane).TakeBusyTime().count()) / lengthNs;
    window.wasFull |= sendLanes->At(lane).TakeWasFull();
    window.busiestLane = std::max(window.busiestLane, share);
    window.summedLanes += share;
  }
  UseLanes(laneJudge->Judge(sendLanes->InUse(), window));
}

void PeerCore::UseLanes(size_t count) {
  sendLanes->Use(count);
  linkCrew->Use(sendLanes->InUse());
  lanesInUse.store(sendLanes->InUse(), std::memory_order_relaxed);
}

void PeerCore::LookAtBandwidths() {
  int64_t fewest = -1;
  int64_t most = -1;
  {
    const std::lock_guard lock(deliveryLock);
    for (const auto& record : records) {
      if (!record->IsActive() || record->State() != ConnectState::Connected) continue;
      const auto bps =
          static_cast<int64_t>(record->delivery.RefreshStatistics(true)->bitsPerSecond);
      fewest = fewest < 0 ? bps : std::min(fewest, bps);
      most = std::max(most, bps);
    }
  }
  fewestLinkBps.store(fewest, std::memory_order_relaxed);
  mostLinkBps.store(most, std::memory_order_relaxed);
}

void PeerCore::RunCycle() {
  if (!ReceiveDatagram()) {
    stopped = true;
    return;
  }
  if (stopped) return;

  // The cycle holds the delivery lock in `lock` throughout, and lets it go only in
  // `ReadBetweenShares`. A crowd's tick queues enough relays for the socket's buffer to fill while
  // they are taken in, and sending to a crowd takes as long: so the queue is drained, and the links
  // take their turns, a share at a time, and the socket is read after each share.
  std::unique_lock lock(deliveryLock);
  uint64_t commandsLeft = DrainBudget();
  while (!RunSendQueue(kSendsBetweenReads * linkCrew->Members(), commandsLeft)) {
    if (!ReadBetweenShares(lock)) return;
  }
  // What a spent budget left in the queue waits for the next cycle, which follows without a rest.
  if (commandsLeft == 0) EndRest();
  RunConnectionRequests(GetClockMs());
  int64_t nowUs = GetClockUs();
  NetTime nowMs = GetClockMs();
  // A copy, since a turn may drop its link; begun at another link each cycle.
  turnOrder.Next(activeSlots, turnSlots);
  const size_t shareSize = kLinksBetweenReads * linkCrew->Members();
  for (size_t first = 0; first < turnSlots.size(); first += shareSize) {
    const std::span<const uint16_t> share =
        std::span<const uint16_t>(turnSlots).subspan(first).first(
            std::min(shareSize, turnSlots.size() - first));
    TakeTurns(share, nowMs, nowUs);
    if (first + shareSize >= turnSlots.size()) break;
    if (!ReadBetweenShares(lock)) return;
    nowUs = GetClockUs();
    nowMs = GetClockMs();
  }
  HandOnArrivals();
  lock.unlock();
  sendLanes->HandOff();
}

// Only a link's own sending runs on the crew: all else that a turn does reaches the game, the
// modules or other links, and stays on this thread in the order of `share`.
void PeerCore::TakeTurns(std::span<const uint16_t> share, NetTime& nowMs, int64_t nowUs) {
  for (const uint16_t slot : share) {
    if (records[slot]->IsActive()) BeginTurn(*records[slot], nowMs, nowUs);
  }
  RecordObserver* const observer = Observer();
  auto send = [&](uint16_t slot) {
    ConnectionRecord& record = *records[slot];
    DeliveryLayer& delivery = record.delivery;
    const auto publish = [&] {
      record.statistics.Publish(*delivery.RefreshStatistics(/*skipResendCount=*/true));
      record.isCopyStale = false;
    };
    if (const RefusedTally::Taken refused = record.refused.Take(); refused.datagrams != 0) {
      delivery.TakeBackRefused(refused);
      record.isCopyStale = true;
    }
    const bool isIdle = !record.IsActive() || delivery.IsIdle(nowUs);
    turnIdle[slot] = isIdle;
    if (isIdle) {
      // An idle link's counters stand still, so a copy made now stays current.
      if (record.isCopyStale && record.IsActive()) publish();
      return;
    }
    SendLane& lane = sendLanes->For(slot);
    lane.ChargeRefusalsTo(&record.refused);
    delivery.Tick(lane, record.Address(), mtu, nowUs, observer);
    if (record.busyTurns == 0) {
      publish();
    } else {
      record.isCopyStale = true;
    }
    record.busyTurns = static_cast<uint8_t>((record.busyTurns + 1) % kBusyTurnsBetweenPublishes);
  };
  // The modules' hooks and the simulator's random numbers belong to one thread.
  const bool isSimulating =
      simulatedMaxSendBps != 0 || simulatedMinExtraPing != 0 || simulatedExtraPingVariance != 0;
  if (observer || isSimulating) {
    for (const uint16_t slot : share) send(slot);
  } else {
    linkCrew->Run(share, send);
  }
  for (const uint16_t slot : share) {
    if (records[slot]->IsActive()) EndTurn(*records[slot], nowMs, turnIdle[slot] != 0);
  }
}

// The lanes are the thread's own, so they are handed off without the delivery lock.
bool PeerCore::ReadBetweenShares(std::unique_lock<std::recursive_mutex>& lock) {
  lock.unlock();
  sendLanes->HandOff();
  if (!ReceiveDatagram()) stopped = true;
  if (stopped) return false;
  lock.lock();
  HandOnArrivals();
  return true;
}

// A crowd sends more in one rest than the socket's buffer holds, so the thread reads what comes
// while it rests and passes it on at once. A tick's sends end the rest: waiting for its end would
// add the whole rest to every relay's way. The rest is timed by the machine's clock: a test's
// clock may stand still.
void PeerCore::Rest(int milliseconds, std::chrono::steady_clock::time_point from) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = from + std::chrono::milliseconds(milliseconds);
  Clock::time_point nextRead = Clock::now();
  while (!stopped) {
    const Clock::time_point now = Clock::now();
    if (now >= end || socket < 0) return;
    // After a read the socket is left to gather datagrams for a while, and only the wake is
    // watched: a crowd's arrive a few microseconds apart, and a wake for each few would cost two
    // system calls and a switch of context.
    const bool isWatchingSocket = now >= nextRead;
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        (isWatchingSocket ? end : std::min(end, nextRead)) - now);
    const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                           static_cast<long>(wait.count() % 1'000'000'000)};
    std::array<pollfd, 2> waiting{{{wakeSignal.Get(), POLLIN, 0}, {socket, POLLIN, 0}}};
    if (ppoll(waiting.data(), isWatchingSocket ? 2 : 1, &timeout, nullptr) <= 0) continue;
    if (waiting[0].revents & POLLIN) {
      TakeWakes();
      return;
    }
    if (waiting[1].revents == 0) continue;
    if (!ReceiveDatagram()) {
      stopped = true;
      return;
    }
    {
      const std::lock_guard lock(deliveryLock);
      HandOnArrivals();
    }
    // Only a crowd's datagrams, so many that sending them takes more than one lane, are worth
    // gathering: a few players' would only wait, and some would miss their tick.
    if (sendLanes && sendLanes->InUse() > 1) nextRead = Clock::now() + kRestReadGather;
  }
}

void PeerCore::TakeWakes() {
  uint64_t wakes;
  [[maybe_unused]] const ssize_t taken = read(wakeSignal.Get(), &wakes, sizeof wakes);
}

uint64_t PeerCore::DrainBudget() const {
  // A command is counted once it is in the queue, so the count may lag behind what was taken.
  const uint64_t queued = queuedCommands.load(std::memory_order_acquire);
  const uint64_t waiting = queued > takenCommands ? queued - takenCommands : 0;
  return std::max(2 * waiting, kMinDrainCommands);
}

bool PeerCore::RunSendQueue(size_t maxSends, uint64_t& commandsLeft) {
  std::optional<int64_t> timeUs;
  size_t sends = 0;
  // The sends to slots wait, held, until a command of another kind or the end of the run.
  const auto sendHeld = [&] {
    if (!heldSlotSends.empty()) SendHeldToSlots(*timeUs);
  };
  while (sends < maxSends) {
    BufferedCommandStruct* command = commandsLeft == 0 ? nullptr : sendQueue.ReadLock();
    if (!command) {
      sendHeld();
      return true;
    }
    --commandsLeft;
    ++takenCommands;
    if (command->kind != BufferedCommandStruct::Kind::Close && !timeUs) timeUs = GetClockUs();
    if (command->kind == BufferedCommandStruct::Kind::SendToSlots) {
      sends += command->slots.size();
      heldSlotSends.push_back(command);
      continue;
    }
    sendHeld();
    if (command->kind == BufferedCommandStruct::Kind::Close) {
      if (ConnectionRecord* record = FindActiveOwn(command->target)) DropConnection(*record);
    } else if (command->kind == BufferedCommandStruct::Kind::SetTimeout) {
      if (ConnectionRecord* record = FindActiveOwn(command->target)) {
        record->delivery.SetTimeout(command->timeoutMs);
      }
    } else {
      sends += command->broadcast ? activeCount.load() : 1;
      SendNow(command->data, command->bitCount, command->options, command->target,
              command->broadcast, *timeUs);
      if (command->stateToSet != ConnectState::Idle) {
        if (ConnectionRecord* record = FindActiveOwn(command->target)) {
          record->connectState = command->stateToSet;
        }
      }
    }
    command->LetGoOfSpareBuffers();
    sendQueue.ReadUnlock();
  }
  sendHeld();
  return false;
}
